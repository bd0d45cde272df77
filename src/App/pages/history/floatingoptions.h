#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

// The history screen's action menu, floating over the lower right corner of its parent: a
// round button with the menu icon that opens and closes the menu, and, while it is open, the
// action buttons stacked above it in the order given. A button closes the menu and runs its
// action. Escape closes an open menu and returns the focus to the round button.
class FloatingOptions : public QWidget {
    Q_OBJECT

public:
    struct Action {
        QString text;
        std::function<void()> run;
        // Drawn in red: the action removes something.
        bool destructive = false;
    };

    // Places itself in `parent`'s lower right corner and follows its size.
    FloatingOptions(const QList<Action> &actions, QWidget *parent);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    QToolButton *menuButton() const { return m_menuButton; }
    QList<QPushButton *> actionButtons() const { return m_actionButtons; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QToolButton *m_menuButton;
    QList<QPushButton *> m_actionButtons;
    bool m_open = false;
};
