/*
 * Runs the network self-test as a coroutine that start() launches without awaiting. start() sets
 * the state to pending and raises the run number, then runTest awaits launchDiagnostic and
 * announces changed(). launchDiagnostic waits a delay, sends the start request, then polls for a
 * result up to the configured number of times. After each wait, isCurrent lets a run that onClose
 * or a newer start() has outdated return without touching anything.
 */
#include "networkcontroller.h"

#include "base/crash.h"
#include "base/wait.h"
#include "net/net.h"

#include <stdexcept>

NetworkController::NetworkController(const DeviceLink &link, const Timing &timing, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_timing(timing) {}

NetworkController::~NetworkController() {
    // The destructor outdates any run still suspended, so it stops at its next check.
    onClose();
}

void NetworkController::start() {
    m_state = pending;
    // A run still polling from an earlier start() now holds an older number and stops, so only the
    // newest run can store a result.
    ++m_run;
    Q_EMIT changed();
    runTest(QPointer<NetworkController>(this), m_run);
}

void NetworkController::onClose() {
    m_state = none;
    ++m_run;
}

QString NetworkController::timeoutMessage(int attempts) {
    return QStringLiteral("getDiagnostic() timeout after %1 tries").arg(attempts);
}

bool NetworkController::isCurrent(const QPointer<NetworkController> &controller, quint64 run) {
    return controller && controller->m_run == run && controller->m_state == pending;
}

QCoro::Task<> NetworkController::runTest(QPointer<NetworkController> controller, quint64 run) {
    co_await launchDiagnostic(controller, run);
    // The pending state is not checked here, so a run that ended in success or error still
    // announces. A run outdated by onClose or a newer start() does not.
    if (controller && controller->m_run == run)
        Q_EMIT controller->changed();
}

QCoro::Task<> NetworkController::launchDiagnostic(QPointer<NetworkController> controller,
                                                  quint64 run) {
    // What the run needs is copied out: after any wait the controller may be gone.
    const DeviceLink &link = controller->m_link;
    const Timing timing = controller->m_timing;
    try {
        co_await sleepAtLeast(timing.diagnosticStartDelay);
        if (!isCurrent(controller, run))
            co_return;
        co_await link.startDiagnostic();
        for (int attempt = 0; attempt < timing.diagnosticAttempts; ++attempt) {
            if (!isCurrent(controller, run))
                co_return;
            co_await sleepAtLeast(timing.diagnosticPoll);
            // Checked again after the wait, so that a closed screen sends nothing more.
            if (!isCurrent(controller, run))
                co_return;
            std::optional<NetorkDiagnostics> result = co_await link.getDiagnostic();
            if (!isCurrent(controller, run))
                co_return;
            if (result) {
                controller->m_result = std::move(result);
                controller->m_state = success;
                co_return;
            }
        }
        // Reached only when every poll came back empty. With 3 attempts the message ends "after 3
        // tries", and the catch below turns a current run into error.
        throw std::runtime_error(timeoutMessage(timing.diagnosticAttempts).toStdString());
    } catch (...) {
        reportCrash(std::current_exception());
        if (isCurrent(controller, run))
            controller->m_state = error;
    }
}
