/*
 * Builds the navy bar at the top of a screen from one horizontal layout: an optional leading
 * control at index 0, the title label stretched to take the spare width, then trailing controls
 * appended after it. The layout's left margin switches between 16 and 4 pixels as a leading
 * control comes and goes. The static helpers give a bar button a 24-pixel icon in the on-brand
 * colour on a fixed 40-pixel square.
 */
#include "titlebar.h"

#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

TitleBar::TitleBar(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_title(new QLabel(title, this)) {
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(Theme::titleBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // ToolStyle matches this object name to give the title its on-brand colour and title text
    // size.
    m_title->setObjectName(QStringLiteral("titleBarTitle"));
    // Plain text, so a title is always shown literally and never taken as rich text.
    m_title->setTextFormat(Qt::PlainText);

    // Without a leading control the title starts where it would after one, as in every bar.
    m_layout->setContentsMargins(16, 0, 8, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(m_title, 1);
}

QString TitleBar::title() const {
    return m_title->text();
}

void TitleBar::setTitle(const QString &title) {
    m_title->setText(title);
}

void TitleBar::setLeading(QWidget *widget) {
    // Deleting the old control also takes it out of the layout; deleting a null pointer does
    // nothing.
    delete m_leading;
    m_leading = widget;
    if (widget) {
        m_layout->insertWidget(0, widget);
        m_layout->setContentsMargins(4, 0, 8, 0);
    } else {
        m_layout->setContentsMargins(16, 0, 8, 0);
    }
}

void TitleBar::addTrailing(QWidget *widget) {
    m_layout->addWidget(widget);
}

QToolButton *TitleBar::iconButton(AppIcon icon, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    setUpIconButton(button, icon, name);
    return button;
}

void TitleBar::setUpIconButton(QToolButton *button, AppIcon icon, const QString &name) {
    button->setIcon(appIcon(icon, Theme::onBrand));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(40, 40);
}
