#include "historytable.h"

#include "checktableaccessible.h"
#include "historycontroller.h"
#include "historytablemodel.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QtMath>

#include <climits>
#include <functional>

namespace {

constexpr int checkColumnWidth = 52;
constexpr int bodyRowHeight = 44;
constexpr int headerHeight = 48;
// Rows looked at when the columns are fitted to their texts: a screen's worth, so a history
// of thousands of records reads and formats only the rows in sight.
constexpr int fitPrecision = 24;
// Room on each side of a cell's text; the style adds its own small text margin inside it.
constexpr int cellPadding = 12;
// The header text lines up with the cells: cellPadding and the style's small text margin
// (3), which the application's sheet gives the header sections as padding (15).

// Draws the cells: the model's background, a line under each row, the text with room on both
// sides, the check box centred in its column, and a brand-coloured frame on the current cell.
// The check box's place is worked out once, here, for both drawing and clicking.
class HistoryCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        painter->save();
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.canConvert<QColor>())
            painter->fillRect(option.rect, background.value<QColor>());
        painter->setPen(rowLine);
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        if (option.state & QStyle::State_HasFocus) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(Theme::brand, 2));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1.5, 1.5, -1.5, -2.5), 3, 3);
        }
        painter->restore();

        QStyleOptionViewItem cell = placed(option, index);
        cell.state &= ~QStyle::State_HasFocus;
        if (index.column() == HistoryTableModel::Check) {
            QStyledItemDelegate::paint(painter, cell, index);
            return;
        }
        paintText(painter, cell, index.data(Qt::DisplayRole).toString());
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        if (index.column() == HistoryTableModel::Check)
            return QStyledItemDelegate::sizeHint(option, index);
        // The size the style gives a cell of this text, with its text shaped once: the columns
        // are fitted to a screenful of rows whenever the history is loaded.
        QSize size = textSize(option, index.data(Qt::DisplayRole).toString());
        size.rwidth() += 2 * cellPadding;
        return size;
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override {
        return QStyledItemDelegate::editorEvent(event, model, placed(option, index), index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The background was drawn across the whole cell already, under the padding too.
        option->backgroundBrush = Qt::NoBrush;
    }

private:
    static inline const QColor rowLine{0xEE, 0xF2, 0xF5};

    // A text cell as the style draws one (its text margin, the text colour of the cell's
    // state, elided at the right when it does not fit, centred vertically), with the text
    // shaped once. Drawn through the style, a cell's text is shaped three times (for its
    // size, for eliding and for drawing): the most of a frame's time when the user drags the
    // scroll bar and every row in sight is new.
    static void paintText(QPainter *painter, const QStyleOptionViewItem &cell,
                          const QString &text) {
        if (text.isEmpty())
            return;
        const QWidget *widget = cell.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = cell.rect.adjusted(margin, 0, -margin, 0);
        if (textRect.width() <= 0)
            return;
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(cell.direction);
        textOption.setAlignment(QStyle::visualAlignment(cell.direction, cell.displayAlignment));

        QTextLayout layout(text, cell.font);
        layout.setTextOption(textOption);
        QTextLine line = layOut(layout, textRect.width());
        if (line.naturalTextWidth() > textRect.width()) {
            layout.setText(
                QFontMetrics(cell.font).elidedText(text, cell.textElideMode, textRect.width()));
            line = layOut(layout, textRect.width());
        }
        const QRect placedText =
            QStyle::alignedRect(cell.direction, cell.displayAlignment & Qt::AlignVertical_Mask,
                                QSize(textRect.width(), int(line.height())), textRect);

        QPalette::ColorGroup group =
            cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setPen(cell.palette.color(group, QPalette::Text));
        painter->setClipRect(cell.rect, Qt::IntersectClip);
        layout.draw(painter, placedText.topLeft());
        painter->restore();
    }

    // The room the style gives `text` in a cell: its width and height on one line, and the
    // style's text margin on each side.
    static QSize textSize(const QStyleOptionViewItem &option, const QString &text) {
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, widget) + 1;
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::ManualWrap);
        textOption.setTextDirection(option.direction);
        QTextLayout layout(text, option.font);
        layout.setTextOption(textOption);
        // As wide as a text layout goes: one line, however long the text.
        const QTextLine line = layOut(layout, qreal(INT_MAX / 256));
        return QSize(qCeil(line.naturalTextWidth()) + 2 * margin, qCeil(line.height()));
    }

    // One line of `layout`, `width` wide.
    static QTextLine layOut(QTextLayout &layout, qreal width) {
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        return line;
    }

    QStyleOptionViewItem placed(const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
        QStyleOptionViewItem cell(option);
        if (index.column() != HistoryTableModel::Check) {
            cell.rect.adjust(cellPadding, 0, -cellPadding, 0);
            return cell;
        }
        // Shift the cell so that the indicator the style places in it lands in the middle.
        QStyleOptionViewItem probe(option);
        initStyleOption(&probe, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect indicator =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &probe, widget);
        cell.rect.translate(option.rect.center().x() - indicator.center().x(), 0);
        return cell;
    }
};

// The header's select-all box. The style sheet draws checked and unchecked; a partial
// selection is drawn here as a filled box with a dash.
// A click (or the space bar) asks `onUserToggle` and leaves the state to the selection it
// shows; so does the accessibility interface's Toggle, which flips the state directly.
class SelectAllBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

    std::function<void()> onUserToggle;
    // Set while the box is made to show the selection.
    bool showing = false;

protected:
    void nextCheckState() override {
        if (onUserToggle)
            onUserToggle();
    }

    void paintEvent(QPaintEvent *event) override {
        if (checkState() != Qt::PartiallyChecked) {
            QCheckBox::paintEvent(event);
            return;
        }
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor fill = isEnabled() ? Theme::brand : Theme::disabled;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(box), 3, 3);
        painter.setPen(QPen(Theme::onBrand, 2.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF middle = QRectF(box).center();
        const qreal half = box.width() * 0.28;
        painter.drawLine(middle - QPointF(half, 0), middle + QPointF(half, 0));
        if (hasFocus()) {
            painter.setPen(QPen(Theme::tabSelected, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(box).adjusted(-1, -1, 1, 1), 4, 4);
        }
    }
};

} // namespace

HistoryTable::HistoryTable(HistoryController &controller, QWidget *parent)
    : QTableView(parent)
    , m_controller(controller)
    , m_model(new HistoryTableModel(controller, this))
    , m_selectAll(new SelectAllBox) {
    setObjectName(QStringLiteral("historyTable"));
    setAccessibleName(QStringLiteral("Configured devices"));
    setModel(m_model);
    setItemDelegate(new HistoryCellDelegate(this));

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
    m_selectAll->hide();
    if (parent)
        m_selectAll->setParent(parent);
    auto *box = static_cast<SelectAllBox *>(m_selectAll.data());
    box->onUserToggle = [this] {
        if (m_controller.isEverythingSelected())
            m_controller.unselectedAllDevice();
        else
            m_controller.selectedAllDevice();
        // The box shows the controller's selection, not the state a click cycles to.
        showSelectionState();
    };
    connect(m_selectAll, &QCheckBox::toggled, this, [box] {
        if (!box->showing && box->onUserToggle)
            box->onUserToggle();
    });

    connect(&controller, &HistoryController::selectionChanged, this,
            &HistoryTable::showSelectionState);
    // The last page fetched can make a selection of every row a selection of everything.
    connect(&controller, &HistoryController::devicesFetched, this,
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
    placeSelectAllBox();
}

HistoryTable::~HistoryTable() {
    delete m_selectAll;
}

bool HistoryTable::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        m_selectAll->setParent(parentWidget());
        placeSelectAllBox();
        break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
        placeSelectAllBox();
        break;
    default:
        break;
    }
    return QTableView::event(event);
}

// QTableView's own focus event numbers the cell as if the headers were children of the table,
// and would name another cell than the table's interface has there; the focus is on the current
// row's check box, as the interface gives it.
void HistoryTable::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
    CheckTableAccessible::tell(this, m_model->index(current.row(), HistoryTableModel::Check),
                               QAccessible::Focus);
    QAbstractItemView::currentChanged(current, previous);
}

void HistoryTable::placeSelectAllBox() {
    // The box lies over the header beside the table, not inside it: a screen reader then finds
    // it as the check box it is, where the table's own children are its cells.
    QHeaderView *header = horizontalHeader();
    const QSize size = m_selectAll->sizeHint();
    // The box's indicator, not the widget, goes in the middle of the column, above the rows'.
    QStyleOptionButton option;
    option.initFrom(m_selectAll);
    option.rect = QRect(QPoint(), size);
    const QRect indicator =
        m_selectAll->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, m_selectAll);
    const int x = header->sectionViewportPosition(HistoryTableModel::Check) +
                  header->sectionSize(HistoryTableModel::Check) / 2 - indicator.center().x();
    const QRect inHeader(QPoint(x, (header->height() - size.height()) / 2), size);
    // Scrolled sideways, the column leaves the header; so does its box.
    const QRect shownIndicator = indicator.translated(inHeader.topLeft());
    const bool inView = header->viewport()->rect().contains(shownIndicator);
    QWidget *holder = m_selectAll->parentWidget();
    if (!holder) {
        m_selectAll->hide();
        return;
    }
    m_selectAll->setGeometry(
        QRect(header->viewport()->mapTo(holder, inHeader.topLeft()), inHeader.size()));
    m_selectAll->setVisible(isVisible() && inView);
    m_selectAll->raise();
}

void HistoryTable::updateGeometries() {
    QTableView::updateGeometries();
    placeSelectAllBox();
}

void HistoryTable::showSelectionState() {
    Qt::CheckState state = Qt::Unchecked;
    if (m_controller.hasSelection())
        state = m_controller.isEverythingSelected() ? Qt::Checked : Qt::PartiallyChecked;
    auto *box = static_cast<SelectAllBox *>(m_selectAll.data());
    box->showing = true;
    m_selectAll->setCheckState(state);
    box->showing = false;
    m_selectAll->setEnabled(m_controller.deviceCount() > 0);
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
