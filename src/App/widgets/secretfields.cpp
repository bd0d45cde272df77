/*
 * Three form fields for secret or PEM text, each built on FormField with its input made in the
 * base initializer and reached again through input(). PemEdit is the multi-line input for keys and
 * certificates, and it sizes itself by its line count. Each field checks and saves only while
 * enabled. The password and key fields also have a keep mode, decided by keepUnchanged on the
 * starting value: the input starts empty with a hint, and an entry left empty sends nothing on
 * save.
 */
#include "secretfields.h"

#include "base/messages.h"
#include "config/checks.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace {

constexpr int maxVisibleLines = 20;
constexpr int minVisibleLines = 3;

const QString certificateHeader = QStringLiteral("-----BEGIN CERTIFICATE-----");
const QString certificateFooter = QStringLiteral("-----END CERTIFICATE-----");

} // namespace

// Grows from three to twenty lines with its text; beyond that it scrolls.
class PemEdit : public QPlainTextEdit {
public:
    PemEdit() {
        // Without wrapping, each block is one visible line, so the block count that sizeHint uses
        // is the height in lines.
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setTabChangesFocus(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Adding or removing a line changes sizeHint, and updateGeometry makes the layout ask for
        // it again.
        connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGeometry(); });
    }

    QSize sizeHint() const override {
        // Example: an empty document has one block and is clamped up to 3 lines; a 25-line
        // certificate gets 20 and scrolls.
        const int lines = std::clamp(blockCount(), minVisibleLines, maxVisibleLines);
        const int height = lines * fontMetrics().lineSpacing() +
                           2 * int(document()->documentMargin()) + frameWidth() * 2 +
                           contentsMargins().top() + contentsMargins().bottom();
        return {QPlainTextEdit::sizeHint().width(), height};
    }
    // With the fixed vertical policy and this minimum, the layout gives the edit exactly its
    // hinted height.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

PasswordField::PasswordField(const QString &value, const QString &label, TextAction onSaved,
                             bool required, bool enabled, QWidget *parent)
    : FormField(label, new QLineEdit, parent)
    , m_edit(static_cast<QLineEdit *>(input()))
    , m_onSaved(std::move(onSaved))
    , m_required(required)
    , m_enabled(enabled)
    , m_keep(keepUnchanged(value)) {
    m_edit->setEchoMode(QLineEdit::Password);
    // In keep mode the starting value is not placed in the edit.
    m_edit->setText(m_keep ? QString() : value);
    if (m_keep)
        m_edit->setPlaceholderText(
            msg(QStringLiteral("/lib/pages/setup/lib_widget/password_field/hint/unchanged")));
    m_edit->setEnabled(enabled);
}

QString PasswordField::check() const {
    if (!m_enabled)
        return {};
    const QString text = m_edit->text();
    // Any text passes in keep mode; otherwise only white space fails, e.g. "  " gives "required"
    // while "" passes.
    if (text.isEmpty() || m_keep)
        return {};
    if (text.trimmed().isEmpty())
        return QStringLiteral("required");
    return {};
}

void PasswordField::save() {
    if (!m_enabled)
        return;
    const QString text = m_edit->text();
    // Outside keep mode an empty entry is still sent, as an empty string.
    if (m_keep && text.isEmpty())
        return;
    if (m_onSaved)
        m_onSaved(text);
}

KeyField::KeyField(bool enabled, const QString &value, const QString &label, TextAction onSaved,
                   TextAction onChanged, bool required, QWidget *parent)
    : FormField(label, new PemEdit, parent)
    , m_edit(static_cast<PemEdit *>(input()))
    , m_onSaved(std::move(onSaved))
    , m_required(required)
    , m_enabled(enabled)
    , m_keep(keepUnchanged(value)) {
    m_edit->setPlainText(m_keep ? QString() : value);
    m_edit->setPlaceholderText(
        m_keep ? msg(QStringLiteral("/lib/pages/setup/lib_widget/key_field/hint/unchanged"))
               : placeholder());
    m_edit->setEnabled(enabled);
    // onChanged is copied into the lambda and receives the whole text after each edit; a disabled
    // field never reports changes.
    if (enabled && onChanged)
        connect(m_edit, &QPlainTextEdit::textChanged, this,
                [this, onChanged] { onChanged(m_edit->toPlainText()); });
}

QPlainTextEdit *KeyField::textEdit() const {
    return m_edit;
}

QString KeyField::placeholder() {
    return QStringLiteral("-----BEGIN KEY-----\n[base64 encoded body]\n-----END KEY-----");
}

QString KeyField::check() const {
    if (!m_enabled)
        return {};
    const QString text = m_edit->toPlainText();
    // Blank text in keep mode means keep the stored key, so keyCheck is skipped.
    if (m_keep && text.trimmed().isEmpty())
        return {};
    return keyCheck(text, m_required);
}

void KeyField::save() {
    if (!m_enabled)
        return;
    const QString text = m_edit->toPlainText();
    if (m_keep && text.isEmpty())
        return;
    if (m_onSaved)
        m_onSaved(text);
}

CertificateField::CertificateField(const QString &value, const QString &label, TextAction onSaved,
                                   TextAction onChanged, bool required, bool enabled,
                                   QWidget *parent)
    : FormField(label, new PemEdit, parent)
    , m_edit(static_cast<PemEdit *>(input()))
    , m_onSaved(std::move(onSaved))
    , m_required(required)
    , m_enabled(enabled) {
    // No keep mode here: the starting value is shown as it is.
    m_edit->setPlainText(value);
    m_edit->setPlaceholderText(placeholder());
    m_edit->setEnabled(enabled);
    if (enabled && onChanged)
        connect(m_edit, &QPlainTextEdit::textChanged, this,
                [this, onChanged] { onChanged(m_edit->toPlainText()); });
}

QPlainTextEdit *CertificateField::textEdit() const {
    return m_edit;
}

QString CertificateField::placeholder() {
    return certificateHeader + QStringLiteral("\n[base64 encoded body]\n") + certificateFooter;
}

// Static, so a certificate can be checked without a field; it only passes on to certificateCheck.
QString CertificateField::validateInput(const QString &text, bool required) {
    return certificateCheck(text, required);
}

QString CertificateField::check() const {
    if (!m_enabled)
        return {};
    return validateInput(m_edit->toPlainText(), m_required);
}

void CertificateField::save() {
    // Unlike the other two fields, this one sends an empty entry as well.
    if (m_enabled && m_onSaved)
        m_onSaved(m_edit->toPlainText());
}
