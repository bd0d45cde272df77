#pragma once

#include "commission/commissioner.h"
#include "screen.h"
#include "wifi/accesspoint.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class CommissionTableModel;
class QAccessibleEvent;
class CommissioningStore;
class DropdownField;
class ErrorBox;
class NearbyMonitors;
class QLabel;
class QMessageBox;
class QPushButton;
class QTableView;
class QTimer;

// Commissioning a building from the window: the installer chooses a saved profile and, if they
// have one, a plan file (checked at once; a refused plan shows every failure with its row and
// column and cannot be started). The monitors in range and the plan's rows stand in one table
// with where each one is. Without a plan, the installer first checks the monitors that are
// theirs (a neighbour's may be in range): only those are touched. Start runs through them
// without further input; Pause holds the run after the monitor in hand, Stop ends it there,
// Retry starts the same run again (the monitors done are skipped, the failed ones tried again).
// When a run ends, its report is written to the documents folder and offered to open.
//
// While a run goes on, the screen cannot be left, and closing the window asks first; "Stop and
// close" closes it once the monitor in hand is finished.
class CommissionScreen : public Screen {
    Q_OBJECT
public:
    explicit CommissionScreen(AppContext &context, QWidget *parent = nullptr);
    ~CommissionScreen() override;

    DropdownField *profileField() const { return m_profile; }
    QPushButton *choosePlanButton() const { return m_choosePlan; }
    QPushButton *clearPlanButton() const { return m_clearPlan; }
    QLabel *planLabel() const { return m_planLabel; }
    ErrorBox *planFailures() const { return m_planFailures; }
    ErrorBox *wifiProblem() const { return m_wifiProblem; }
    QTableView *table() const { return m_table; }
    CommissionTableModel *model() const { return m_model; }
    QPushButton *scanButton() const { return m_scan; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *stopButton() const { return m_stop; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *openReportButton() const { return m_openReport; }
    QLabel *progressLabel() const { return m_progress; }
    QLabel *reportLabel() const { return m_reportLabel; }
    Commissioner *commissioner() const { return m_commissioner.get(); }

    bool isRunning() const { return m_running; }
    // NetworkManager is being asked for the monitors in range.
    bool isReading() const { return m_reading; }
    // The CSV report of the last run that ended (the JSON one beside it); empty before.
    QString reportPath() const { return m_reportPath; }
    // The question asked when the window is closed during a run, while it is open.
    QMessageBox *closeQuestion() const;

    // Reads and checks the plan file at `path` against the chosen profile; a plan with failures
    // is shown with every failure and cannot be started. An empty path: no plan.
    void loadPlan(const QString &path);
    // Asks NetworkManager for the monitors in range again.
    void scan();
    // Starts the run (Start), or the same run again (Retry).
    void start();
    // Offers the report of the last run to the desktop (Open report).
    void openReport();
    // What assistive technology is told when the monitor of table row `row` changes its step:
    // the name of its state cell changed. Null when the table has no such row.
    std::unique_ptr<QAccessibleEvent> stateCellEvent(int row) const;

Q_SIGNALS:
    // The monitors in range were read (or could not be: wifiProblem() says why).
    void monitorsRead();
    // A run ended (or could not go on): the report is written, when there was a run.
    void runEnded();
    // The change of a monitor's step was told to assistive technology (stateCellEvent).
    void stateAnnounced(int row);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> readMonitors();
    QCoro::Task<> runAll(Commissioner::Setup setup);
    void choosePlanFile();
    void checkPlan();
    void setRunning(bool running);
    void refreshButtons();
    void refreshProgress();
    void announce(int row);
    void showWifiProblem(const QString &sentence);
    void finishRun(const CommissionSummary &summary);
    bool askBeforeClosing();

    std::unique_ptr<NearbyMonitors> m_wifi;
    std::unique_ptr<CommissioningStore> m_runs;
    std::unique_ptr<Commissioner> m_commissioner;
    QString m_storeProblem;

    DropdownField *m_profile;
    QPushButton *m_choosePlan;
    QPushButton *m_clearPlan;
    QLabel *m_planLabel;
    ErrorBox *m_planFailures;
    ErrorBox *m_wifiProblem;
    QLabel *m_manualPath;
    CommissionTableModel *m_model;
    QTableView *m_table;
    QLabel *m_progress;
    QPushButton *m_scan;
    QPushButton *m_start;
    QPushButton *m_pause;
    QPushButton *m_stop;
    QPushButton *m_retry;
    QLabel *m_reportLabel;
    QPushButton *m_openReport;
    QTimer *m_clock;

    QString m_planPath;
    std::optional<Plan> m_plan;
    QString m_planHash;
    bool m_planRefused = false;
    QList<AccessPoint> m_inRange;
    bool m_reading = false;
    bool m_monitorsKnown = false;
    bool m_running = false;
    bool m_held = false;
    bool m_canRetry = false;
    QString m_current;
    QElapsedTimer m_elapsed;
    std::optional<Commissioner::Setup> m_lastSetup;
    QString m_reportPath;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_closeQuestion;
    bool m_closeWhenEnded = false;
    bool m_closing = false;
};
