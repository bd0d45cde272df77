/*
 * Parses a narrow SVG subset into a list of painter paths with fill and stroke, then paints them
 * scaled into a target rectangle. DrawingReader walks the XML once and keeps a stack of inherited
 * styles: each start element pushes a style and each end element pops one. Every shape element
 * becomes one Shape carrying the style in force. NumberReader tokenises the numeric text of path
 * data, the view box and attributes, and arcTo turns SVG arcs into cubic curves. Any unknown
 * element, attribute, value or stray text makes read return nothing rather than a partial drawing.
 */
#include "drawing.h"

#include <QPainter>
#include <QPen>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

// Reads the numbers and flags of path data and of the numeric attributes: separated by white
// space or a comma, or by nothing where the next one begins with a sign or a second point.
class NumberReader {
public:
    // Points into the caller's bytes, which must outlive the reader; each use here wraps a local
    // QByteArray.
    explicit NumberReader(QByteArrayView text)
        : m_pos(text.data())
        , m_end(text.data() + text.size()) {}

    // Skips white space and one comma; true when anything else follows.
    bool skipSeparators() {
        skipSpace();
        // Only one comma is skipped, so in "1,,2" the second comma is left for number(), where
        // from_chars fails on it.
        if (m_pos != m_end && *m_pos == ',') {
            ++m_pos;
            skipSpace();
        }
        return m_pos != m_end;
    }

    // Trailing white space is skipped first, so "5 " counts as ending after the number.
    bool atEnd() {
        skipSpace();
        return m_pos == m_end;
    }

    // The next character, not taken, or 0 at the end.
    char peek() {
        skipSpace();
        return m_pos == m_end ? '\0' : *m_pos;
    }

    // Precondition: not at the end. readPath calls peek first and takes only when a letter is
    // there.
    char take() { return *m_pos++; }

    // Whether a number comes next.
    bool numberFollows() {
        skipSeparators();
        if (m_pos == m_end)
            return false;
        const char c = *m_pos;
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    }

    std::optional<qreal> number() {
        skipSeparators();
        const char *start = m_pos;
        // from_chars accepts a leading minus but not a plus, so a plus is stepped over here. A
        // lone "+" then leaves an empty range, which fails.
        if (start != m_end && *start == '+')
            ++start;
        double value = 0;
        // Parsing stops where the number's grammar stops, so "10-5" reads as 10 then -5, and
        // "0.5.5" as 0.5 then .5.
        const auto [end, error] = std::from_chars(start, m_end, value);
        // A sign is read by from_chars only before digits; "inf" and "nan" are not numbers here.
        if (error != std::errc() || !std::isfinite(value) || end == start)
            return std::nullopt;
        // The position moves only on success; every caller abandons the whole read on failure
        // anyway.
        m_pos = end;
        return value;
    }

    // An arc's flag: one digit, 0 or 1, with nothing needed after it.
    std::optional<bool> flag() {
        skipSeparators();
        if (m_pos == m_end || (*m_pos != '0' && *m_pos != '1'))
            return std::nullopt;
        // A flag is one character wide. So "a10 10 0 0110 20" reads flags 0 and 1, then the point
        // (10, 20), with no separator needed.
        return *m_pos++ == '1';
    }

private:
    void skipSpace() {
        // Only these four characters count as space; any other character stops a number or flag
        // from being read.
        while (m_pos != m_end &&
               (*m_pos == ' ' || *m_pos == '\t' || *m_pos == '\n' || *m_pos == '\r'))
            ++m_pos;
    }

    const char *m_pos;
    const char *m_end;
};

// The whole attribute must be one number, with optional space around it. For example, "12px" or "5
// 6" fails because atEnd finds text left over.
std::optional<qreal> readNumber(QStringView text) {
    const QByteArray latin = text.toLatin1();
    NumberReader reader(latin);
    const auto value = reader.number();
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

// Appends an elliptical arc from the path's current point to `to`, as SVG describes it by its
// end points: the ellipse's centre is found, then the arc is drawn as cubic curves of at most a
// quarter turn each.
void arcTo(QPainterPath &path, qreal rx, qreal ry, qreal rotationDegrees, bool largeArc, bool sweep,
           QPointF to) {
    const QPointF from = path.currentPosition();
    // Equal ends draw nothing; lambda below would be 0, and the centre formula would divide by it.
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // A zero radius flattens the ellipse, so the arc degenerates to a straight line.
    if (rx == 0 || ry == 0) {
        path.lineTo(to);
        return;
    }
    // The half chord between the ends is rotated into the ellipse's own axes as (x1, y1); the
    // centre is worked out there and rotated back.
    const qreal phi = rotationDegrees * std::numbers::pi / 180;
    const qreal cosPhi = std::cos(phi);
    const qreal sinPhi = std::sin(phi);
    const qreal dx = (from.x() - to.x()) / 2;
    const qreal dy = (from.y() - to.y()) / 2;
    const qreal x1 = cosPhi * dx + sinPhi * dy;
    const qreal y1 = -sinPhi * dx + cosPhi * dy;
    // How far the ends are apart in radii: radii too small to reach are scaled up until they
    // just do. (In this form nothing overflows before the centre does.)
    const qreal lambda = (x1 / rx) * (x1 / rx) + (y1 / ry) * (y1 / ry);
    qreal coefficient = 0;
    // Example: ends 10 apart horizontally with both radii 2 give x1 = -5 and lambda = 6.25. Both
    // radii grow by 2.5 to 5, and the coefficient stays 0, so the centre is the chord's midpoint.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    } else {
        // Inside reach, the centre lies off the chord by this factor of the half chord; it is 0
        // when lambda is exactly 1.
        coefficient = std::sqrt((1 - lambda) / lambda);
    }
    // The sign picks which of the two possible centres is used. Example: radius 5 from (0,0) to
    // (6,0) gives lambda 0.36 and a coefficient of 4/3. With both flags 0 the sign flips, and the
    // centre is (3, -4), 5 from each end.
    if (largeArc == sweep)
        coefficient = -coefficient;
    const qreal cx1 = coefficient * rx * y1 / ry;
    const qreal cy1 = -coefficient * ry * x1 / rx;
    const qreal cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const qreal cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;

    // The angles are taken on the unit circle, after dividing out the radii, so that onEllipse can
    // map points back.
    const qreal startAngle = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    const qreal endAngle = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
    // Sweep 1 needs a positive turn and sweep 0 a negative one, so a difference of the wrong sign
    // is wrapped by a full turn.
    qreal turn = endAngle - startAngle;
    if (sweep && turn < 0)
        turn += 2 * std::numbers::pi;
    else if (!sweep && turn > 0)
        turn -= 2 * std::numbers::pi;
    // Radii or points so large that the arithmetic overflowed: a line is what is left of it.
    if (!std::isfinite(turn) || !std::isfinite(cx) || !std::isfinite(cy)) {
        path.lineTo(to);
        return;
    }

    // A point (x, y) of the unit circle, carried onto the ellipse.
    const auto onEllipse = [&](qreal x, qreal y) {
        return QPointF(cx + rx * cosPhi * x - ry * sinPhi * y,
                       cy + rx * sinPhi * x + ry * cosPhi * y);
    };
    // One cubic per quarter turn or part of one. The 1e-9 keeps an exact quarter turn from
    // rounding up to two segments. Example: a 200 degree turn gives ceil(2.22) = 3 segments of
    // about 66.7 degrees.
    const int segments =
        std::max(1, int(std::ceil(std::abs(turn) / (std::numbers::pi / 2) - 1e-9)));
    const qreal step = turn / segments;
    // Control-handle length for a circular arc of one step on the unit circle; about 0.552 for a
    // quarter turn.
    const qreal handle = 4.0 / 3.0 * std::tan(step / 4);
    qreal angle = startAngle;
    for (int i = 0; i < segments; ++i) {
        const qreal next = angle + step;
        const qreal c0 = std::cos(angle), s0 = std::sin(angle);
        const qreal c1 = std::cos(next), s1 = std::sin(next);
        // Handles lie along the tangent (-sin, cos) at each end before onEllipse scales and
        // rotates them. The last end is `to` itself, so rounding leaves no gap at the arc's end.
        path.cubicTo(onEllipse(c0 - handle * s0, s0 + handle * c0),
                     onEllipse(c1 + handle * s1, s1 - handle * c1),
                     i + 1 == segments ? to : onEllipse(c1, s1));
        angle = next;
    }
}

} // namespace

// Reads one drawing: every element and attribute it meets must be one it draws.
class DrawingReader {
public:
    // Fills the member m_drawing, so a reader serves one document. The style stack mirrors the
    // open elements: the root pushes defaults, each child pushes its parent's style with its own
    // attributes applied, and each end tag pops one.
    std::optional<Drawing> read(const QByteArray &svg) {
        QXmlStreamReader xml(svg);
        std::vector<Drawing::Style> styles;
        bool seenRoot = false;
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                // The first element must be svg; any other name rejects the document.
                if (!seenRoot) {
                    if (name != u"svg" || !readRoot(xml.attributes()))
                        return std::nullopt;
                    seenRoot = true;
                    // The root's style starts from Style's defaults (black fill, no stroke, width
                    // 1) before its own attributes apply.
                    styles.push_back(Drawing::Style{});
                    if (!readStyle(xml.attributes(), styles.back()))
                        return std::nullopt;
                    break;
                }
                // Empty only after the root has closed, so any element after it is rejected.
                if (styles.empty())
                    return std::nullopt;
                Drawing::Style style = styles.back();
                if (!readStyle(xml.attributes(), style))
                    return std::nullopt;
                if (name == u"g") {
                    // A group may carry presentation attributes only, no geometry; readStyle has
                    // already checked their values.
                    if (!allKnown(xml.attributes(), {}))
                        return std::nullopt;
                    styles.push_back(style);
                    break;
                }
                QPainterPath path;
                if (name == u"path") {
                    if (!allKnown(xml.attributes(), {u"d"}) ||
                        !readPath(xml.attributes().value("d"_L1), path))
                        return std::nullopt;
                } else if (name == u"rect") {
                    if (!readRect(xml.attributes(), path))
                        return std::nullopt;
                } else if (name == u"circle") {
                    if (!readCircle(xml.attributes(), path))
                        return std::nullopt;
                } else {
                    return std::nullopt;
                }
                // A shape holds no other element; its end pops nothing.
                styles.push_back(style);
                // Winding rather than the path's odd-even default, so overlapping parts of one
                // shape fill solid instead of cancelling.
                path.setFillRule(Qt::WindingFill);
                m_drawing.m_shapes.push_back(Drawing::Shape{
                    path, style.fill, style.stroke, style.strokeWidth, style.cap, style.join});
                break;
            }
            case QXmlStreamReader::EndElement:
                // Guards the pop once the root has ended.
                if (!styles.empty())
                    styles.pop_back();
                break;
            case QXmlStreamReader::Characters:
                // Only white space may appear between elements; any visible text rejects the file.
                if (!xml.isWhitespace())
                    return std::nullopt;
                break;
            // Malformed XML.
            case QXmlStreamReader::Invalid:
                return std::nullopt;
            // Comments, processing instructions, the document type, and the document's start and
            // end are passed over.
            default:
                break;
            }
        }
        // A truncated document also ends the loop with an error set, so it is rejected here.
        if (xml.hasError() || !seenRoot)
            return std::nullopt;
        return std::move(m_drawing);
    }

private:
    // The attributes of each element: presentation ones here, its geometry with the element.
    static bool known(QStringView attribute, std::initializer_list<QStringView> geometry) {
        // These are exactly the five names readStyle applies, so every attribute accepted here has
        // a reader.
        static constexpr QStringView presentation[] = {u"fill", u"stroke", u"stroke-width",
                                                       u"stroke-linecap", u"stroke-linejoin"};
        for (const QStringView name : presentation)
            if (attribute == name)
                return true;
        for (const QStringView name : geometry)
            if (attribute == name)
                return true;
        return false;
    }

    static bool allKnown(const QXmlStreamAttributes &attributes,
                         std::initializer_list<QStringView> geometry) {
        for (const QXmlStreamAttribute &attribute : attributes)
            if (attribute.prefix().isEmpty() && !known(attribute.name(), geometry))
                return false;
        return true;
    }

    bool readRoot(const QXmlStreamAttributes &attributes) {
        if (!allKnown(attributes, {u"xmlns", u"viewBox", u"width", u"height"}))
            return false;
        // viewBox is required: when it is missing, the text is empty and the first number() fails.
        const QByteArray box = attributes.value("viewBox"_L1).toLatin1();
        NumberReader reader(box);
        qreal values[4];
        for (qreal &value : values) {
            const auto number = reader.number();
            if (!number)
                return false;
            value = *number;
        }
        // Exactly four numbers with a positive width and height; render divides by both.
        if (!reader.atEnd() || values[2] <= 0 || values[3] <= 0)
            return false;
        m_drawing.m_viewBox = QRectF(values[0], values[1], values[2], values[3]);
        // Example: viewBox "0 0 24 24" with no width or height gives a 24×24 size.
        m_drawing.m_size = m_drawing.m_viewBox.size();
        // Either one alone is rejected, because the missing one reads as empty text and yields no
        // number.
        if (attributes.hasAttribute("width"_L1) || attributes.hasAttribute("height"_L1)) {
            const auto width = readNumber(attributes.value("width"_L1));
            const auto height = readNumber(attributes.value("height"_L1));
            if (!width || !height || *width <= 0 || *height <= 0)
                return false;
            m_drawing.m_size = QSizeF(*width, *height);
        }
        return true;
    }

    static std::optional<Drawing::Paint> readPaint(QStringView text) {
        // Kind::None: nothing is painted for that part.
        if (text == u"none")
            return Drawing::Paint{};
        if (text == u"currentColor")
            return Drawing::Paint{Drawing::Paint::Kind::Current, {}};
        // Only "#rgb" or "#rrggbb" (4 or 7 characters with the hash); named colours and other
        // forms QColor might parse are refused.
        if (text.startsWith(u'#') && (text.size() == 4 || text.size() == 7)) {
            const QColor colour = QColor::fromString(text);
            if (colour.isValid())
                return Drawing::Paint{Drawing::Paint::Kind::Colour, colour};
        }
        return std::nullopt;
    }

    // The value a keyword stands for, or none when it is not one of `words`.
    template <typename Value>
    static std::optional<Value>
    keyword(QStringView text, std::initializer_list<std::pair<QStringView, Value>> words) {
        for (const auto &[word, value] : words)
            if (text == word)
                return value;
        return std::nullopt;
    }

    static bool readStyle(const QXmlStreamAttributes &attributes, Drawing::Style &style) {
        // Applies the attributes in order onto the inherited style. Names other than the five
        // presentation ones are ignored here and left to allKnown.
        for (const QXmlStreamAttribute &attribute : attributes) {
            const QStringView name = attribute.name();
            const QStringView value = attribute.value();
            if (name == u"fill" || name == u"stroke") {
                const auto paint = readPaint(value);
                if (!paint)
                    return false;
                (name == u"fill" ? style.fill : style.stroke) = *paint;
            } else if (name == u"stroke-width") {
                const auto width = readNumber(value);
                // Zero is allowed, and render then skips the stroke; negative widths are refused.
                if (!width || *width < 0)
                    return false;
                style.strokeWidth = *width;
            } else if (name == u"stroke-linecap") {
                const auto cap = keyword<Qt::PenCapStyle>(
                    value,
                    {{u"butt", Qt::FlatCap}, {u"round", Qt::RoundCap}, {u"square", Qt::SquareCap}});
                if (!cap)
                    return false;
                style.cap = *cap;
            } else if (name == u"stroke-linejoin") {
                // SvgMiterJoin is paired with the miter limit that render sets on the pen.
                const auto join = keyword<Qt::PenJoinStyle>(value, {{u"miter", Qt::SvgMiterJoin},
                                                                    {u"round", Qt::RoundJoin},
                                                                    {u"bevel", Qt::BevelJoin}});
                if (!join)
                    return false;
                style.join = *join;
            }
        }
        return true;
    }

    static bool readPath(QStringView data, QPainterPath &path) {
        const QByteArray latin = data.toLatin1();
        NumberReader reader(latin);
        // The last command is kept, so extra numbers repeat it; "L 1 1 2 2" draws two lines.
        char command = 0;
        QPointF current;
        QPointF subpathStart;
        while (!reader.atEnd()) {
            const char next = reader.peek();
            // A letter starts a new command; what the letter means is checked by the switch below.
            if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')) {
                command = reader.take();
            } else if (command == 0 || command == 'Z' || command == 'z') {
                return false; // numbers with no command to take them
            }
            // Lowercase commands are relative. Every point of one segment (a curve's two handles
            // and its end) is offset from the same start point.
            const bool relative = command >= 'a';
            const QPointF origin = relative ? current : QPointF();
            const auto point = [&]() -> std::optional<QPointF> {
                const auto x = reader.number();
                const auto y = x ? reader.number() : std::nullopt;
                if (!y)
                    return std::nullopt;
                return origin + QPointF(*x, *y);
            };
            switch (command) {
            case 'M':
            case 'm': {
                const auto to = point();
                if (!to)
                    return false;
                path.moveTo(*to);
                // subpathStart is where Z returns to.
                current = subpathStart = *to;
                // Pairs after the first are lines.
                command = relative ? 'l' : 'L';
                break;
            }
            case 'L':
            case 'l': {
                const auto to = point();
                // A line needs a start point, which only a move can set first.
                if (!to || path.elementCount() == 0)
                    return false;
                path.lineTo(*to);
                current = *to;
                break;
            }
            case 'H':
            case 'h':
            case 'V':
            case 'v': {
                const auto value = reader.number();
                if (!value || path.elementCount() == 0)
                    return false;
                const bool horizontal = command == 'H' || command == 'h';
                // Only one coordinate changes. Example: "M 2 3 h 5" draws a line to (7, 3).
                if (horizontal)
                    current.setX(relative ? current.x() + *value : *value);
                else
                    current.setY(relative ? current.y() + *value : *value);
                path.lineTo(current);
                break;
            }
            case 'C':
            case 'c': {
                const auto first = point();
                // Each point is read only if the one before it was, so a short or malformed curve
                // leaves `to` empty.
                const auto second = first ? point() : std::nullopt;
                const auto to = second ? point() : std::nullopt;
                if (!to || path.elementCount() == 0)
                    return false;
                path.cubicTo(*first, *second, *to);
                current = *to;
                break;
            }
            case 'A':
            case 'a': {
                const auto rx = reader.number();
                const auto ry = rx ? reader.number() : std::nullopt;
                const auto rotation = ry ? reader.number() : std::nullopt;
                const auto largeArc = rotation ? reader.flag() : std::nullopt;
                const auto sweep = largeArc ? reader.flag() : std::nullopt;
                // The same chain: any missing radius, angle, flag or coordinate leaves `to` empty.
                const auto to = sweep ? point() : std::nullopt;
                if (!to || path.elementCount() == 0)
                    return false;
                arcTo(path, *rx, *ry, *rotation, *largeArc, *sweep, *to);
                current = *to;
                break;
            }
            case 'Z':
            case 'z':
                if (path.elementCount() == 0)
                    return false;
                path.closeSubpath();
                // The pen returns to the sub-path's start, so a following relative command
                // measures from there.
                current = subpathStart;
                break;
            // Any other letter, such as S, Q or T, rejects the whole path.
            default:
                return false;
            }
        }
        // An empty or all-space d gives no elements and is refused.
        return path.elementCount() > 0;
    }

    static std::optional<qreal> attributeNumber(const QXmlStreamAttributes &attributes,
                                                QLatin1StringView name, qreal fallback) {
        // An absent attribute gives the fallback; a present but malformed one gives nothing, which
        // fails the element.
        if (!attributes.hasAttribute(name))
            return fallback;
        return readNumber(attributes.value(name));
    }

    static bool readRect(const QXmlStreamAttributes &attributes, QPainterPath &path) {
        if (!allKnown(attributes, {u"x", u"y", u"width", u"height", u"rx", u"ry"}))
            return false;
        const auto x = attributeNumber(attributes, "x"_L1, 0);
        const auto y = attributeNumber(attributes, "y"_L1, 0);
        // The fallback -1 makes width and height required, since the check below refuses values
        // not above 0.
        const auto width = attributeNumber(attributes, "width"_L1, -1);
        const auto height = attributeNumber(attributes, "height"_L1, -1);
        auto rx = attributeNumber(attributes, "rx"_L1, -1);
        auto ry = attributeNumber(attributes, "ry"_L1, -1);
        if (!x || !y || !width || !height || !rx || !ry || *width <= 0 || *height <= 0)
            return false;
        // One radius given stands for both; each is at most half the side it rounds.
        if (*rx < 0)
            rx = *ry;
        if (*ry < 0)
            ry = *rx;
        const QRectF rect(*x, *y, *width, *height);
        // Example: rx="4" alone on a 10×6 rect rounds with 4 horizontally and min(4, 3) = 3
        // vertically. With neither radius given, both stay -1 and the corners are square.
        if (*rx <= 0 || *ry <= 0)
            path.addRect(rect);
        else
            path.addRoundedRect(rect, std::min(*rx, *width / 2), std::min(*ry, *height / 2));
        return true;
    }

    static bool readCircle(const QXmlStreamAttributes &attributes, QPainterPath &path) {
        if (!allKnown(attributes, {u"cx", u"cy", u"r"}))
            return false;
        const auto cx = attributeNumber(attributes, "cx"_L1, 0);
        const auto cy = attributeNumber(attributes, "cy"_L1, 0);
        // r is required and must be positive; cx and cy default to 0.
        const auto r = attributeNumber(attributes, "r"_L1, -1);
        if (!cx || !cy || !r || *r <= 0)
            return false;
        path.addEllipse(QPointF(*cx, *cy), *r, *r);
        return true;
    }

    // Built up as elements are read; handed out only when the whole document passes.
    Drawing m_drawing;
};

std::optional<Drawing> Drawing::read(const QByteArray &svg) {
    // A fresh reader on each call, since a reader accumulates into its own Drawing.
    return DrawingReader().read(svg);
}

void Drawing::render(QPainter &painter, const QRectF &target, const QColor &current) const {
    // An empty target draws nothing, which also avoids a zero scale.
    if (target.isEmpty())
        return;
    // The smaller ratio fits the whole view box, and the spare room in the other direction is
    // split evenly. Example: a 24×24 view box into a 48×32 target gives scale 32/24 and a left
    // offset of 8.
    const qreal scale =
        std::min(target.width() / m_viewBox.width(), target.height() / m_viewBox.height());
    const QPointF offset(target.x() + (target.width() - m_viewBox.width() * scale) / 2,
                         target.y() + (target.height() - m_viewBox.height() * scale) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Together these map a point p to offset + scale·(p − view box corner).
    painter.translate(offset);
    painter.scale(scale, scale);
    painter.translate(-m_viewBox.topLeft());
    // currentColor is resolved at draw time, so one Drawing can be painted in different colours.
    const auto colourOf = [&](const Paint &paint) {
        return paint.kind == Paint::Kind::Current ? current : paint.colour;
    };
    for (const Shape &shape : m_shapes) {
        // The fill is painted first, so the stroke lies on top of it.
        if (shape.fill.kind != Paint::Kind::None)
            painter.fillPath(shape.path, colourOf(shape.fill));
        if (shape.stroke.kind != Paint::Kind::None && shape.strokeWidth > 0) {
            QPen pen(colourOf(shape.stroke), shape.strokeWidth, Qt::SolidLine, shape.cap,
                     shape.join);
            // SVG's default miter limit.
            pen.setMiterLimit(4);
            painter.strokePath(shape.path, pen);
        }
    }
    // Undoes the transform and the antialiasing hint for the caller's painter.
    painter.restore();
}
