#pragma once

#include "widgets/icons.h"

#include <QList>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

// The tab bar of the main screen: a navy band across the width with one tab per page, each an
// icon above its label, white, and green with a green underline while selected. Tab and
// keyboard reaches the selected tab as one stop in the Tab order; the arrow keys move the
// selection. Assistive technology sees a page-tab list whose page tabs carry the selected
// state of the page shown.
class IndexTabBar : public QWidget {
    Q_OBJECT
public:
    explicit IndexTabBar(QWidget *parent = nullptr);

    // Returns the new tab's index. The first tab added is selected.
    int addTab(AppIcon icon, const QString &label);
    int count() const { return int(m_tabs.size()); }
    QToolButton *tab(int index) const { return m_tabs.value(index); }

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);

Q_SIGNALS:
    void currentChanged(int index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_layout;
    QButtonGroup *m_group;
    QList<QToolButton *> m_tabs;
    int m_current = -1;
};
