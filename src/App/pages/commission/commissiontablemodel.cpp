/*
 * Keeps one Entry per table row and serves it to Qt views as five columns. setMonitors rebuilds
 * the list from the access points in range and an optional plan, setConfirming turns the first
 * column's check boxes on and off, and setData stores the installer's choice in Entry::confirmed,
 * which confirmedNames reads back. During a run, apply matches each CommissionedMonitor to its row
 * (by plan row, then by access point name), adds or merges rows as needed, and signals stepChanged
 * when the step or reason moves. resetForStart sends interrupted rows back to Waiting before the
 * next start.
 */
#include "commissiontablemodel.h"

#include "base/foreigntext.h"
#include "base/messages.h"
#include "commission/plan.h"

#include <algorithm>

CommissionTableModel::CommissionTableModel(QObject *parent)
    : QAbstractTableModel(parent) {}

void CommissionTableModel::setMonitors(const QList<AccessPoint> &inRange, const Plan *plan) {
    beginResetModel();
    m_entries.clear();
    // A working copy: each access point a plan row claims is erased from it, so the loop at the
    // end lists only the unclaimed ones, and none twice.
    QList<AccessPoint> rest = inRange;
    const auto fromAccessPoint = [](Entry &entry, const AccessPoint &ap) {
        entry.apName = ap.ssid;
        entry.strength = ap.strength;
        entry.inHistory = ap.inHistory();
    };
    // Plan rows come first, in plan order, and are confirmed from the start; a row matched to no
    // access point keeps an empty apName and shows its target instead.
    if (plan) {
        for (const PlanRow &row : plan->rows) {
            Entry entry;
            entry.target = row.target.shown();
            entry.planRow = row.row;
            entry.confirmed = true;
            if (row.target.kind == PlanTarget::Kind::ApName ||
                row.target.kind == PlanTarget::Kind::Mac) {
                // Only the first access point the row's target matches is taken; rows naming their
                // monitor another way stay without signal or history until apply learns their
                // access point.
                const auto found =
                    std::find_if(rest.begin(), rest.end(), [&row](const AccessPoint &ap) {
                        return row.target.matchesApName(ap.ssid);
                    });
                if (found != rest.end()) {
                    fromAccessPoint(entry, *found);
                    rest.erase(found);
                }
            }
            m_entries.append(entry);
        }
    }
    for (const AccessPoint &ap : std::as_const(rest)) {
        Entry entry;
        fromAccessPoint(entry, ap);
        // With a plan, the plan decides; without one, the installer does.
        entry.confirmed = plan != nullptr;
        m_entries.append(entry);
    }
    endResetModel();
    // Sent after the reset because the set of confirmed names has just been rebuilt.
    Q_EMIT confirmationChanged();
}

void CommissionTableModel::setConfirming(bool confirming) {
    // Repeated calls with the same value send nothing.
    if (m_confirming == confirming)
        return;
    m_confirming = confirming;
    // Only the first column changes, from row 0 to the last; on an empty list there is no range
    // and no signal is sent.
    if (!m_entries.isEmpty())
        Q_EMIT dataChanged(index(0, Monitor), index(rowCount() - 1, Monitor));
}

// Rows without an access point name, such as plan rows not matched yet, give nothing even when
// confirmed.
QStringList CommissionTableModel::confirmedNames() const {
    QStringList names;
    for (const Entry &entry : m_entries) {
        if (entry.confirmed && !entry.apName.isEmpty())
            names << entry.apName;
    }
    return names;
}

void CommissionTableModel::resetForStart() {
    for (int row = 0; row < m_entries.size(); ++row) {
        Entry &entry = m_entries[row];
        // Rows in any other step, e.g. Failed, Skipped or one left mid-run, are reset and
        // signalled one by one.
        if (entry.step == MonitorStep::Waiting || entry.step == MonitorStep::Done)
            continue;
        // Failed and skipped ones come back as the run reaches them; the ones done stay done.
        entry.step = MonitorStep::Waiting;
        entry.reason.clear();
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
        Q_EMIT stepChanged(row);
    }
}

// A positive plan row wins: the row with the same plan number is taken even when the names differ.
// Otherwise the first row whose non-empty name equals the monitor's, ignoring case, is taken; -1
// when none does.
int CommissionTableModel::findRow(const CommissionedMonitor &monitor) const {
    if (monitor.planRow > 0) {
        for (int row = 0; row < m_entries.size(); ++row) {
            if (m_entries[row].planRow == monitor.planRow)
                return row;
        }
    }
    for (int row = 0; row < m_entries.size(); ++row) {
        if (!m_entries[row].apName.isEmpty() &&
            m_entries[row].apName.compare(monitor.apName, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

int CommissionTableModel::apply(const CommissionedMonitor &monitor) {
    int row = findRow(monitor);
    // A monitor found in no row gets a new confirmed row at the end, inserted between the begin
    // and end calls so views add the row.
    if (row < 0) {
        row = int(m_entries.size());
        beginInsertRows({}, row, row);
        Entry entry;
        entry.apName = monitor.apName;
        entry.planRow = monitor.planRow;
        entry.confirmed = true;
        m_entries.append(entry);
        endInsertRows();
    }
    Entry &entry = m_entries[row];
    // A row that names its monitor by serial or as "next" learns its access point in the run:
    // the entry the monitor had on its own is folded into the row's.
    if (monitor.planRow > 0 && entry.apName.compare(monitor.apName, Qt::CaseInsensitive) != 0 &&
        monitor.apName.startsWith(QLatin1String(kMonitorApPrefix))) {
        // Only an entry with no plan row and the same name counts; its signal and history move to
        // the plan row before it is removed. If it stood above, the plan row moves up by one: row
        // 4 with the merged entry at 1 becomes row 3.
        for (int other = 0; other < m_entries.size(); ++other) {
            const Entry &alone = m_entries[other];
            if (other == row || alone.planRow != 0 ||
                alone.apName.compare(monitor.apName, Qt::CaseInsensitive) != 0)
                continue;
            entry.strength = alone.strength;
            entry.inHistory = alone.inHistory;
            beginRemoveRows({}, other, other);
            m_entries.removeAt(other);
            endRemoveRows();
            if (other < row)
                --row;
            break;
        }
        // Looked up by index again because removing an element from the QList shifts the ones
        // after it, so the reference taken earlier may no longer point at this row.
        m_entries[row].apName = monitor.apName;
    }
    Entry &changed = m_entries[row];
    // Views are refreshed on every call, but stepChanged goes out only when step or reason differ,
    // so repeating the same report signals nothing new.
    const bool stepMoved = changed.step != monitor.step || changed.reason != monitor.reason;
    changed.step = monitor.step;
    changed.reason = monitor.reason;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
    if (stepMoved)
        Q_EMIT stepChanged(row);
    return row;
}

QString CommissionTableModel::stateText(MonitorStep step, const QString &reason) {
    const QString word = msg(QStringLiteral("/tool/commission/step/") + monitorStepName(step));
    // The reason is added only to Failed and Skipped steps and only when there is one; any other
    // step shows just its word.
    if (reason.isEmpty() || (step != MonitorStep::Failed && step != MonitorStep::Skipped))
        return word;
    return msg(QStringLiteral("/tool/commission/step/with_reason"),
               {{QStringLiteral("step"), word}, {QStringLiteral("reason"), reason}});
}

int CommissionTableModel::count(MonitorStep step) const {
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(),
                             [step](const Entry &entry) { return entry.step == step; }));
}

int CommissionTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

int CommissionTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Columns outside the enum give an empty string.
QString CommissionTableModel::cellText(const Entry &entry, int column) const {
    switch (column) {
    case Monitor:
        return escapeForeign(entry.name());
    case Signal:
        // Tests whether a strength is known, not its value: a strength of 0 still shows as a
        // percentage, while an access point with none leaves the cell empty.
        return entry.strength ? msg(QStringLiteral("/tool/commission/signal_percent"),
                                    {{QStringLiteral("percent"), QString::number(*entry.strength)}})
                              : QString();
    case History:
        return entry.inHistory ? msg(QStringLiteral("/tool/commission/in_history")) : QString();
    case RowInPlan:
        return entry.planRow > 0 ? QString::number(entry.planRow) : QString();
    case State:
        return stateText(entry.step, escapeForeign(entry.reason));
    default:
        return {};
    }
}

QVariant CommissionTableModel::data(const QModelIndex &index, int role) const {
    // An invalid or out-of-range index gives an empty QVariant for every role.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries[index.row()];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(entry, column);
    case Qt::AccessibleTextRole: {
        // Each cell read on its own still says whose it is.
        const QString text = cellText(entry, column);
        // While it is a check box, the monitor's cell says what checking it does.
        if (column == Monitor && (flags(index) & Qt::ItemIsUserCheckable))
            return msg(QStringLiteral("/tool/commission/confirm_monitor"),
                       {{QStringLiteral("monitor"), text}});
        if (column == Monitor)
            return text;
        // Other cells name the monitor and the column header along with the text, e.g. the
        // monitor's name, the Signal header and its percentage; an empty cell is read as a message
        // of its own rather than as nothing.
        const QString shown =
            text.isEmpty() ? msg(QStringLiteral("/tool/commission/cell_empty")) : text;
        return msg(QStringLiteral("/tool/commission/cell_name"),
                   {{QStringLiteral("monitor"), escapeForeign(entry.name())},
                    {QStringLiteral("column"),
                     headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()},
                    {QStringLiteral("text"), shown}});
    }
    case Qt::CheckStateRole:
        // While not confirming, the Monitor column gives no check state, so views draw no check
        // box there.
        if (column == Monitor && m_confirming)
            return entry.confirmed ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (column == Signal || column == RowInPlan)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant CommissionTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    // Row headers and other roles go to the base class; the tool tip is the same text as the
    // header.
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    // Indexed by section, so the order follows the Column enum and a new column needs its key here
    // at the same place.
    static const char *const keys[] = {"monitor", "signal", "history", "plan_row", "state"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return msg(QStringLiteral("/tool/commission/column/") + QLatin1String(keys[section]));
}

Qt::ItemFlags CommissionTableModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Rows without an access point name cannot be checked, since only names reach confirmedNames.
    if (index.isValid() && index.column() == Monitor && m_confirming &&
        !m_entries[index.row()].apName.isEmpty())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

bool CommissionTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    // Refuses any index or role the user cannot check, which also keeps check changes out while
    // not confirming.
    if (!index.isValid() || role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    Entry &entry = m_entries[index.row()];
    // Any value other than Qt::Checked, such as Qt::PartiallyChecked, counts as not confirmed.
    const bool confirmed = value.toInt() == Qt::Checked;
    // Setting the state it already has succeeds without sending any signal.
    if (entry.confirmed == confirmed)
        return true;
    entry.confirmed = confirmed;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT confirmationChanged();
    return true;
}
