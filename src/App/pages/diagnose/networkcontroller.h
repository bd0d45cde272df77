#pragma once

#include "base/timing.h"
#include "net/models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class DeviceLink;

// State of the network self-test screen, one per visit: whether a run is under way and the
// last result the monitor gave. Views read `state()` and `result()` and rebuild on changed(),
// which is announced explicitly, never by a field alone.
class NetworkController : public QObject {
    Q_OBJECT
public:
    // The values of state().
    static inline const QString none = QStringLiteral("none");
    static inline const QString pending = QStringLiteral("pending");
    static inline const QString success = QStringLiteral("success");
    static inline const QString error = QStringLiteral("error");

    // `link` must outlive every run this controller starts; a run never outlives the
    // controller's use of it.
    NetworkController(const DeviceLink &link, const Timing &timing, QObject *parent = nullptr);
    ~NetworkController() override;

    QString state() const { return m_state; }
    // The last result received; a new run keeps it until its own result replaces it.
    const std::optional<NetorkDiagnostics> &result() const { return m_result; }

    // Start Test: "pending", announced, and the run begins without being awaited.
    void start();
    // The screen is closing: back to "none". A run under way stops at its next check without
    // touching anything.
    void onClose();

    // The text of the error raised when no result came within `attempts` polls.
    static QString timeoutMessage(int attempts);

Q_SIGNALS:
    void changed();

private:
    // Awaits the sequence, then announces the change (when this run is still the current one).
    static QCoro::Task<> runTest(QPointer<NetworkController> controller, quint64 run);
    // Start request, then result polls; stores the result and the state it ends in.
    static QCoro::Task<> launchDiagnostic(QPointer<NetworkController> controller, quint64 run);
    // Whether the run numbered `run` may still act on `controller`.
    static bool isCurrent(const QPointer<NetworkController> &controller, quint64 run);

    const DeviceLink &m_link;
    Timing m_timing;
    QString m_state = none;
    std::optional<NetorkDiagnostics> m_result;
    // Each start() begins a new run; an older run that wakes up finds its number outdated.
    quint64 m_run = 0;
};
