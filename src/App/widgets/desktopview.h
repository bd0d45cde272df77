#pragma once

#include <QWidget>

// Page content centred horizontally in an area at most 1024 pixels wide, with an inner
// spacing on every side. Narrower windows give the content their whole width.
class DesktopView : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `content`.
    DesktopView(QWidget *content, int padding, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The area that holds the content and its spacing.
    QWidget *area() const { return m_area; }

private:
    QWidget *m_area;
    QWidget *m_content;
};
