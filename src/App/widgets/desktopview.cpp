/*
 * Centres page content by wrapping it in a padded area widget, which is the only item of a private
 * layout. That layout clamps the item's width to Theme::maxContentWidth and splits the spare width
 * evenly on both sides, while the item keeps the full height. Height-for-width queries are
 * answered at the clamped width, so wrapped content is measured as it will be laid out.
 */
#include "desktopview.h"

#include "theme.h"

#include <QVBoxLayout>
#include <QWidgetItem>

namespace {

// Holds one widget at most maxContentWidth wide and centred in whatever width it is given.
// A box layout cannot do this: an aligned item only ever gets its size hint's width.
class CentredLayout : public QLayout {
public:
    explicit CentredLayout(QWidget *parent)
        : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
    }
    ~CentredLayout() override { delete m_item; }

    void addItem(QLayoutItem *item) override {
        // A second item deletes and replaces the first, so the layout never holds more than one.
        delete m_item;
        m_item = item;
    }
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override {
        if (index != 0)
            return nullptr;
        // Hands the item back to the caller and leaves the layout empty.
        return std::exchange(m_item, nullptr);
    }

    QSize sizeHint() const override { return m_item ? m_item->sizeHint() : QSize(); }
    QSize minimumSize() const override { return m_item ? m_item->minimumSize() : QSize(); }
    // Unbounded, so the view grows with its window even though the item inside stays clamped.
    QSize maximumSize() const override { return QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    bool hasHeightForWidth() const override { return m_item && m_item->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        return m_item ? m_item->heightForWidth(qMin(width, Theme::maxContentWidth)) : -1;
    }

    void setGeometry(const QRect &rect) override {
        QLayout::setGeometry(rect);
        if (!m_item)
            return;
        const int width = qMin(rect.width(), Theme::maxContentWidth);
        // Example: with a 1024 cap in 1400 pixels, the item starts 188 pixels in; integer division
        // puts an odd spare pixel on the right.
        m_item->setGeometry(
            QRect(rect.x() + (rect.width() - width) / 2, rect.y(), width, rect.height()));
    }

private:
    QLayoutItem *m_item = nullptr;
};

} // namespace

DesktopView::DesktopView(QWidget *content, int padding, QWidget *parent)
    : QWidget(parent)
    , m_area(new QWidget(this))
    , m_content(content) {
    auto *areaLayout = new QVBoxLayout(m_area);
    areaLayout->setContentsMargins(padding, padding, padding, padding);
    areaLayout->addWidget(content);

    auto *layout = new CentredLayout(this);
    layout->addWidget(m_area);
}
