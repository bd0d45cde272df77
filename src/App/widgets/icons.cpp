#include "icons.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace {

// Renders one SVG drawing, whose strokes and fills say "currentColor", in the colour that
// the mode and state ask for. Drawing at paint time keeps the icon sharp at every size and
// device pixel ratio.
class TintedSvgEngine : public QIconEngine {
public:
    TintedSvgEngine(QByteArray svg, QColor color, QColor selectedColor)
        : m_svg(std::move(svg))
        , m_color(std::move(color))
        , m_selectedColor(selectedColor.isValid() ? std::move(selectedColor) : m_color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        QColor color = state == QIcon::On ? m_selectedColor : m_color;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38f);
        QByteArray svg = m_svg;
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        painter->save();
        painter->setOpacity(painter->opacity() * color.alphaF());
        renderer.render(painter, QRectF(rect));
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

    QIconEngine *clone() const override { return new TintedSvgEngine(*this); }

    QString key() const override { return QStringLiteral("TintedSvgEngine"); }

private:
    QByteArray m_svg;
    QColor m_color;
    QColor m_selectedColor;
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

QIcon appIcon(AppIcon which, const QColor &color, const QColor &selectedColor) {
    QFile file(appIconPath(which));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QIcon(new TintedSvgEngine(file.readAll(), color, selectedColor));
}

QIcon productIcon() {
    QSvgRenderer renderer(QStringLiteral(":/icons/norvessa-configuration.svg"));
    if (!renderer.isValid())
        return {};
    // Drawn once per size, so the window system can pick the one it shows without scaling.
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
