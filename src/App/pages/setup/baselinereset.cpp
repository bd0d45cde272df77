/*
 * Offers a baseline reset for one sensor: a button asks for confirmation in a modal dialog, and a
 * confirmed reset is sent over the device link by a coroutine. The reset's state lives in the
 * setup controller as an optional int (0 idle, empty running, 1 done), and showState redraws the
 * row whenever the controller signals a change. Control runs askToConfirm, then the dialog's
 * confirmed signal to start, then run, which marks the state running, awaits the reset, stores 1
 * or 0, shows an error on failure and closes the dialog. run holds QPointers because the page and
 * its controller may be gone when the await ends.
 */
#include "baselinereset.h"

#include "base/crash.h"
#include "base/messages.h"
#include "config/setupcontroller.h"
#include "net/net.h"
#include "widgets/busyindicator.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Pixel size of both busy indicators, and a floor for the reset row's height.
constexpr int smallIndicator = 24;
constexpr QColor doneColor{0x2E, 0x7D, 0x32};

// A filled circle with a white check mark, the sign of a reset that is done.
QIcon checkCircleIcon() {
    // Drawn at 48 by 48 with the circle inset by 2 pixels; the button's 18-pixel icon size scales
    // it down.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(doneColor);
    painter.drawEllipse(QRectF(2, 2, 44, 44));
    QPainterPath check;
    check.moveTo(14, 25);
    check.lineTo(21, 32);
    check.lineTo(34, 17);
    painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    painter.end();
    QIcon icon;
    // The mark keeps its colour on the disabled button: it says "done", not "unavailable".
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    return icon;
}

} // namespace

BaselineResetDialog::BaselineResetDialog(QWidget *parent)
    : QDialog(parent)
    , m_confirm(new QPushButton(
          msg(QStringLiteral("/lib/pages/setup/system_form/button/reset_baseline"))))
    , m_cancel(new QPushButton(msg(QStringLiteral("/common/cancel"))))
    , m_indicator(new BusyIndicator) {
    setObjectName(QStringLiteral("baselineResetDialog"));
    const QString title = msg(QStringLiteral("/common/warning"));
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);

    auto *heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", QStringLiteral("sectionHeading"));
    auto *message =
        new QLabel(msg(QStringLiteral("/lib/pages/setup/system_form/reset_baseline_warning")));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    // The warning text doubles as the dialog's accessible description, so it is read together with
    // the title.
    setAccessibleDescription(message->text());

    m_cancel->setFlat(true);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_confirm->setCursor(Qt::PointingHandCursor);
    // Resetting cannot be undone: Enter and the first focus belong to Cancel.
    m_confirm->setAutoDefault(false);
    m_cancel->setDefault(true);
    m_indicator->setFixedSize(smallIndicator, smallIndicator);
    m_indicator->setAccessibleName(QStringLiteral("Resetting"));
    m_indicator->hide();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(m_indicator);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(heading);
    layout->addWidget(message);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    setMaximumWidth(560);

    m_cancel->setFocus(Qt::OtherFocusReason);
    // Only Cancel closes the dialog here; confirming just emits confirmed, and the dialog is
    // closed by run once the reset has ended.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &BaselineResetDialog::confirmed);
}

// start calls this with true; when the reset ends the dialog is closed rather than set back.
void BaselineResetDialog::setRunning(bool running) {
    m_confirm->setEnabled(!running);
    m_indicator->setVisible(running);
}

BaselineResetButton::BaselineResetButton(SetupController &controller, BaselineSensor sensor,
                                         DeviceLink &link, const Timing &timing, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_sensor(sensor)
    , m_link(link)
    , m_timing(timing)
    , m_button(new QPushButton(
          msg(sensor == BaselineSensor::CO2
                  ? QStringLiteral("/lib/pages/setup/system_form/reset_co2_baseline")
                  : QStringLiteral("/lib/pages/setup/system_form/reset_tvoc_baseline"))))
    , m_indicator(new BusyIndicator) {
    setObjectName(sensor == BaselineSensor::CO2 ? QStringLiteral("resetCo2Baseline")
                                                : QStringLiteral("resetTvocBaseline"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setAccessibleName(m_button->text());
    m_button->setIconSize(QSize(18, 18));
    m_indicator->setFixedSize(smallIndicator, smallIndicator);
    m_indicator->setAccessibleName(m_button->text());
    m_indicator->setAccessibleDescription(QStringLiteral("Resetting"));
    // The indicator takes focus so that keyboard focus has a place while the button is hidden.
    m_indicator->setFocusPolicy(Qt::StrongFocus);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addWidget(m_indicator);
    layout->addStretch(1);
    // The same height in every state, so the page does not jump.
    setMinimumHeight(qMax(m_button->sizeHint().height(), smallIndicator));

    connect(m_button, &QPushButton::clicked, this, &BaselineResetButton::askToConfirm);
    // Connects the signal that belongs to this sensor; with this widget as context, showState is
    // no longer called once it is deleted.
    connect(&controller,
            sensor == BaselineSensor::CO2 ? &SetupController::co2BaselineResetChanged
                                          : &SetupController::tvocBaselineResetChanged,
            this, &BaselineResetButton::showState);
    // Shows whatever state the controller already holds; e.g. 1 from an earlier reset gives the
    // disabled button with the check mark at once.
    showState();
}

std::optional<int> BaselineResetButton::state() const {
    return m_sensor == BaselineSensor::CO2 ? m_controller.co2BaselineReset()
                                           : m_controller.tvocBaselineReset();
}

// Static, so run can store the result without touching this widget, which may be deleted during
// the await.
void BaselineResetButton::setState(SetupController &controller, BaselineSensor sensor,
                                   std::optional<int> state) {
    if (sensor == BaselineSensor::CO2)
        controller.setCo2BaselineReset(state);
    else
        controller.setTvocBaselineReset(state);
}

void BaselineResetButton::showState() {
    const std::optional<int> current = state();
    // Empty means running; only exactly 1 counts as done, so any other value, such as 0, gives an
    // enabled button without an icon.
    const bool running = !current.has_value();
    const bool done = current == 1;
    // Focus is read from the control about to be hidden: the button when a run starts, otherwise
    // the indicator.
    const bool hadFocus = (running ? static_cast<QWidget *>(m_button) : m_indicator)->hasFocus();
    m_button->setVisible(!running);
    m_indicator->setVisible(running);
    m_button->setEnabled(!running && !done);
    m_button->setIcon(done ? checkCircleIcon() : QIcon());
    m_button->setAccessibleDescription(done ? QStringLiteral("Done") : QString());
    // The keyboard stays on this control while the button gives way to the indicator.
    if (hadFocus)
        (running ? static_cast<QWidget *>(m_indicator) : m_button)->setFocus(Qt::OtherFocusReason);
}

void BaselineResetButton::askToConfirm() {
    // A press acts only while idle (0) and while no confirmation is visible; a running or finished
    // reset ignores it.
    if (state() != 0 || (m_dialog && m_dialog->isVisible()))
        return;
    // Parented to the window and deleted on close; m_dialog is a QPointer, so it turns null after
    // that.
    auto *dialog = new BaselineResetDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    connect(dialog, &BaselineResetDialog::confirmed, this, &BaselineResetButton::start);
    // open() shows the dialog modally and returns at once; the reset starts only from the
    // confirmed signal.
    dialog->open();
}

void BaselineResetButton::start() {
    // One request at a time: a second confirmation while one runs sends nothing.
    if (state() != 0)
        return;
    if (m_dialog)
        m_dialog->setRunning(true);
    // The coroutine is started without being awaited and goes on after start returns; the link is
    // held by reference, so the DeviceLink must outlive the reset.
    run(QPointer<SetupController>(&m_controller), m_sensor, m_link, m_timing,
        QPointer<QWidget>(window()), m_dialog);
}

QCoro::Task<> BaselineResetButton::run(QPointer<SetupController> controller, BaselineSensor sensor,
                                       DeviceLink &link, Timing timing, QPointer<QWidget> window,
                                       QPointer<BaselineResetDialog> dialog) {
    // Set to empty before the first await, so the indicator replaces the button and any further
    // start or press sees a non-zero state and returns.
    setState(*controller, sensor, std::nullopt);
    bool done = false;
    // Any exception from the link, of any type, is reported and counts as a failed reset.
    try {
        if (sensor == BaselineSensor::CO2)
            co_await link.resetCO2();
        else
            co_await link.resetTVOC();
        done = true;
    } catch (...) {
        reportCrash(std::current_exception());
    }
    // The page, and with it the controller, may have gone meanwhile.
    if (controller)
        setState(*controller, sensor, done ? 1 : 0);
    // The error is shown on the window, which a QPointer guards, so it still appears if the window
    // survives this widget.
    if (!done && window)
        ksnackbarError(window, QStringLiteral("error"), timing);
    // Closed after success and failure alike; WA_DeleteOnClose then deletes the dialog.
    if (dialog)
        dialog->close();
}
