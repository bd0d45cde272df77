#include "historytable.h"

#include "historycontroller.h"
#include "historytablemodel.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace {

constexpr int checkColumnWidth = 52;
constexpr int bodyRowHeight = 44;
constexpr int headerHeight = 48;
// Rows looked at when the columns are fitted to their texts: the first screens' worth, so a
// history of thousands of records does not measure every one.
constexpr int fitPrecision = 200;

QString tableStyle() {
    return QStringLiteral(R"(
QTableView {
    background: white; color: %1; border: 1px solid #DDE3E7; border-radius: 4px;
    gridline-color: #EEF2F5; outline: none;
}
QTableView::item { padding: 0 12px; border: none; border-bottom: 1px solid #EEF2F5; }
QTableView::item:focus { border: 2px solid %2; }
QHeaderView { background: white; border: none; }
QHeaderView::section {
    background: white; color: %3; border: none; border-bottom: 1px solid #DDE3E7;
    padding: 0 12px; font-weight: 500;
}
QTableView::indicator {
    width: 14px; height: 14px; border: 2px solid %3; border-radius: 3px; background: white;
}
QTableView::indicator:hover { border-color: %2; }
QTableView::indicator:checked {
    background: %2; border-color: %2; image: url(:/icons/check.svg);
}
)")
        .arg(Theme::css(Theme::text), Theme::css(Theme::brand), Theme::css(Theme::secondaryText));
}

} // namespace

HistoryTable::HistoryTable(HistoryController &controller, QWidget *parent)
    : QTableView(parent)
    , m_controller(controller)
    , m_model(new HistoryTableModel(controller, this))
    , m_selectAll(new QCheckBox(horizontalHeader()->viewport())) {
    setObjectName(QStringLiteral("historyTable"));
    setAccessibleName(QStringLiteral("Configured devices"));
    setStyleSheet(tableStyle());
    setModel(m_model);

    // The check boxes are the selection; the view's own selection would be a second one.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setCornerButtonEnabled(false);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(bodyRowHeight);

    QHeaderView *header = horizontalHeader();
    header->setFixedHeight(headerHeight);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(true);
    header->setResizeContentsPrecision(fitPrecision);
    header->setMinimumSectionSize(checkColumnWidth);

    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    m_selectAll->setAccessibleName(QStringLiteral("Select all"));
    m_selectAll->setToolTip(QStringLiteral("Select all"));
    m_selectAll->setTristate(true);
    connect(m_selectAll, &QCheckBox::clicked, this, [this] {
        const auto &devices = m_controller.devices();
        const bool allSelected =
            devices && !devices->isEmpty() && m_controller.selected().size() == devices->size();
        if (allSelected)
            m_controller.unselectedAllDevice();
        else
            m_controller.selectedAllDevice();
        // The box shows the controller's selection, not the state a click cycles to.
        showSelectionState();
    });

    connect(&controller, &HistoryController::selectionChanged, this,
            &HistoryTable::showSelectionState);
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryTable::fitColumns);
    connect(header, &QHeaderView::sectionResized, this, &HistoryTable::placeSelectAllBox);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &HistoryTable::placeSelectAllBox);

    fitColumns();
    showSelectionState();
}

void HistoryTable::fitColumns() {
    QHeaderView *header = horizontalHeader();
    resizeColumnsToContents();
    header->setSectionResizeMode(HistoryTableModel::Check, QHeaderView::Fixed);
    header->resizeSection(HistoryTableModel::Check, checkColumnWidth);
    // Texts get some air beyond their measured width.
    for (int column = HistoryTableModel::Project; column < HistoryTableModel::ColumnCount; ++column)
        header->resizeSection(column, header->sectionSize(column) + 16);
    placeSelectAllBox();
}

void HistoryTable::placeSelectAllBox() {
    QHeaderView *header = horizontalHeader();
    const QSize size = m_selectAll->sizeHint();
    const int x = header->sectionViewportPosition(HistoryTableModel::Check) +
                  (header->sectionSize(HistoryTableModel::Check) - size.width()) / 2;
    m_selectAll->setGeometry(x, (header->height() - size.height()) / 2, size.width(),
                             size.height());
}

void HistoryTable::updateGeometries() {
    QTableView::updateGeometries();
    placeSelectAllBox();
}

void HistoryTable::showSelectionState() {
    const auto &devices = m_controller.devices();
    const qsizetype total = devices ? devices->size() : 0;
    const qsizetype selected = m_controller.selected().size();
    Qt::CheckState state = Qt::Unchecked;
    if (selected > 0)
        state = selected >= total ? Qt::Checked : Qt::PartiallyChecked;
    m_selectAll->setCheckState(state);
    m_selectAll->setEnabled(total > 0);
}

void HistoryTable::toggleRow(int row) {
    const QModelIndex check = m_model->index(row, HistoryTableModel::Check);
    const bool checked = check.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_model->setData(check, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void HistoryTable::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
        currentIndex().isValid()) {
        toggleRow(currentIndex().row());
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_controller.selectedAllDevice();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}
