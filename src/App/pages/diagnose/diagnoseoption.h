#pragma once

#include <QAbstractButton>

class QLabel;

// One tool on the Diagnostics tab: a bordered, full-width box with a title over its
// description. The whole box is one button, taken with a click, the space bar or Enter.
class DiagnoseOption : public QAbstractButton {
    Q_OBJECT
public:
    DiagnoseOption(const QString &title, const QString &description, QWidget *parent = nullptr);

    QString title() const;
    QString description() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QLabel *m_title;
    QLabel *m_description;
};
