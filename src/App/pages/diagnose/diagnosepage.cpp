/*
 * Builds the Diagnostics tab from the monitor's model and firmware version. Each tool the firmware
 * offers becomes a DiagnoseOption whose click pushes that tool's route onto the navigator; when
 * the firmware offers neither tool, an upgrade notice stands in their place. The column sits in a
 * scroll area with transparent backgrounds, so a short window can still reach every option.
 */
#include "diagnosepage.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/device_support.h"
#include "base/messages.h"
#include "diagnoseoption.h"
#include "navigator.h"
#include "net/analytics.h"
#include "net/models.h"
#include "widgets/desktopview.h"
#include "widgets/errorbox.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Whether the monitor's firmware offers the screen. A firmware version that cannot be read
// offers nothing (the connection screen refuses such a monitor before it gets here).
bool hasFeature(APP_FEATURE feature, const Device &device) {
    // A check that throws is reported and counted as the feature missing, so an unreadable version
    // hides the option instead of breaking the page.
    try {
        return hasAppFeatureCheck(feature, device.dmodel, device.dfwv);
    } catch (...) {
        reportCrash(std::current_exception());
        return false;
    }
}

} // namespace

DiagnosePage::DiagnosePage(AppContext &context, const Device &device, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("diagnosePage"));

    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["name"] = "diagnose";
    MixpanelManager::trackEvent(QStringLiteral("page"), properties);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Copied out of the context once; the click handlers keep this pointer rather than a reference
    // to the context.
    Navigator *navigator = context.navigator;
    // Captures by reference, which holds only because it is called within this constructor.
    const auto addOption = [&](const QString &title, const QString &description,
                               const QString &route) {
        auto *option = new DiagnoseOption(title, description);
        // The route is captured by value because the handler outlives this constructor; the null
        // check skips the push when no navigator is set.
        connect(option, &DiagnoseOption::clicked, this, [navigator, route] {
            if (navigator)
                navigator->push(route);
        });
        column->addWidget(option);
    };

    // Both checks run before any option is added, so the notice below can test the pair.
    const bool diagnostics = hasFeature(APP_FEATURE::DIAGNOSTICS, device);
    const bool logger = hasFeature(APP_FEATURE::LOGGER, device);
    if (diagnostics)
        addOption(QStringLiteral("Network Diagnostic"),
                  QStringLiteral("If your device is not able to connect to the internet, click "
                                 "here to start running a diagnostic sequence."),
                  QStringLiteral("/diagnose/network"));
    if (logger)
        addOption(QStringLiteral("Device logger"),
                  QStringLiteral("If the network diagnostic didn't show errors but you still "
                                 "encounter issues with your device, click here to start the "
                                 "logger.\nMake sure you have disabled any power-saving settings "
                                 "so this process can be more accurate."),
                  QStringLiteral("/diagnose/logger"));
    // Shown only when both checks fail, including when both threw.
    if (!diagnostics && !logger) {
        auto *box = new ErrorBox(QStringLiteral("Upgrade your device to use this feature."));
        box->setObjectName(QStringLiteral("upgradeNotice"));
        column->addWidget(box);
    }
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setAccessibleName(msg(QStringLiteral("/common/diagnostics")));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new DesktopView(content, 24));
    // Neither the content nor the viewport fills its background, so the page's own background
    // shows through.
    scroll->widget()->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}
