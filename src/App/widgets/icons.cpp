#include "icons.h"

#include "drawing.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <memory>
#include <utility>

namespace {

// `pixmap` in another mode as the style derives it from the drawing, as for any icon of pixmaps.
QPixmap inMode(QPixmap pixmap, QIcon::Mode mode) {
    if (mode == QIcon::Normal)
        return pixmap;
    QStyleOption option(0);
    option.palette = QGuiApplication::palette();
    const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    return generated.isNull() ? pixmap : generated;
}

// Renders one drawing, whose strokes and fills say "currentColor", in the colour that the mode
// and state ask for. Drawing at paint time keeps the icon sharp at every size and device pixel
// ratio.
class TintedDrawingEngine : public QIconEngine {
public:
    TintedDrawingEngine(Drawing drawing, QColor color, QColor selectedColor)
        : m_drawing(std::move(drawing))
        , m_color(std::move(color))
        , m_selectedColor(selectedColor.isValid() ? std::move(selectedColor) : m_color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        QColor color = state == QIcon::On ? m_selectedColor : m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38f);
        // The whole drawing at the colour's opacity, where its shapes overlap too.
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        color.setAlphaF(1);
        m_drawing.render(*painter, QRectF(rect), color);
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new TintedDrawingEngine(*this); }

    QString key() const override { return QStringLiteral("TintedDrawingEngine"); }

private:
    Drawing m_drawing;
    QColor m_color;
    QColor m_selectedColor;
};

// A drawing shown as it is, drawn at each size asked and kept in the pixmap cache; other modes
// as the style derives them. The toolkit's SVG icon engine draws the same, but it is a plug-in
// that a file icon loads on its first use.
class DrawingEngine : public QIconEngine {
public:
    DrawingEngine(Drawing drawing, const QString &path)
        : m_drawing(std::move(drawing))
        , m_key(QStringLiteral("norvessa_drawing_%1_").arg(path)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        QSize size = rect.size();
        if (painter->device())
            size *= painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(size, mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override {
        const QString key =
            m_key + QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(int(mode));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        QSize drawn = m_drawing.size().toSize();
        if (!drawn.isNull())
            drawn.scale(size, Qt::KeepAspectRatio);
        if (drawn.isEmpty())
            return {};
        QImage image(drawn, QImage::Format_ARGB32_Premultiplied);
        image.fill(0x00000000);
        {
            QPainter painter(&image);
            m_drawing.render(painter, QRectF(QPointF(0, 0), drawn));
        }
        pixmap = inMode(QPixmap::fromImage(image), mode);
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        const QPixmap drawn = pixmap(size, mode, state);
        return drawn.isNull() ? QSize() : drawn.size();
    }

    QIconEngine *clone() const override { return new DrawingEngine(*this); }

    QString key() const override { return QStringLiteral("DrawingEngine"); }

private:
    Drawing m_drawing;
    QString m_key;
};

// Whether the product icon offers its large sizes yet (completeProductIcon).
bool productIconComplete = false;

// The product's icon: one drawing, offered at the usual icon sizes so that the window system
// can pick the one it shows without scaling (the large ones once completeProductIcon() is
// called). Each size is drawn when it is asked for and not kept: the window system takes its
// copies when the window is made.
class ProductIconEngine : public QIconEngine {
public:
    explicit ProductIconEngine(Drawing drawing)
        : m_drawing(std::move(drawing)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override {
        m_drawing.render(*painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // The window system asks every size each time the window's icon is set (twice as the
        // window is made): what was drawn is kept until the event loop next runs.
        const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 8) | mode;
        if (const auto it = m_recent->constFind(key); it != m_recent->constEnd())
            return *it;
        if (m_recent->isEmpty() && QCoreApplication::instance())
            QTimer::singleShot(0, QCoreApplication::instance(),
                               [recent = m_recent] { recent->clear(); });
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        pixmap = inMode(pixmap, mode);
        m_recent->insert(key, pixmap);
        return pixmap;
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        if (mode != QIcon::Normal || state != QIcon::Off)
            return {};
        QList<QSize> sizes;
        for (const int side : kSides)
            if (side <= kSmallSides || productIconComplete)
                sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new ProductIconEngine(*this); }

    QString key() const override { return QStringLiteral("ProductIconEngine"); }

private:
    // The X window system's window manager hints carry sizes up to 128 pixels; a larger one
    // would be drawn and dropped.
    static constexpr int kSides[] = {16, 24, 32, 48, 64, 128};
    static constexpr int kSmallSides = 64;
    Drawing m_drawing;
    std::shared_ptr<QHash<quint64, QPixmap>> m_recent = std::make_shared<QHash<quint64, QPixmap>>();
};

} // namespace

QString appIconPath(AppIcon which) {
    switch (which) {
    case AppIcon::DeviceDetails:
        return QStringLiteral(":/icons/device-details.svg");
    case AppIcon::Diagnostics:
        return QStringLiteral(":/icons/diagnostics.svg");
    case AppIcon::Menu:
        return QStringLiteral(":/icons/menu.svg");
    case AppIcon::Configure:
        return QStringLiteral(":/icons/configure.svg");
    case AppIcon::LogOut:
        return QStringLiteral(":/icons/log-out.svg");
    case AppIcon::Copy:
        return QStringLiteral(":/icons/copy.svg");
    case AppIcon::Info:
        return QStringLiteral(":/icons/info.svg");
    case AppIcon::Back:
        return QStringLiteral(":/icons/back.svg");
    }
    return {};
}

namespace {

QByteArray readResource(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QIcon appIcon(AppIcon which, const QColor &color, const QColor &selectedColor) {
    auto drawing = Drawing::read(readResource(appIconPath(which)));
    if (!drawing)
        return {};
    return QIcon(new TintedDrawingEngine(std::move(*drawing), color, selectedColor));
}

QIcon drawingIcon(const QString &path) {
    auto drawing = Drawing::read(readResource(path));
    if (!drawing)
        return {};
    return QIcon(new DrawingEngine(std::move(*drawing), path));
}

QIcon productIcon() {
    auto drawing =
        Drawing::read(readResource(QStringLiteral(":/icons/norvessa-configuration.svg")));
    if (!drawing)
        return {};
    return QIcon(new ProductIconEngine(std::move(*drawing)));
}

void completeProductIcon() {
    if (std::exchange(productIconComplete, true))
        return;
    // Set again, the icon is handed to every window that has no icon of its own.
    const QIcon icon = QGuiApplication::windowIcon();
    if (!icon.isNull())
        QGuiApplication::setWindowIcon(icon);
}
