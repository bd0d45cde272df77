/*
 * Builds the device key dialog: two password fields checked through ToolConfig::checkKeyText, a
 * button that fills them from a key file, and a problem label for read and write errors. The file
 * picker can be given by the caller; without one, a file dialog opens in the home directory. Save
 * validates both fields, writes them through ToolConfig::writeDeviceKey and accepts the dialog
 * only when writing succeeds.
 */
#include "devicekeydialog.h"

#include "base/config.h"
#include "base/errors.h"
#include "base/messages.h"
#include "widgets/formfield.h"
#include "widgets/theme.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString pickKeyFile(QWidget *parent) {
    return QFileDialog::getOpenFileName(parent, msg(QStringLiteral("/tool/device_key/open_file")),
                                        QDir::homePath());
}

TextField *keyTextField(const QString &label) {
    TextField::Rules rules;
    // checkKeyText gives true for text that fails, and the field then shows the invalid message;
    // an empty string means the text passes.
    rules.check = [](const QString &text) {
        return ToolConfig::checkKeyText(text) ? msg(QStringLiteral("/tool/device_key/invalid"))
                                              : QString();
    };
    auto *field = new TextField(label, QString(), QString(), rules);
    // A secret: shown as dots, never copied out of the field.
    field->lineEdit()->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

// An empty picker falls back to pickKeyFile, so callers may pass their own picker that returns a
// path without opening a dialog.
DeviceKeyDialog::DeviceKeyDialog(const QString &target, FilePicker pickFile, QWidget *parent)
    : QDialog(parent)
    , m_target(target)
    , m_pickFile(pickFile ? std::move(pickFile) : FilePicker(pickKeyFile))
    , m_key(keyTextField(msg(QStringLiteral("/tool/device_key/key"))))
    , m_iv(keyTextField(msg(QStringLiteral("/tool/device_key/vector"))))
    , m_openFile(new QPushButton(msg(QStringLiteral("/tool/device_key/open_file"))))
    , m_problem(new QLabel) {
    setObjectName(QStringLiteral("deviceKeyDialog"));
    setWindowTitle(msg(QStringLiteral("/tool/device_key/title")));
    setMinimumWidth(520);

    auto *intro = new QLabel(
        msg(QStringLiteral("/tool/device_key/intro"), {{QStringLiteral("file"), target}}));
    intro->setObjectName(QStringLiteral("deviceKeyIntro"));
    // Plain text, so the file path is shown as written and never read as markup.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_key->setObjectName(QStringLiteral("deviceKeyField"));
    m_iv->setObjectName(QStringLiteral("deviceIvField"));
    m_openFile->setObjectName(QStringLiteral("openKeyFileButton"));
    // Not auto-default, so Enter in a field triggers Save, the default button, and not the file
    // picker.
    m_openFile->setAutoDefault(false);

    m_problem->setObjectName(QStringLiteral("deviceKeyProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Theme::setTextLook(m_problem, Theme::errorBoxText);
    // Hidden until showProblem gets a non-empty text.
    m_problem->hide();

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(msg(QStringLiteral("/tool/device_key/save")),
                                QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("saveDeviceKeyButton"));
    m_save->setDefault(true);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(msg(QStringLiteral("/common/cancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &DeviceKeyDialog::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A cancelled picker returns an empty path, and the fields keep what they held.
    connect(m_openFile, &QPushButton::clicked, this, [this] {
        const QString path = m_pickFile(this);
        if (!path.isEmpty())
            loadKeyFile(path);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(intro);
    layout->addWidget(m_key);
    layout->addWidget(m_iv);
    layout->addWidget(m_openFile, 0, Qt::AlignLeft);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    m_key->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void DeviceKeyDialog::showProblem(const QString &text) {
    m_problem->setText(text);
    m_problem->setVisible(!text.isEmpty());
}

bool DeviceKeyDialog::loadKeyFile(const QString &path) {
    try {
        // readKeyFile throws before either field is set, so on failure both keep their earlier
        // text.
        const auto [key, iv] = ToolConfig::readKeyFile(path);
        m_key->lineEdit()->setText(key);
        m_iv->lineEdit()->setText(iv);
    } catch (const ConfigError &error) {
        showProblem(QString::fromUtf8(error.what()));
        return false;
    }
    // A successful read clears the problem left by an earlier attempt.
    showProblem({});
    // The values are checked at once, so a malformed file is told before saving.
    m_key->validate();
    m_iv->validate();
    return true;
}

void DeviceKeyDialog::save() {
    // Both are validated before the test, with no short circuit, so each field shows its own
    // message at once.
    const bool keyValid = m_key->validate();
    const bool ivValid = m_iv->validate();
    if (!keyValid || !ivValid)
        return;
    try {
        // On failure the dialog stays open with the problem shown and the fields kept, so the user
        // can try again.
        ToolConfig::writeDeviceKey(m_target, m_key->text(), m_iv->text());
    } catch (const ConfigError &error) {
        showProblem(QString::fromUtf8(error.what()));
        return;
    }
    showProblem({});
    accept();
}
