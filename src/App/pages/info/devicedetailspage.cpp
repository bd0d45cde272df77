/*
 * Builds a read-only page from a Device once, in the constructor; nothing on it changes
 * afterwards. The page has a heading, then one labelled ValueField per identity value, each with
 * its own copy button. An optional grid follows, with a bar and a percentage for each sensor
 * module. The content sits in a scroll area that scrolls only vertically. A copy button puts its
 * value on the clipboard, and a snackbar is shown only when the clipboard reads that value back.
 */
#include "devicedetailspage.h"

#include "appcontext.h"
#include "base/messages.h"
#include "net/analytics.h"
#include "net/models.h"
#include "widgets/desktopview.h"
#include "widgets/icons.h"
#include "widgets/labeledfield.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Used for the button's size, for the field's right text margin and for the button's position, so
// all three stay in step.
constexpr int copyButtonSize = 32;

// A read-only value in an outlined box with its copy button at the right end, inside the box.
class ValueField : public QLineEdit {
public:
    // The button becomes the field's child. The right text margin keeps the text from running
    // under it, and cursor position 0 shows a long value from its start.
    ValueField(const QString &value, QToolButton *copyButton)
        : QLineEdit(value)
        , m_copyButton(copyButton) {
        setReadOnly(true);
        setCursorPosition(0);
        copyButton->setParent(this);
        setTextMargins(0, 0, copyButtonSize, 0);
    }

protected:
    // Placed again on every resize: 6 px in from the right and centred vertically. For example, a
    // field 300 wide and 40 high puts the button at (262, 4).
    void resizeEvent(QResizeEvent *event) override {
        QLineEdit::resizeEvent(event);
        m_copyButton->move(width() - copyButtonSize - 6, (height() - copyButtonSize) / 2);
    }

private:
    QToolButton *m_copyButton;
};

// Plain text makes any markup in the message show literally. The "role" property tags the label as
// a page heading.
QLabel *heading(const QString &text) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QStringLiteral("pageHeading"));
    Theme::setTextLook(label, Theme::text, 22, QFont::Medium);
    return label;
}

} // namespace

// The analytics "page" event is sent on every construction, before any widget is built.
DeviceDetailsPage::DeviceDetailsPage(AppContext &context, const Device &device, QWidget *parent)
    : QWidget(parent)
    , m_timing(context.timing) {
    setObjectName(QStringLiteral("deviceDetailsPage"));

    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["name"] = "info";
    MixpanelManager::trackEvent(QStringLiteral("page"), properties);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title = heading(msg(QStringLiteral("/common/device_details")));
    title->setObjectName(QStringLiteral("detailsHeading"));
    column->addWidget(title);

    addField(column, msg(QStringLiteral("/common/ap_name")), device.apName());
    addField(column, msg(QStringLiteral("/common/udid")), device.dudid);
    // The model is shown in capitals whatever case the device reports.
    addField(column, msg(QStringLiteral("/common/model")), device.dmodel.toUpper());
    addField(column, msg(QStringLiteral("/common/serial_number")), device.dsn);
    addField(column, msg(QStringLiteral("/common/mac_wifi")), device.dmac);
    // The Ethernet MAC is optional; without it the field is left out altogether rather than shown
    // empty.
    if (device.dethmac)
        addField(column, msg(QStringLiteral("/common/mac_ethernet")), *device.dethmac);
    addField(column, msg(QStringLiteral("/common/firmware")), device.dfwv);
    addSensorLife(column, device);
    column->addStretch(1);

    // The content follows the viewport's width and only scrolls vertically. Neither the content
    // nor the viewport fills its background, so the page behind shows through.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("detailsScroll"));
    scroll->setAccessibleName(msg(QStringLiteral("/tool/main/device_details_page")));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(new DesktopView(content, 24));
    scroll->widget()->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// The button's tooltip and accessible name combine the copy text with the field's label. The
// lambda captures label and value by value, so they stay valid after this call returns.
void DeviceDetailsPage::addField(QVBoxLayout *column, const QString &label, const QString &value) {
    const QString copyName = msg(QStringLiteral("/common/copy")) + QLatin1Char(' ') + label;
    auto *copyButton = new QToolButton;
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setIcon(appIcon(AppIcon::Copy, Theme::secondaryText));
    copyButton->setIconSize(QSize(18, 18));
    copyButton->setFixedSize(copyButtonSize, copyButtonSize);
    copyButton->setAutoRaise(true);
    copyButton->setCursor(Qt::PointingHandCursor);
    copyButton->setToolTip(copyName);
    copyButton->setAccessibleName(copyName);
    connect(copyButton, &QToolButton::clicked, this, [this, label, value] { copy(label, value); });

    auto *field = new LabeledField(label, new ValueField(value, copyButton));
    field->setObjectName(QStringLiteral("detailsField"));
    column->addWidget(field);
}

// Without a module list, or with an empty one, the whole section is left out, heading included.
void DeviceDetailsPage::addSensorLife(QVBoxLayout *column, const Device &device) {
    if (!device.slife || device.slife->isEmpty())
        return;
    column->addSpacing(8);
    auto *title = heading(msg(QStringLiteral("/lib/pages/info/sensor_life")));
    title->setObjectName(QStringLiteral("sensorLifeHeading"));
    column->addWidget(title);

    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("sensorLife"));
    auto *grid = new QGridLayout(rows);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    // Column 1, which holds the bars, takes all spare width; the type and percentage columns keep
    // their natural size.
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const ModuleLife &module : *device.slife) {
        auto *type = new QLabel(module.type);
        type->setTextFormat(Qt::PlainText);
        type->setObjectName(QStringLiteral("sensorLifeType"));
        QFont typeFont = type->font();
        typeFont.setWeight(QFont::Medium);
        type->setFont(typeFont);

        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("sensorLifeBar"));
        // The range is in tenths of a per cent. For example, 87.94 gives 879, and 120 is clamped
        // to 100, giving 1000.
        bar->setRange(0, 1000);
        // Out-of-range readings fill the bar no further than its ends.
        bar->setValue(qRound(qBound(0.0, module.life, 100.0) * 10));
        bar->setTextVisible(false);
        bar->setFixedHeight(10);
        bar->setAccessibleName(module.type);

        auto *percent = new QLabel(lifeText(module.life));
        percent->setTextFormat(Qt::PlainText);
        percent->setObjectName(QStringLiteral("sensorLifeValue"));
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Every percentage label is at least as wide as "100%".
        percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));

        grid->addWidget(type, row, 0);
        grid->addWidget(bar, row, 1, Qt::AlignVCenter);
        grid->addWidget(percent, row, 2);
        ++row;
    }
    column->addWidget(rows);
}

// Unlike the bar, the text is not clamped, so 120.7 reads "120%".
QString DeviceDetailsPage::lifeText(double life) {
    // Adding 0.0 turns the -0 of a small negative reading into 0.
    return QString::number(std::trunc(life) + 0.0, 'f', 0) + QLatin1Char('%');
}

// Reading the clipboard back catches a setText that did not take; in that case no snackbar is
// shown.
void DeviceDetailsPage::copy(const QString &label, const QString &value) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(value);
    if (clipboard->text() != value)
        return;
    ksnackbar(this, msg(QStringLiteral("/lib/pages/info/copied_to_cilpboard"), {{"label", label}}),
              m_timing);
}
