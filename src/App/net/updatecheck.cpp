/*
 * Checks a release server for a newer build of the tool and decides whether to offer it.
 * checkUpdateAvailable fetches this platform's release description through loadS3Info, decodes it
 * with ReleaseInfo, then offers it only when the version comparison allows and the release is old
 * enough. Failures while fetching, decoding or comparing are printed or reported and end as no
 * release. isDismissedRelease compares with the version stored as already checked, and openLink
 * launches the download page through the platform services; a missing server or site address in
 * the configuration disables those steps with a printed note.
 */
#include "updatecheck.h"

#include "base/appversion.h"
#include "base/crash.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/platform.h"
#include "db/updates.h"
#include "net/analytics.h"
#include "net/httpclient.h"

#include <QUrl>

#include <cstdio>

namespace {

constexpr qint64 kSecondsPerDay = 24 * 60 * 60;

void printLine(const QString &line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

const nlohmann::ordered_json &requireMember(const nlohmann::ordered_json &json,
                                            const char *member) {
    // Throws FormatError naming the member when it is absent; a member present with a null value
    // is returned and then fails the caller's type check.
    const auto it = json.find(member);
    if (it == json.end())
        throw FormatError(member, "missing");
    return *it;
}

// Where a missing address would have to be configured.
QString configurationName(const ToolConfig &config) {
    return config.filePath().isEmpty() ? QStringLiteral("the configuration") : config.filePath();
}

} // namespace

ReleaseInfo ReleaseInfo::fromJson(const nlohmann::ordered_json &json) {
    if (!json.is_object())
        throw FormatError("", "the release description is not a JSON object");

    ReleaseInfo release;
    const nlohmann::ordered_json &version = requireMember(json, "version");
    if (!version.is_string())
        throw FormatError("version", "expected a text");
    release.version = QString::fromStdString(version.get<std::string>());

    const nlohmann::ordered_json &buildNumber = requireMember(json, "build_number");
    if (!buildNumber.is_number_integer())
        throw FormatError("build_number", "expected an integer");
    // Any JSON integer is accepted, negative ones included; a number written as 12.0 is a float in
    // JSON, fails is_number_integer and is refused.
    release.buildNumber = buildNumber.get<qint64>();

    const nlohmann::ordered_json &time = requireMember(json, "time");
    if (!time.is_string())
        throw FormatError("time", "expected a text");
    const QString text = QString::fromStdString(time.get<std::string>());
    // Text that does not parse gives an invalid QDateTime rather than an exception, so validity is
    // checked explicitly.
    release.time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!release.time.isValid())
        throw FormatError("time", "not an ISO 8601 date and time: " + text.toStdString());
    return release;
}

ReleaseInfo ReleaseInfo::fromBody(const QByteArray &body) {
    nlohmann::ordered_json json;
    try {
        // The view covers exactly body.size() bytes, so the body needs no terminating NUL.
        json = parseJson(std::string_view(body.constData(), size_t(body.size())));
    } catch (const nlohmann::json::exception &error) {
        throw FormatError("", std::string("the release description is not JSON: ") + error.what());
    }
    return fromJson(json);
}

QString releaseFileName() {
    // One description per platform, named release_<platform>_default.json.
    return QStringLiteral("release_%1_default.json").arg(MixpanelManager::platformName());
}

QString releaseUrl(const ToolConfig &config, const QString &fileName) {
    if (config.releaseBaseUrl().isEmpty())
        return {};
    // With base B the address is B/config-tool/<fileName>; no slash is added or removed, so a base
    // ending in a slash gives a doubled one.
    return config.releaseBaseUrl() + QStringLiteral("/config-tool/") + fileName;
}

QCoro::Task<std::optional<ReleaseInfo>> loadS3Info(QString fileName, ToolConfig config,
                                                   Timing timing) {
    const QString url = releaseUrl(config, fileName);
    // An empty address means no server is configured: printed, not reported, and the result is no
    // release.
    if (url.isEmpty()) {
        printLine(QStringLiteral("update check: no release server configured in %1; not checked")
                      .arg(configurationName(config)));
        co_return std::nullopt;
    }
    try {
        HttpRequest request;
        request.method = "GET";
        request.url = url.toUtf8();
        // One limit serves for connect, send and receive alike.
        request.timeouts = {timing.releaseTimeout, timing.releaseTimeout, timing.releaseTimeout};
        const HttpResponse response = co_await httpSend(std::move(request));
        requireSuccess(response);
        // A status that passes requireSuccess but is not 200 is printed and gives no release
        // instead of a decode attempt.
        if (response.status != 200) {
            printLine(QStringLiteral("fetch info from %1 error:").arg(fileName));
            printLine(QStringLiteral("invalid status code (got '%1' instead of '200')")
                          .arg(response.status));
            co_return std::nullopt;
        }
        co_return ReleaseInfo::fromBody(response.body);
    } catch (const std::exception &error) {
        reportCrash(QStringLiteral("fetch info from %1 error: %2")
                        .arg(fileName, QString::fromUtf8(error.what())));
    } catch (...) {
        reportCrash(std::current_exception());
    }
    co_return std::nullopt;
}

bool isReleaseToOffer(const ReleaseInfo &release, const QString &runningVersion,
                      const QDateTime &now) {
    // When compareVersion returns true for the running and released versions, the release is not
    // offered, whatever its age.
    if (compareVersion(runningVersion, release.version))
        return false;
    // Whole days, the remainder dropped; a time in the future counts as less than a day.
    const qint64 days = release.time.secsTo(now) / kSecondsPerDay;
    // Example: a release 3 days 23 hours old gives 342000 seconds, 3 whole days; one an hour in
    // the future gives -3600 / 86400 = 0.
    return days >= kReleaseMinimumAgeDays;
}

QCoro::Task<std::optional<ReleaseInfo>> checkUpdateAvailable(ToolConfig config, Timing timing) {
    const std::optional<ReleaseInfo> release =
        co_await loadS3Info(releaseFileName(), std::move(config), timing);
    if (!release)
        co_return std::nullopt;
    // Only the offer decision is guarded: a version that makes the comparison throw is reported
    // and the release is not offered.
    try {
        if (isReleaseToOffer(*release, kAppVersion, QDateTime::currentDateTimeUtc()))
            co_return release;
    } catch (const std::exception &error) {
        reportCrash(QStringLiteral("update check: cannot compare version %1 with %2: %3")
                        .arg(release->version, kAppVersion, QString::fromUtf8(error.what())));
    }
    co_return std::nullopt;
}

bool isDismissedRelease(Store &store, const ReleaseInfo &release) {
    // Only an exact text match counts as dismissed; any other stored version, older or newer, lets
    // the release through.
    if (Updates(store).getCheckedVersion() != release.version)
        return false;
    printLine(QStringLiteral("update version is the same (%1)").arg(release.version));
    return true;
}

QString downloadPageUrl(const ToolConfig &config) {
    if (config.supportBaseUrl().isEmpty())
        return {};
    return config.supportBaseUrl() + QStringLiteral("/download-norvessa-configuration-tool");
}

bool openLink(const ToolConfig &config, PlatformServices &services) {
    const QString address = downloadPageUrl(config);
    if (address.isEmpty()) {
        printLine(QStringLiteral("update: no support site configured in %1; cannot open the "
                                 "download page")
                      .arg(configurationName(config)));
        return false;
    }
    const QUrl url(address);
    // canLaunchUrl is asked first and launchUrl runs only if it agrees; either refusal is reported
    // and gives false.
    if (!services.canLaunchUrl(url) || !services.launchUrl(url)) {
        reportCrash(QStringLiteral("could not launch %1").arg(address));
        return false;
    }
    return true;
}
