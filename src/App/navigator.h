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
    // Without `withRoot` the bottom of the stack stays empty until buildRoot().
    void rebuild(bool withRoot = true);
    // Builds the root view beneath the screens open, unless it is there (the start shows the
    // agreement first and builds the root beneath once the first frame is out). Closing the
    // last screen above a root not yet built builds it at once.
    void buildRoot();

    // Runs `work` once this view has shown its first frame (after the first paint of it or of
    // any screen in it, when that frame is complete), or at once when it has. Dropped when
    // `receiver` is gone by then. The start defers to it everything the first screen does not
    // need.
    void afterFirstFrame(QObject *receiver, std::function<void()> work);
    bool hasShownFirstFrame() const { return m_frameShown; }

    QWidget *top() const;
    QWidget *root() const { return m_stack.isEmpty() ? nullptr : m_stack.first().screen; }
    QStringList routes() const; // the open routes, bottom first (without the root)

    std::chrono::milliseconds transition() const { return m_transition; }
    void setTransition(std::chrono::milliseconds duration) { m_transition = duration; }

Q_SIGNALS:
    void topChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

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
    bool m_framePainted = false;
    bool m_frameShown = false;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_afterFirstFrame;
};
