#pragma once

#include "config/keepsentinel.h"
#include "formfield.h"

#include <QString>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

// A masked single-line entry for a password. Started from the keep sentinel it is empty with a
// hint, and left empty it reports nothing on save, so the owner keeps the sentinel. Only an
// enabled field is checked and saved.
class PasswordField : public FormField {
    Q_OBJECT

public:
    using TextAction = std::function<void(const QString &)>;

    PasswordField(const QString &value, const QString &label, TextAction onSaved,
                  bool required = false, bool enabled = true, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    bool isKeepMode() const { return m_keep; }
    bool isRequired() const { return m_required; }

    // Empty passes, keep mode passes, white space only fails with "required".
    QString check() const override;
    void save() override;

private:
    QLineEdit *m_edit;
    TextAction m_onSaved;
    bool m_required;
    bool m_enabled;
    bool m_keep;
};

// A multi-line entry for PEM text that grows with its content up to 20 lines.
class PemEdit;

// A multi-line entry for a private key in PEM form, with the keep-sentinel rule of
// PasswordField. The check wants a "-----BEGIN …-----" first line and a "-----END …-----" last
// line ("Invalid key").
class KeyField : public FormField {
    Q_OBJECT

public:
    using TextAction = std::function<void(const QString &)>;

    KeyField(bool enabled, const QString &value, const QString &label, TextAction onSaved,
             TextAction onChanged = {}, bool required = false, QWidget *parent = nullptr);

    QPlainTextEdit *textEdit() const;
    bool isKeepMode() const { return m_keep; }
    // Whether an empty entry fails the check (keep mode still passes).
    bool isRequired() const { return m_required; }
    void setRequired(bool required) { m_required = required; }

    QString check() const override;
    void save() override;

    static QString placeholder();

private:
    PemEdit *m_edit;
    TextAction m_onSaved;
    bool m_required;
    bool m_enabled;
    bool m_keep;
};

// A multi-line entry for a certificate in PEM form. The check wants the text, trimmed, to
// begin with the certificate header line and end with its footer line ("Invalid
// certificate"); an empty text passes unless required.
class CertificateField : public FormField {
    Q_OBJECT

public:
    using TextAction = std::function<void(const QString &)>;

    CertificateField(const QString &value, const QString &label, TextAction onSaved,
                     TextAction onChanged = {}, bool required = false, bool enabled = true,
                     QWidget *parent = nullptr);

    QPlainTextEdit *textEdit() const;
    // Whether an empty entry fails the check.
    bool isRequired() const { return m_required; }
    void setRequired(bool required) { m_required = required; }

    QString check() const override;
    // The certificate check of `text` ("" when it passes).
    static QString validateInput(const QString &text, bool required);
    void save() override;

    static QString placeholder();

private:
    PemEdit *m_edit;
    TextAction m_onSaved;
    bool m_required;
    bool m_enabled;
};
