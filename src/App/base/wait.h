#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

// Resumes after at least `duration` on the event loop. A precise timer is used: Qt's default
// coarse timers may fire up to 5 % early, which would cut a promised minimum wait short.
QCoro::Task<> sleepAtLeast(std::chrono::milliseconds duration);
