#pragma once

#include "screen.h"

class LoggerController;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The device logger screen ("/diagnose/logger"): the newest log lines, the size of the file
// being written, and Start or Stop. Leaving the screen ends the capture; the file stays.
class Logger : public Screen {
    Q_OBJECT
public:
    explicit Logger(AppContext &context, QWidget *parent = nullptr);
    ~Logger() override;

    LoggerController *controller() const { return m_controller; }
    QPlainTextEdit *logArea() const { return m_logArea; }
    QLabel *sizeLabel() const { return m_size; }
    QPushButton *statusButton() const { return m_button; }

private:
    // What a press of the status button does: what the button shows at the last rebuild.
    enum class Action { Start, Stop, None };

    void rebuild();

    LoggerController *m_controller;
    QPlainTextEdit *m_logArea;
    QLabel *m_size;
    QPushButton *m_button;
    Action m_action = Action::Start;
};
