#pragma once

#include <QString>

// One line to standard output or standard error, flushed at once so that a script or test
// reading the simulator's output sees it without delay.
void printOut(const QString &line);
// Standard error lines carry the program's name in front.
void printErr(const QString &line);
