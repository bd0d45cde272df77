#pragma once

#include <QWidget>

class QLabel;

// A red-tinted box across the full width with an information sign and a message. It has no
// controls: it explains, the screen around it decides what happens next.
class ErrorBox : public QWidget {
    Q_OBJECT

public:
    explicit ErrorBox(const QString &message, QWidget *parent = nullptr);

    QString message() const;
    void setMessage(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_message;
};
