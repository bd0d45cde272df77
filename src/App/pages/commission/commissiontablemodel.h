#pragma once

#include "commission/commissioner.h"
#include "db/commissioning.h"
#include "wifi/accesspoint.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Plan;

// The monitors of the commissioning screen in one table: the monitors in range (strongest
// first, with their signal and whether the history knows them) and the plan's rows, each with
// where it stands in the run. Without a plan, the first column holds a check box per monitor
// while the installer confirms which monitors are theirs; none is checked at first.
class CommissionTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Monitor, Signal, History, RowInPlan, State, ColumnCount };

    struct Entry {
        // The access point's name; for a plan row whose monitor is not known yet, empty.
        QString apName;
        // The plan's own spelling of its monitor; empty without a row.
        QString target;
        int planRow = 0;
        std::optional<int> strength;
        bool inHistory = false;
        bool confirmed = false;
        MonitorStep step = MonitorStep::Waiting;
        QString reason;

        // The name the table shows for it.
        QString name() const { return apName.isEmpty() ? target : apName; }
    };

    explicit CommissionTableModel(QObject *parent = nullptr);

    // Fills the table afresh: with a plan, one entry per row (those that name their monitor by
    // access point or MAC address next to it when it is in range) and then the monitors in range
    // that no row names; without one, the monitors in range, none confirmed.
    void setMonitors(const QList<AccessPoint> &inRange, const Plan *plan);
    // Whether the first column offers its check boxes (no plan, no run yet).
    void setConfirming(bool confirming);
    bool isConfirming() const { return m_confirming; }
    // The access points the installer confirmed.
    QStringList confirmedNames() const;
    // Every monitor that was waiting is waiting again, before a new start (failed ones too).
    void resetForStart();

    // Takes the step a monitor of the run reached; returns its row.
    int apply(const CommissionedMonitor &monitor);

    const QList<Entry> &entries() const { return m_entries; }
    // The step's word in the table ("done", "failed: why").
    static QString stateText(MonitorStep step, const QString &reason);
    int count(MonitorStep step) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // A monitor's step changed: its row.
    void stepChanged(int row);
    // A check box of the first column changed.
    void confirmationChanged();

private:
    int findRow(const CommissionedMonitor &monitor) const;
    QString cellText(const Entry &entry, int column) const;

    QList<Entry> m_entries;
    bool m_confirming = false;
};
