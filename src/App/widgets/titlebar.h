#pragma once

#include "icons.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The navy bar at the top of every screen: an optional leading control (the drawer button, a
// back button), the screen's title, and optional trailing controls on the right.
class TitleBar : public QWidget {
    Q_OBJECT

public:
    explicit TitleBar(const QString &title = {}, QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

    // Takes ownership; replaces (and deletes) the previous leading control.
    void setLeading(QWidget *widget);
    QWidget *leading() const { return m_leading; }

    // Takes ownership; each new control goes to the right of the previous ones.
    void addTrailing(QWidget *widget);

    // A round, flat button with a white icon, as the bar's controls are drawn. The name is its
    // tooltip and accessible name, since the button shows no text.
    static QToolButton *iconButton(AppIcon icon, const QString &name, QWidget *parent = nullptr);
    // Gives an existing button that look, name and tooltip.
    static void setUpIconButton(QToolButton *button, AppIcon icon, const QString &name);

private:
    QHBoxLayout *m_layout;
    QLabel *m_title;
    QWidget *m_leading = nullptr;
};
