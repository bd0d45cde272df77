#pragma once

#include <QString>

// The tool's own release.
inline const QString kAppVersion = QStringLiteral("2.6.2");
inline constexpr int kAppBuildNumber = 539;
