#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>

struct AppContext;

// The stack of screens in the window: the root view at the bottom, each opened route above it.
// A new screen slides in from the right while fading in; closing the top screen reveals the one
// beneath, unchanged.
class Navigator : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget *(AppContext &)>;

    Navigator(AppContext &context, QWidget *parent = nullptr);

    // The bottom of the stack; made anew by rebuild().
    void setRootFactory(Factory factory);
    void addRoute(const QString &route, Factory factory);
    bool hasRoute(const QString &route) const { return m_routes.contains(route); }

    // Opens a new screen for `route` above the current one. Unknown routes are ignored (and
    // reported on the console).
    QWidget *push(const QString &route);
    // Closes the top screen; the root view is never closed.
    void pop();
    // Closes the screen `screen` if it is on the stack (with everything above it).
    void close(QWidget *screen);

    // Throws away every screen and builds the root view again, with the same routes open above
    // it as new screens (after a language change, so that everything speaks the new language).
    void rebuild();

    QWidget *top() const;
    QWidget *root() const { return m_stack.isEmpty() ? nullptr : m_stack.first().screen; }
    QStringList routes() const; // the open routes, bottom first (without the root)

    std::chrono::milliseconds transition() const { return m_transition; }
    void setTransition(std::chrono::milliseconds duration) { m_transition = duration; }

Q_SIGNALS:
    void topChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QString route;
        QPointer<QWidget> screen;
    };

    QWidget *make(const Factory &factory);
    void present(QWidget *screen, bool animate);
    void raiseTop();

    AppContext &m_context;
    Factory m_rootFactory;
    QHash<QString, Factory> m_routes;
    QList<Entry> m_stack;
    std::chrono::milliseconds m_transition{10};
};
