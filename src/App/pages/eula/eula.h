#pragma once

#include <QWidget>

struct AppContext;
class QPushButton;
class QTextBrowser;

// The end-user agreement, the route "/eula": shown above the root view until the user has
// accepted it once. It has no title bar and no way back; Accept is the only way on.
class Eula : public QWidget {
    Q_OBJECT
public:
    explicit Eula(AppContext &context, QWidget *parent = nullptr);

    // The agreement's text (HTML), the same in every language.
    static QString agreementText();

    QPushButton *acceptButton() const { return m_accept; }
    // The agreement, in a bordered box that scrolls; Accept stays in sight below it.
    QTextBrowser *textView() const { return m_text; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void accept();

    AppContext &m_context;
    QTextBrowser *m_text;
    QPushButton *m_accept;
};
