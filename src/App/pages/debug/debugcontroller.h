#pragma once

#include "base/timing.h"
#include "net/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class DeviceLink;

// The live sensor view's state: the last sets of raw readings, newest first, read one at a
// time every few seconds for as long as the controller exists. Views rebuild on changed().
class DebugController : public QObject {
    Q_OBJECT
public:
    struct Item {
        bool newest = false;
        DebugData data;
    };

    // The most sets kept.
    static constexpr int maximum = 20;

    // Starts reading at once. `link` must outlive the controller.
    DebugController(const DeviceLink &link, const Timing &timing, QObject *parent = nullptr);
    ~DebugController() override;

    bool running() const { return m_running; }
    const QList<Item> &items() const { return m_items; }

    // Refresh: empties the list; the next set to arrive starts it again.
    void reset();
    // Puts a new set at the top, marked newest, dropping the oldest beyond the maximum.
    void add(const DebugData &data);

    // "Updated at: " and the set's time in UTC ("2024-03-01 14:05:09.000Z").
    static QString title(const DebugData &data);
    // The readings as "label value" pairs, in the order shown.
    static QList<std::pair<QString, QString>> readings(const DebugData &data);
    // The readings as one line: "rpm25: 21  |  rpm25c: 20  |  ...".
    static QString text(const DebugData &data);

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> stream(QPointer<DebugController> self);
    // Waits, then reads one set; none when the controller went away or the request failed.
    static QCoro::Task<std::optional<DebugData>> requestData(QPointer<DebugController> self);

    const DeviceLink &m_link;
    Timing m_timing;
    bool m_running = true;
    QList<Item> m_items;
};
