#include "theme.h"

#include "toolstyle.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <QResource>
#include <QWidget>

#include <stdexcept>

namespace Theme {

void setTextLook(QWidget *widget, const QColor &color, int pixelSize, QFont::Weight weight) {
    QFont font = widget->font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget->setFont(font);
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget->setPalette(palette);
    widget->setProperty("ownLook", true);
}

} // namespace Theme

namespace {

void registerFonts() {
    for (const auto *path : {":/fonts/Roboto-Regular.ttf", ":/fonts/Roboto-Medium.ttf"}) {
        // Read where the library holds it: by file name, the font database would copy the file
        // into memory, and the font engine would copy it once more when it is first drawn.
        // Only the parts of the font the text asks for are then read from the library's pages.
        const QResource resource(QString::fromLatin1(path));
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                          resource.size())
                : resource.uncompressedData();
        if (data.isEmpty() || QFontDatabase::addApplicationFontFromData(data) < 0)
            throw std::runtime_error(std::string("cannot load the bundled font ") + path);
    }
}

QPalette themePalette() {
    QPalette p;
    const QColor white(Qt::white);
    p.setColor(QPalette::Window, Theme::pageBackground);
    p.setColor(QPalette::WindowText, Theme::text);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF2, 0xF5));
    p.setColor(QPalette::Text, Theme::text);
    p.setColor(QPalette::PlaceholderText, Theme::placeholderText);
    p.setColor(QPalette::Button, white);
    p.setColor(QPalette::ButtonText, Theme::text);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::Highlight, Theme::brand);
    p.setColor(QPalette::HighlightedText, Theme::onBrand);
    p.setColor(QPalette::Link, Theme::brand);
    p.setColor(QPalette::ToolTipBase, Theme::noticeBackground);
    p.setColor(QPalette::ToolTipText, Theme::noticeText);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Theme::disabled);
    // A field that cannot be edited still shows a value to read.
    p.setColor(QPalette::Disabled, QPalette::Text, Theme::readOnlyText);
    p.setColor(QPalette::Disabled, QPalette::Base, Theme::readOnlyBackground);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, Theme::placeholderText);
    return p;
}

} // namespace

void applyTheme(QApplication &app) {
    registerFonts();

    // Fusion underneath draws the same on every platform; the tool's style adds its own look.
    app.setStyle(new ToolStyle);
    app.setPalette(themePalette());

    QFont font(QString::fromLatin1(Theme::fontFamily));
    font.setPixelSize(Theme::bodyTextSize);
    app.setFont(font);
}
