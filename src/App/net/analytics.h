#pragma once

#include "base/config.h"
#include "base/timing.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <nlohmann/json.hpp>

// Usage events for the Mixpanel tracking service, in batch mode: `track` queues, a timer
// uploads what is queued every interval, failed uploads stay queued for the next one.
class MixpanelManager : public QObject {
    Q_OBJECT
public:
    // At most this many events wait for upload; beyond it the oldest are dropped, so a laptop
    // that stays offline for a week does not grow without limit.
    static constexpr std::size_t kDefaultQueueLimit = 2000;
    // Events per upload request (the tracking service takes at most 50).
    static constexpr std::size_t kBatchSize = 50;

    MixpanelManager(const ToolConfig &config, const Timing &timing,
                    std::size_t queueLimit = kDefaultQueueLimit, QObject *parent = nullptr);

    // The process's one client: made by the first call, returned by later ones.
    static MixpanelManager *init(const ToolConfig &config, const Timing &timing = {});
    // The client made by init(), or none before it (then events are dropped).
    static MixpanelManager *instance();
    // Queues an event on the process's client; returns at once and never fails.
    static void trackEvent(const QString &event, const nlohmann::ordered_json &properties = {});

    // Queues one event with its properties (text keys, text or number values); the token,
    // time, identity and an insert id are added here.
    void track(const QString &event, const nlohmann::ordered_json &properties = {});

    bool isEnabled() const { return m_enabled; }
    QString distinctId() const { return m_distinctId; }
    std::size_t queued() const { return m_queue.size(); }

    // "linux", "macos" or "windows": the platform the tool runs on.
    static QString platformName();

private:
    struct Event {
        quint64 sequence;
        nlohmann::ordered_json json;
    };

    void upload();

    QString m_url;
    QString m_token;
    bool m_enabled = false;
    QString m_distinctId;
    Timing m_timing;
    std::size_t m_queueLimit;
    std::deque<Event> m_queue;
    quint64 m_nextSequence = 0;
    bool m_uploading = false;
    QTimer m_timer;
};

// Sends the start-up event "app" with the platform and the application's version.
void baseAnalitics();
