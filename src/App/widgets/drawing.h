#pragma once

#include <QByteArray>
#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

// One of the tool's own drawings (its icons), read from the small part of SVG they are written
// in and drawn with QPainter: the elements svg, g, path, rect and circle; path data of lines,
// cubic curves and arcs (M L H V C A Z, absolute and relative); fill, stroke, stroke-width,
// stroke-linecap and stroke-linejoin, inherited from a group, with colours "#rgb", "#rrggbb",
// "none" and "currentColor". A file that uses anything else is not read, so that nothing is
// drawn other than it says. (Reading these few shapes here keeps the toolkit's SVG library, and
// the time and memory it takes to load, out of the program.)
class Drawing {
public:
    // The drawing `svg` holds, or nothing when it is not one this reader draws whole.
    static std::optional<Drawing> read(const QByteArray &svg);

    // Its size in pixels (the width and height it gives, else its view box's).
    QSizeF size() const { return m_size; }

    // Draws it into `target`, scaled evenly and centred as SVG does by default, with
    // "currentColor" standing for `current`.
    void render(QPainter &painter, const QRectF &target, const QColor &current = Qt::black) const;

private:
    struct Paint {
        enum class Kind { None, Current, Colour };
        Kind kind = Kind::None;
        QColor colour;
    };
    struct Shape {
        QPainterPath path;
        Paint fill;
        Paint stroke;
        qreal strokeWidth = 1;
        Qt::PenCapStyle cap = Qt::FlatCap;
        Qt::PenJoinStyle join = Qt::SvgMiterJoin;
    };
    struct Style {
        Paint fill{Paint::Kind::Colour, Qt::black};
        Paint stroke;
        qreal strokeWidth = 1;
        Qt::PenCapStyle cap = Qt::FlatCap;
        Qt::PenJoinStyle join = Qt::SvgMiterJoin;
    };
    friend class DrawingReader;

    QRectF m_viewBox;
    QSizeF m_size;
    std::vector<Shape> m_shapes;
};
