#pragma once

#include "base/config.h"
#include "base/timing.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

class PlatformServices;
class Store;

// The newest desktop release as the release server describes it.
struct ReleaseInfo {
    QString version;      // dot-separated numbers, "2.7.0"
    qint64 buildNumber{}; // required in the description, not used further
    QDateTime time;       // publication time

    // Reads "version" (text), "build_number" (integer) and "time" (ISO 8601 text). Throws
    // FormatError naming the member that is missing or of the wrong type; the description is
    // rejected as a whole.
    static ReleaseInfo fromJson(const nlohmann::ordered_json &json);
    // Decodes a description body; throws FormatError when it is not a JSON object or fromJson
    // rejects it.
    static ReleaseInfo fromBody(const QByteArray &body);
};

// A release is offered only once it has been out this many whole days.
inline constexpr qint64 kReleaseMinimumAgeDays = 4;

// The release description of the platform the tool runs on:
// "release_linux_default.json", "release_macos_default.json" or "release_windows_default.json".
QString releaseFileName();

// The release server's address of a description file, or empty when no release server is
// configured.
QString releaseUrl(const ToolConfig &config, const QString &fileName);

// Fetches and reads one release description. Never throws: every failure (no release server
// configured, no network, time-out, a status other than 200, a body that is not a valid
// description) is printed or passed to the error reporter and gives none.
QCoro::Task<std::optional<ReleaseInfo>> loadS3Info(QString fileName, ToolConfig config,
                                                   Timing timing);

// Whether `release` is newer than `runningVersion` and was published at least
// kReleaseMinimumAgeDays whole days before `now`. Throws FormatError when either version is not
// a version number.
bool isReleaseToOffer(const ReleaseInfo &release, const QString &runningVersion,
                      const QDateTime &now);

// The release to offer to the running version now, or none. Never throws; failures are
// reported as for loadS3Info.
QCoro::Task<std::optional<ReleaseInfo>> checkUpdateAvailable(ToolConfig config, Timing timing);

// Whether the user dismissed the offer of this very version before; prints a console line
// when so. Throws what the store throws.
bool isDismissedRelease(Store &store, const ReleaseInfo &release);

// The support site's download page of the tool, or empty when no support site is configured.
QString downloadPageUrl(const ToolConfig &config);

// Opens the download page in the default web browser. A failure (no support site configured,
// a browser that cannot open it) is printed or reported, never shown; gives whether the page
// was opened.
bool openLink(const ToolConfig &config, PlatformServices &services);
