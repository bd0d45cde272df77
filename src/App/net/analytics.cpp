/*
 * Collects analytics events in a bounded in-memory queue and sends them in batches to the
 * configured service. One client exists per process: init() makes it, parented to the application
 * object, and trackEvent() forwards to it, doing nothing before init(). Each tracked event gets
 * the token, the time, a per-run id and its own insert id, and the oldest events are dropped
 * beyond the queue limit. A timer calls upload(), which sends up to kBatchSize events and removes
 * them only once the service confirms, so a failed upload leaves them for a later tick.
 */
#include "analytics.h"

#include "base/appversion.h"
#include "base/crash.h"
#include "base/json.h"
#include "httpclient.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <cstdio>

namespace {

// A QPointer, so it reads null once the application object has deleted the client.
QPointer<MixpanelManager> &processClient() {
    static QPointer<MixpanelManager> client;
    return client;
}

void printLine(const QString &line) {
    if (!consoleDiagnostics())
        return;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace

MixpanelManager::MixpanelManager(const ToolConfig &config, const Timing &timing,
                                 std::size_t queueLimit, QObject *parent)
    : QObject(parent)
    , m_url(config.analyticsUrl())
    , m_token(config.analyticsToken())
    , m_enabled(!m_url.isEmpty() && !m_token.isEmpty())
    , m_distinctId(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_timing(timing)
    , m_queueLimit(queueLimit) {
    // Both the address and the token are needed; without them no timer starts and track() returns
    // at once, so nothing is queued or sent.
    if (!m_enabled) {
        printLine(QStringLiteral("analytics: no address or token configured in %1; nothing is "
                                 "sent")
                      .arg(config.filePath()));
        return;
    }
    connect(&m_timer, &QTimer::timeout, this, &MixpanelManager::upload);
    m_timer.start(m_timing.analyticsUpload);
}

MixpanelManager *MixpanelManager::init(const ToolConfig &config, const Timing &timing) {
    auto &client = processClient();
    // Later calls return the first client, and their config and timing are ignored.
    if (!client)
        client =
            new MixpanelManager(config, timing, kDefaultQueueLimit, QCoreApplication::instance());
    return client;
}

MixpanelManager *MixpanelManager::instance() {
    return processClient();
}

void MixpanelManager::trackEvent(const QString &event, const nlohmann::ordered_json &properties) {
    if (auto *client = instance())
        client->track(event, properties);
}

void MixpanelManager::track(const QString &event, const nlohmann::ordered_json &properties) {
    if (!m_enabled)
        return;
    nlohmann::ordered_json props = nlohmann::ordered_json::object();
    props["token"] = m_token.toStdString();
    props["time"] = QDateTime::currentMSecsSinceEpoch();
    // The same for every event of this run, since it is made once per client; the insert id below
    // is fresh per event.
    props["distinct_id"] = m_distinctId.toStdString();
    props["$insert_id"] = QUuid::createUuid().toString(QUuid::Id128).toStdString();
    // The caller's keys override the standard ones, so a "time" key replaces the current time;
    // non-object properties are ignored.
    if (properties.is_object())
        for (const auto &[key, value] : properties.items())
            props[key] = value;
    m_queue.push_back({m_nextSequence++, {{"event", event.toStdString()}, {"properties", props}}});
    // The oldest go first: with a limit of 3 and a fourth event queued, the first event is
    // dropped.
    while (m_queue.size() > m_queueLimit)
        m_queue.pop_front();
}

QString MixpanelManager::platformName() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

void MixpanelManager::upload() {
    // Only one request is in flight; timer ticks during it return here.
    if (m_uploading || m_queue.empty())
        return;
    m_uploading = true;
    nlohmann::ordered_json batch = nlohmann::ordered_json::array();
    // Removal goes by sequence, not count: events dropped by the limit or added during the request
    // shift positions in the queue.
    quint64 lastSequence = 0;
    for (std::size_t i = 0; i < m_queue.size() && i < kBatchSize; ++i) {
        batch.push_back(m_queue[i].json);
        lastSequence = m_queue[i].sequence;
    }
    HttpRequest request;
    request.method = "POST";
    // ip=0: the service must not locate the user by the sender's address.
    request.url = (m_url + QStringLiteral("/track?ip=0&verbose=1")).toUtf8();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"}};
    request.body =
        "data=" + QUrl::toPercentEncoding(QByteArray::fromStdString(batch.dump()).toBase64());
    request.timeouts = {m_timing.releaseTimeout, m_timing.releaseTimeout, m_timing.releaseTimeout};

    // The upload runs on its own; `self` tells it whether the client still exists.
    [](QPointer<MixpanelManager> self, HttpRequest request, quint64 lastSequence) -> QCoro::Task<> {
        QString failure;
        try {
            const HttpResponse response = co_await httpSend(std::move(request));
            requireSuccess(response);
            const auto reply = parseJson(response.body.toStdString());
            // Only an object reply with status 1 counts as accepted; anything else keeps the
            // events queued.
            if (!reply.is_object() || reply.value("status", 0) != 1)
                failure = QStringLiteral("the service refused the events: %1")
                              .arg(QString::fromUtf8(response.body.left(200)));
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // The client was deleted during the request; its queue must not be touched.
        if (!self)
            co_return;
        // Cleared on both paths, so after a failure the next timer tick tries again.
        self->m_uploading = false;
        if (!failure.isEmpty()) {
            printLine(QStringLiteral("analytics upload failed: %1").arg(failure));
            co_return;
        }
        while (!self->m_queue.empty() && self->m_queue.front().sequence <= lastSequence)
            self->m_queue.pop_front();
        // A backlog (after a time offline) goes out batch after batch, not one per interval.
        self->upload();
    }(this, std::move(request), lastSequence);
}

// Sends the "app" event with platform and version; does nothing before init() or when analytics is
// disabled.
void baseAnalitics() {
    MixpanelManager::trackEvent(QStringLiteral("app"),
                                {{"os", MixpanelManager::platformName().toStdString()},
                                 {"version", kAppVersion.toStdString()}});
}
