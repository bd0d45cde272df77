#include "navigator.h"

#include "appcontext.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QTimer>

#include <cstdio>
#include <utility>

Navigator::Navigator(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context) {
    setObjectName(QStringLiteral("navigator"));
}

void Navigator::setRootFactory(Factory factory) {
    m_rootFactory = std::move(factory);
}

void Navigator::addRoute(const QString &route, Factory factory) {
    m_routes.insert(route, std::move(factory));
}

QWidget *Navigator::make(const Factory &factory) {
    QWidget *screen = factory(m_context);
    screen->setParent(this);
    screen->setGeometry(rect());
    return screen;
}

QWidget *Navigator::push(const QString &route) {
    const auto it = m_routes.constFind(route);
    if (it == m_routes.constEnd()) {
        std::fprintf(stderr, "no screen for route %s\n", qPrintable(route));
        return nullptr;
    }
    QWidget *screen = make(*it);
    m_stack.append({route, screen});
    present(screen, true);
    Q_EMIT topChanged();
    return screen;
}

void Navigator::pop() {
    if (m_stack.size() <= 1)
        return;
    const Entry entry = m_stack.takeLast();
    if (entry.screen)
        entry.screen->deleteLater();
    // Never an empty window: the root is built now if it was still to come.
    if (m_stack.size() == 1 && !m_stack.first().screen && m_rootFactory) {
        buildRoot();
        return;
    }
    raiseTop();
    Q_EMIT topChanged();
}

void Navigator::close(QWidget *screen) {
    for (qsizetype i = m_stack.size() - 1; i >= 1; --i) {
        if (m_stack[i].screen == screen) {
            while (m_stack.size() > i)
                pop();
            return;
        }
    }
}

void Navigator::rebuild(bool withRoot) {
    const QStringList open = routes();
    for (const Entry &entry : std::as_const(m_stack))
        if (entry.screen)
            entry.screen->deleteLater();
    m_stack.clear();
    if (m_rootFactory && withRoot) {
        QWidget *root = make(m_rootFactory);
        m_stack.append({QString(), root});
        present(root, false);
    } else if (m_rootFactory) {
        m_stack.append({QString(), nullptr});
    }
    for (const QString &route : open) {
        QWidget *screen = make(m_routes.value(route));
        m_stack.append({route, screen});
        present(screen, false);
    }
    Q_EMIT topChanged();
}

void Navigator::buildRoot() {
    if (!m_rootFactory || (!m_stack.isEmpty() && m_stack.first().screen))
        return;
    QWidget *root = make(m_rootFactory);
    if (m_stack.isEmpty())
        m_stack.append({QString(), root});
    else
        m_stack.first().screen = root;
    // Beneath the screens open: hidden unless it is the top.
    root->lower();
    raiseTop();
    Q_EMIT topChanged();
}

void Navigator::afterFirstFrame(QObject *receiver, std::function<void()> work) {
    if (m_frameShown) {
        work();
        return;
    }
    if (m_afterFirstFrame.isEmpty() && !m_framePainted)
        qApp->installEventFilter(this);
    m_afterFirstFrame.append({receiver, std::move(work)});
}

bool Navigator::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Paint && !m_framePainted && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget == this || isAncestorOf(widget)) {
            m_framePainted = true;
            qApp->removeEventFilter(this);
            // The rest of the frame is painted and flushed within the same event; the work
            // runs after it.
            QTimer::singleShot(0, this, [this] {
                m_frameShown = true;
                const auto pending = std::exchange(m_afterFirstFrame, {});
                for (const auto &[receiver, work] : pending)
                    if (receiver)
                        work();
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *Navigator::top() const {
    return m_stack.isEmpty() ? nullptr : m_stack.last().screen.data();
}

QStringList Navigator::routes() const {
    QStringList open;
    for (qsizetype i = 1; i < m_stack.size(); ++i)
        open << m_stack[i].route;
    return open;
}

namespace {

// Shows the top screen. Until the window is shown, a screen never hidden is left to show with
// it: shown explicitly now it would be polished and laid out at once, at a size it does not
// have yet, and laid out again at its own size when the window shows.
void showScreen(QWidget *screen, bool navigatorShown) {
    if (navigatorShown || screen->testAttribute(Qt::WA_WState_ExplicitShowHide))
        screen->show();
}

} // namespace

void Navigator::present(QWidget *screen, bool animate) {
    showScreen(screen, isVisible());
    screen->raise();
    if (!animate || m_transition.count() <= 0) {
        raiseTop();
        return;
    }
    // Slide in from the right while fading in.
    auto *fade = new QGraphicsOpacityEffect(screen);
    screen->setGraphicsEffect(fade);
    auto *group = new QParallelAnimationGroup(screen);
    auto *slide = new QPropertyAnimation(screen, "pos", group);
    slide->setStartValue(QPoint(width(), 0));
    slide->setEndValue(QPoint(0, 0));
    slide->setDuration(int(m_transition.count()));
    auto *opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    opacity->setDuration(int(m_transition.count()));
    connect(group, &QAbstractAnimation::finished, screen, [this, screen] {
        screen->setGraphicsEffect(nullptr);
        raiseTop();
    });
    screen->move(width(), 0);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void Navigator::raiseTop() {
    // Only the top screen is visible, so that keyboard focus and screen readers stay on it.
    for (qsizetype i = 0; i < m_stack.size(); ++i) {
        if (QWidget *screen = m_stack[i].screen) {
            const bool isTop = i == m_stack.size() - 1;
            if (!isTop)
                screen->hide();
            else
                showScreen(screen, isVisible());
            if (isTop) {
                screen->move(0, 0);
                screen->raise();
                if (!screen->isAncestorOf(QApplication::focusWidget()))
                    screen->setFocus();
            }
        }
    }
}

void Navigator::resizeEvent(QResizeEvent *event) {
    for (const Entry &entry : std::as_const(m_stack))
        if (entry.screen)
            entry.screen->resize(event->size());
    QWidget::resizeEvent(event);
}
