/*
 * Keeps a rolling list of raw sensor sets read from the device link. The constructor starts
 * stream, a loop in which requestData waits the live-readings interval and asks the link for one
 * set; each set that arrives goes to add, which marks it newest, caps the list and emits changed.
 * Both coroutines hold the controller only through a QPointer and check it and m_running after
 * every suspension, so once the controller is gone the loop ends at its next wake-up. A failed
 * read is reported and logged, and the loop carries on.
 */
#include "debugcontroller.h"

#include "base/crash.h"
#include "base/foreigntext.h"
#include "base/wait.h"
#include "net/net.h"

#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

// A reading with its fraction cut off toward zero; "null" when absent.
QString number(const std::optional<double> &value) {
    if (!value)
        return QStringLiteral("null");
    // std::trunc cuts toward zero: 21.9 gives 21 and -3.7 gives -3.
    const double whole = std::trunc(*value);
    // -0.4 is cut to zero, shown without a sign.
    return whole == 0 ? QStringLiteral("0") : QString::number(whole, 'f', 0);
}

QString flag(const std::optional<bool> &value) {
    if (!value)
        return QStringLiteral("null");
    return *value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DebugController::DebugController(const DeviceLink &link, const Timing &timing, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_timing(timing) {
    // Not awaited: the loop runs on its own and learns that the controller has ended only through
    // the QPointer and the flag.
    stream(QPointer<DebugController>(this));
}

DebugController::~DebugController() {
    m_running = false;
}

void DebugController::reset() {
    m_items.clear();
    Q_EMIT changed();
}

void DebugController::add(const DebugData &data) {
    // Only the set added now keeps the newest mark, so only its tile is drawn as the newest.
    for (Item &item : m_items)
        item.newest = false;
    // With the list full at 20, the oldest is dropped before the prepend, leaving 20 again.
    while (m_items.size() >= maximum)
        m_items.removeLast();
    m_items.prepend({true, data});
    Q_EMIT changed();
}

QString DebugController::title(const DebugData &data) {
    // toUTC makes the text independent of the machine's time zone; the literal Z marks it as UTC.
    return QStringLiteral("Updated at: ") +
           data.ts.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
           QStringLiteral("Z");
}

QList<std::pair<QString, QString>> DebugController::readings(const DebugData &data) {
    return {
        {QStringLiteral("rpm25:"), number(data.rpm25)},
        {QStringLiteral("rpm25c:"), number(data.rpm25c)},
        {QStringLiteral("rpm10:"), number(data.rpm10)},
        {QStringLiteral("rpm10c:"), number(data.rpm10c)},
        {QStringLiteral("rtvoc:"), number(data.rtvoc)},
        {QStringLiteral("rtvoc_pred:"), number(data.rtvocPred)},
        {QStringLiteral("rco:"), number(data.rco)},
        {QStringLiteral("rco2:"), number(data.rco2)},
        {QStringLiteral("rtemp:"), number(data.rtemp)},
        {QStringLiteral("rhumid:"), number(data.rhumid)},
        {QStringLiteral("sgp_burn_complete:"), flag(data.sgpBurnComplete)},
        {QStringLiteral("sgp_exists:"), flag(data.sgpExists)},
    };
}

QString DebugController::text(const DebugData &data) {
    QStringList parts;
    for (const auto &[label, value] : readings(data))
        parts << label + QLatin1Char(' ') + value;
    return parts.join(QStringLiteral("  |  "));
}

QCoro::Task<std::optional<DebugData>> DebugController::requestData(QPointer<DebugController> self) {
    // Taken while self is known to be alive; it stays usable after the wait only because the link
    // must outlive the controller.
    const DeviceLink &link = self->m_link;
    co_await sleepAtLeast(self->m_timing.liveReadings);
    // A screen closed during the wait asks for nothing more.
    if (!self || !self->m_running)
        co_return std::nullopt;
    try {
        // The request is made only after the check above, so a closed screen sends nothing.
        co_return co_await link.debugData();
    } catch (...) {
        reportCrash(std::current_exception());
        // Rethrown only to reach what() when the error is a std::exception; any other error is
        // reported but not printed.
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &error) {
            std::fprintf(stderr, "Live readings: %s\n",
                         escapeForeign(QString::fromUtf8(error.what())).toLocal8Bit().constData());
        } catch (...) {
        }
        std::fflush(stderr);
    }
    // Reached after a failed request; stream then tries again after the next wait.
    co_return std::nullopt;
}

QCoro::Task<> DebugController::stream(QPointer<DebugController> self) {
    while (self && self->m_running) {
        const std::optional<DebugData> data = co_await requestData(self);
        // Checked again because the controller may have gone while the request was running.
        if (!self || !self->m_running)
            co_return;
        if (data)
            self->add(*data);
    }
}
