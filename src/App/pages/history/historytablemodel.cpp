/*
 * Shows the records held by HistoryController as a flat table. The row count, the records and the
 * selection all live in the controller; the model's only state of its own is the date formatter.
 * Controller signals become model notifications: devicesChanged resets the model,
 * devicesAboutToBeFetched and devicesFetched wrap an insert, and selectionChanged repaints the
 * check state and background of every row. Ticking the Check column calls back into the controller
 * to select or unselect the record.
 */
#include "historytablemodel.h"

#include "historycontroller.h"

#include <QColor>

namespace {

// A light tint of the brand colour behind selected rows.
const QColor selectedRowBackground(0xE3, 0xEA, 0xF0);

} // namespace

// The date formatter is built once from the controller's pattern and reused for every Update cell.
HistoryTableModel::HistoryTableModel(HistoryController &controller, QObject *parent)
    : QAbstractTableModel(parent)
    , m_controller(controller)
    , m_date(QLatin1String(HistoryController::datePattern)) {
    connect(&controller, &HistoryController::devicesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // beginInsertRows leaves the model mid-insert until the matching devicesFetched arrives.
    connect(&controller, &HistoryController::devicesAboutToBeFetched, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(&controller, &HistoryController::devicesFetched, this, [this] { endInsertRows(); });
    // The whole table is repainted because the signal does not say which rows changed. With 40
    // rows, for example, the range runs from (0,0) to (39,8). An empty table is skipped because
    // index(-1, …) would be invalid.
    connect(&controller, &HistoryController::selectionChanged, this, [this] {
        const int rows = rowCount();
        if (rows > 0) {
            Q_EMIT dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1),
                               {Qt::CheckStateRole, Qt::BackgroundRole});
        }
    });
}

// The table is flat, so any valid parent has no rows.
int HistoryTableModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid())
        return 0;
    return int(m_controller.deviceCount());
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

// Invalid indexes and indexes with a valid parent are rejected. Roles other than the four below
// return early, before the record is read.
QVariant HistoryTableModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::CheckStateRole:
    case Qt::AccessibleTextRole:
    case Qt::BackgroundRole:
        break;
    default:
        return {};
    }
    // Only the roles above need the record, which is read the first time it is shown.
    const DeviceRecord &record = m_controller.device(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (Column(index.column())) {
        case Project:
            return record.project;
        case Name:
            return record.name;
        case Update:
            // Update is the one column whose text is formatted; it goes through the pattern given
            // at construction.
            return m_date.format(record.updated_at);
        case Udid:
            return record.udid;
        case Model:
            return record.model;
        case Sn:
            return record.sn;
        case Wifi:
            // A missing MAC address shows as an empty cell.
            return record.wifi_mac.value_or(QString());
        case Ethernet:
            return record.ethernet_mac.value_or(QString());
        case Check:
        case ColumnCount:
            break;
        }
        return {};
    // Only the Check column carries a check state. The state comes from the controller, looked up
    // by the record's udid.
    case Qt::CheckStateRole:
        if (index.column() == Check)
            return m_controller.isDeviceSelected(record.udid) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::AccessibleTextRole:
        // The check box alone has no text to read out; name the row it selects.
        if (index.column() == Check)
            return QStringLiteral("Select %1")
                .arg(record.name.isEmpty() ? record.udid : record.name);
        return {};
    // The tint is returned for every column of a selected row, so the whole row is shaded.
    case Qt::BackgroundRole:
        if (m_controller.isDeviceSelected(record.udid))
            return selectedRowBackground;
        return {};
    default:
        return {};
    }
}

// The Check column's header shows an empty title but is read out as "Selected". Every other role
// and the vertical header give nothing.
QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The check boxes' column has no visible title; a screen reader names it.
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole && section == Check)
        return QStringLiteral("Selected");
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case Check:
        return QString();
    case Project:
        return QStringLiteral("Project");
    case Name:
        return QStringLiteral("Name");
    case Update:
        return QStringLiteral("Update");
    case Udid:
        return QStringLiteral("Udid");
    case Model:
        return QStringLiteral("Model");
    case Sn:
        return QStringLiteral("SN");
    case Wifi:
        return QStringLiteral("Wifi");
    case Ethernet:
        return QStringLiteral("Ethernet");
    case ColumnCount:
        break;
    }
    return {};
}

// All cells can be selected, but only the Check column can be ticked, and no cell is editable.
Qt::ItemFlags HistoryTableModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == Check)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Checked selects the record by udid and name. Any other value, PartiallyChecked included,
// unselects it. The result is true without any check that the controller accepted the change.
bool HistoryTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::CheckStateRole || index.column() != Check ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const DeviceRecord &record = m_controller.device(index.row());
    if (value.toInt() == Qt::Checked)
        m_controller.selectedDevice(record.udid, record.name);
    else
        m_controller.unselectedDevice(record.udid);
    return true;
}

// Paging happens only at the root. When to fetch and how many rows come is left to the controller.
bool HistoryTableModel::canFetchMore(const QModelIndex &parent) const {
    return !parent.isValid() && m_controller.canFetchMore();
}

void HistoryTableModel::fetchMore(const QModelIndex &parent) {
    if (!parent.isValid())
        m_controller.fetchMore();
}
