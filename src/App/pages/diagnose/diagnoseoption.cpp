/*
 * Makes a button whose face is two word-wrapped labels, a title over a description, inside a
 * rounded box it paints itself. Its size hints come from the labels' layout, the whole rectangle
 * is clickable, and Return or Enter click it as Space does through QAbstractButton. The fill
 * follows the button's state: darker while pressed, lighter while hovered or focused, white
 * otherwise, with a thicker brand-coloured border while it has focus.
 */
#include "diagnoseoption.h"

#include "widgets/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

DiagnoseOption::DiagnoseOption(const QString &title, const QString &description, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(new QLabel(title))
    , m_description(new QLabel(description)) {
    setObjectName(QStringLiteral("diagnoseOption"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A screen reader reads the title as the button's name and the description after it.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(description);

    for (QLabel *label : {m_title, m_description}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Mouse events pass through the labels to the button, so a press on the text still clicks
        // it.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_title->setObjectName(QStringLiteral("optionTitle"));
    Theme::setTextLook(m_title, Theme::text, 22, QFont::Medium);
    m_description->setObjectName(QStringLiteral("optionDescription"));
    Theme::setTextLook(m_description, Theme::secondaryText, Theme::bodyTextSize);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
}

QString DiagnoseOption::title() const {
    return m_title->text();
}

QString DiagnoseOption::description() const {
    return m_description->text();
}

QSize DiagnoseOption::sizeHint() const {
    // Taken from the layout of the two labels, so a longer description makes the box taller.
    return layout()->sizeHint();
}

QSize DiagnoseOption::minimumSizeHint() const {
    return layout()->minimumSize();
}

bool DiagnoseOption::hitButton(const QPoint &pos) const {
    // The whole rectangle counts, margins around the labels included.
    return rect().contains(pos);
}

void DiagnoseOption::keyPressEvent(QKeyEvent *event) {
    // Return and Enter are handled here; every other key, Space included, goes on to
    // QAbstractButton.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DiagnoseOption::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::white;
    // Pressed takes precedence over hover and focus.
    if (isDown())
        fill = QColor(0xE4, 0xEA, 0xEE);
    else if (underMouse() || hasFocus())
        fill = QColor(0xEE, 0xF2, 0xF5);
    painter.setBrush(fill);
    painter.setPen(QPen(hasFocus() ? Theme::brand : Theme::outline, hasFocus() ? 2 : 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}
