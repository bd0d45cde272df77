#pragma once

#include "base/dateformat.h"

#include <QAbstractTableModel>

class HistoryController;

// The history table over a HistoryController: a check-box column that shows and changes
// whether a row is selected, then the record's eight columns with fixed English headers.
// Texts are made when the view asks for them, and rows are fetched from the store a page at a
// time as the view scrolls towards them (canFetchMore/fetchMore), so a long history costs only
// the rows the user has reached.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        Check,
        Project,
        Name,
        Update,
        Udid,
        Model,
        Sn,
        Wifi,
        Ethernet,
        ColumnCount,
    };

    explicit HistoryTableModel(HistoryController &controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Checking or unchecking the check-box column selects or unselects the row's record.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    HistoryController &m_controller;
    DatePattern m_date;
};
