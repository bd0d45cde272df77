#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class TextField;

// Asks for the monitors' AES key and vector: pasted into two fields, or read from a key file
// (a file in the configuration file's own format holding the [device] group). Both are checked
// (24 Base64 characters that decode to 16 bytes) and written to the user's configuration file,
// readable by its owner only, keeping everything else of that file. Neither value is ever
// shown: the fields hide what they hold, and no message repeats it.
class DeviceKeyDialog : public QDialog {
    Q_OBJECT

public:
    // Asks where the key file is; empty when the user cancels.
    using FilePicker = std::function<QString(QWidget *parent)>;

    // `target` is the configuration file the values are written to.
    DeviceKeyDialog(const QString &target, FilePicker pickFile = {}, QWidget *parent = nullptr);

    TextField *keyField() const { return m_key; }
    TextField *ivField() const { return m_iv; }
    QPushButton *openFileButton() const { return m_openFile; }
    QPushButton *saveButton() const { return m_save; }
    // Why the last file could not be read or the values could not be saved; hidden when empty.
    QLabel *problem() const { return m_problem; }
    QString target() const { return m_target; }

    // Fills both fields from the key file at `path`; false (and the problem shown) when it
    // cannot be read or lacks either value.
    bool loadKeyFile(const QString &path);
    // Checks both fields and writes them; accepts the dialog when both are written.
    void save();

private:
    void showProblem(const QString &text);

    QString m_target;
    FilePicker m_pickFile;
    TextField *m_key;
    TextField *m_iv;
    QPushButton *m_openFile;
    QPushButton *m_save;
    QLabel *m_problem;
};
