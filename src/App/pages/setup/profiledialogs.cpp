#include "profiledialogs.h"

#include "base/foreigntext.h"
#include "db/store.h"
#include "profiles/profilefile.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"

#include <QCoro/QCoroTask>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace {

// A file name made from a profile's name: only characters that mean nothing to a path.
QString suggestedFileName(const QString &profile) {
    QString base = profile;
    base.replace(QRegularExpression(QStringLiteral("[^\\w .-]")), QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.trimmed().isEmpty())
        base = QStringLiteral("profile");
    return base.left(100) + QStringLiteral(".json");
}

// Runs on by itself: nothing waits for it, and it touches no widget.
QCoro::Task<> forgetSecrets(SecretVault &vault, QString name) {
    co_await vault.remove(name);
}

// A profile's name in a message: a name stored by an earlier version or typed on the command
// line may be long or hold anything.
QString quoted(const QString &name) {
    return QStringLiteral("\u201c%1\u201d").arg(quoteForeign(name));
}

} // namespace

QString pickProfilePath(QWidget *parent, bool forSaving, const QString &suggested) {
    const QString filter = QStringLiteral("Profiles (*.json);;All files (*)");
    if (forSaving)
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Export profile"), suggested,
                                            filter);
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Import profile"), {}, filter);
}

QMessageBox *askReplaceProfile(QWidget *parent, const QString &name,
                               std::function<void()> replace) {
    auto *box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Replace profile"),
        QStringLiteral("A profile named %1 already exists. Replace it?").arg(quoted(name)),
        QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("replaceProfileBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yes = box->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    QPushButton *no = box->addButton(QMessageBox::Cancel);
    yes->setObjectName(QStringLiteral("replaceButton"));
    // Replacing loses the old profile: a stray Enter keeps it.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [yes, replace = std::move(replace)](QAbstractButton *clicked) {
                         if (clicked == yes)
                             replace();
                     });
    box->open();
    return box;
}

ProfileNameDialog::ProfileNameDialog(QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this)) {
    setObjectName(QStringLiteral("profileNameDialog"));
    setWindowTitle(QStringLiteral("Save as profile"));

    auto *label = new QLabel(QStringLiteral("Profile &name"), this);
    label->setBuddy(m_name);
    m_name->setObjectName(QStringLiteral("profileNameEdit"));
    m_name->setAccessibleName(QStringLiteral("Profile name"));
    // Room for the longest name in any characters; the rule itself counts characters.
    m_name->setMaxLength(int(2 * kMaxProfileNameChars));
    auto *hint = new QLabel(
        QStringLiteral("Every setting but this monitor's own (its name, static addresses, "
                       "BACnet instance and name, MS/TP MAC and Modbus address)."),
        this);
    hint->setWordWrap(true);
    hint->setProperty("role", QStringLiteral("featureWarning"));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("profileNameProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setProperty("role", QStringLiteral("dangerNote"));
    m_problem->hide();

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("saveProfileButton"));
    m_save->setDefault(true);
    m_save->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        // Nothing typed yet is no mistake: Save stays off without a message.
        const QString problem = name().isEmpty() ? QString() : profileNameProblem(name());
        m_problem->setText(problem);
        m_problem->setVisible(!problem.isEmpty());
        m_name->setAccessibleDescription(problem);
        m_save->setEnabled(!name().isEmpty() && problem.isEmpty());
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_name);
    layout->addWidget(m_problem);
    layout->addWidget(hint);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

QString ProfileNameDialog::name() const {
    return m_name->text().trimmed();
}

ProfileListDialog::ProfileListDialog(Store &store, SecretVault *vault, ProfilePathPicker pickPath,
                                     QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_vault(vault)
    , m_pickPath(std::move(pickPath))
    , m_list(new QListWidget(this))
    , m_status(new QLabel(this)) {
    setObjectName(QStringLiteral("profileListDialog"));
    setWindowTitle(QStringLiteral("Apply profile"));

    auto *label = new QLabel(QStringLiteral("&Saved profiles"), this);
    label->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("profileList"));
    m_list->setAccessibleName(QStringLiteral("Saved profiles"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_status->setObjectName(QStringLiteral("profileListStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("applyProfileButton"));
    m_apply->setDefault(true);
    m_export = buttons->addButton(QStringLiteral("Export\u2026"), QDialogButtonBox::ActionRole);
    m_export->setObjectName(QStringLiteral("exportProfileButton"));
    m_export->setAccessibleName(QStringLiteral("Export profile"));
    m_import = buttons->addButton(QStringLiteral("Import\u2026"), QDialogButtonBox::ActionRole);
    m_import->setObjectName(QStringLiteral("importProfileButton"));
    m_import->setAccessibleName(QStringLiteral("Import profile"));
    buttons->addButton(QDialogButtonBox::Cancel);
    // The action buttons only act: Enter in the list always applies.
    m_export->setAutoDefault(false);
    m_import->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileListDialog::acceptChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, this, &ProfileListDialog::exportChosen);
    connect(m_import, &QPushButton::clicked, this, &ProfileListDialog::importFile);
    connect(m_list, &QListWidget::currentRowChanged, this, &ProfileListDialog::updateButtons);
    // Enter or a double click on a name applies it.
    connect(m_list, &QListWidget::itemActivated, this, &ProfileListDialog::acceptChosen);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    setMinimumSize(460, 340);

    reload({});
    m_list->setFocus(Qt::OtherFocusReason);
}

QString ProfileListDialog::chosen() const {
    const QListWidgetItem *item = m_list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void ProfileListDialog::acceptChosen() {
    // Enter reaches both the list and the default button: the first one closes the dialog.
    if (!chosen().isEmpty() && isVisible())
        accept();
}

void ProfileListDialog::reload(const QString &select) {
    m_list->clear();
    try {
        m_list->addItems(Profiles(m_store).names());
    } catch (const std::exception &error) {
        setStatus(QStringLiteral("The saved profiles could not be read: %1")
                      .arg(QString::fromStdString(error.what())),
                  true);
    }
    if (m_list->count() == 0) {
        if (m_status->text().isEmpty())
            setStatus(QStringLiteral("No profile has been saved yet. Save one from a "
                                     "configured monitor, or import a file."),
                      false);
    } else {
        const auto found = m_list->findItems(select, Qt::MatchExactly);
        m_list->setCurrentItem(found.isEmpty() ? m_list->item(0) : found.first());
    }
    updateButtons();
}

void ProfileListDialog::setStatus(const QString &text, bool problem) {
    m_status->setText(text);
    m_status->setAccessibleName(text);
    m_status->setProperty("role", problem ? QStringLiteral("dangerNote") : QString());
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
}

void ProfileListDialog::updateButtons() {
    const bool any = !chosen().isEmpty();
    m_apply->setEnabled(any);
    m_export->setEnabled(any);
}

void ProfileListDialog::exportChosen() {
    const QString name = chosen();
    if (name.isEmpty())
        return;
    try {
        const std::optional<Profile> profile = Profiles(m_store).get(name);
        if (!profile) {
            reload({});
            setStatus(QStringLiteral("The profile %1 is no longer saved.").arg(quoted(name)), true);
            return;
        }
        const QString path = m_pickPath(this, true, suggestedFileName(name));
        if (path.isEmpty())
            return;
        writeProfileFile(path, *profile);
        setStatus(QStringLiteral("Exported %1 to %2 (without its secrets).")
                      .arg(quoted(name), QDir::toNativeSeparators(path)),
                  false);
    } catch (const std::exception &error) {
        setStatus(QStringLiteral("The profile was not exported: %1")
                      .arg(QString::fromStdString(error.what())),
                  true);
    }
}

void ProfileListDialog::importFile() {
    const QString path = m_pickPath(this, false, {});
    if (path.isEmpty())
        return;
    Profile profile;
    try {
        profile = readProfileFile(path);
    } catch (const std::exception &error) {
        setStatus(QStringLiteral("%1 was not imported: %2")
                      .arg(QDir::toNativeSeparators(path), QString::fromStdString(error.what())),
                  true);
        return;
    }
    bool exists = false;
    try {
        exists = Profiles(m_store).contains(profile.name);
    } catch (const std::exception &) {
        // Reading the name back failed; storing will tell.
    }
    if (exists)
        askReplaceProfile(this, profile.name, [this, profile] { storeImported(profile); });
    else
        storeImported(profile);
}

void ProfileListDialog::storeImported(const Profile &profile) {
    try {
        Profiles(m_store).save(profile);
    } catch (const std::exception &error) {
        setStatus(QStringLiteral("The profile was not imported: %1")
                      .arg(QString::fromStdString(error.what())),
                  true);
        return;
    }
    reload(profile.name);
    setStatus(QStringLiteral("Imported %1. A file holds no secrets: type them on the page after "
                             "applying it.")
                  .arg(quoted(profile.name)),
              false);
    // Secrets kept under the name belonged to the profile the file replaces.
    if (m_vault)
        forgetSecrets(*m_vault, profile.name);
}
