#pragma once

#include <QComboBox>

// A drop-down whose choice changes only when the user picks an entry in its open list (with
// the mouse, or with the keyboard: Space, F4 or Alt+Down opens it, the arrows move, Enter
// picks). The wheel and the arrow, paging and letter keys over the closed drop-down change
// nothing and go on to the page, so scrolling a page past it never changes a setting. The
// open list is tall enough for every entry, each shown whole.
class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
