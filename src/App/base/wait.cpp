/*
 * Suspends the calling coroutine on a single-shot precise QTimer kept in the coroutine frame until
 * it fires.
 */
#include "wait.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

QCoro::Task<> sleepAtLeast(std::chrono::milliseconds duration) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}
