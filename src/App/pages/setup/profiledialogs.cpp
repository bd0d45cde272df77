/*
 * Keeps named profiles in the store through a set of dialogs: a file picker, a replace
 * confirmation, a name dialog for saving or renaming, and a list panel wrapped by a dialog for
 * applying, exporting and importing. The name dialog checks each edit against profileNameProblem
 * and enables its accept button only for a usable name that differs from the current one. The
 * panel rebuilds its list from Profiles on each reload, reports every outcome in its status label,
 * and emits chosenChanged after any change of row or selection; the dialog switches Apply from
 * that signal. Import reads the file first, asks before replacing a profile of the same name, then
 * saves, reloads and drops the vault's secrets kept under that name.
 */
#include "profiledialogs.h"

#include "base/foreigntext.h"
#include "base/messages.h"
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
    // Anything other than a word character, space, dot or hyphen becomes an underscore, so "Room
    // 3/B:east" gives "Room 3_B_east".
    base.replace(QRegularExpression(QStringLiteral("[^\\w .-]")), QStringLiteral("_"));
    // Leading dots are stripped one by one, so "..cfg" becomes "cfg" and the suggestion never
    // starts with a dot.
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    // A name made only of dots or spaces, such as "...", ends up blank here and falls back to
    // "profile".
    if (base.trimmed().isEmpty())
        base = QStringLiteral("profile");
    // Only the first 100 characters are kept, so the suggestion is at most 105 characters
    // including ".json".
    return base.left(100) + QStringLiteral(".json");
}

// Runs on by itself: nothing waits for it, and it touches no widget.
QCoro::Task<> forgetSecrets(SecretVault &vault, QString name) {
    // The name is taken by value, so the coroutine frame holds its own copy after the caller
    // returns. The vault is a reference and has to outlive the removal.
    co_await vault.remove(name);
}

// A profile's name in a message: a name stored by an earlier version or typed on the command
// line may be long or hold anything.
QString quoted(const QString &name) {
    return QStringLiteral("\u201c%1\u201d").arg(quoteForeign(name));
}

} // namespace

QString pickProfilePath(QWidget *parent, bool forSaving, const QString &suggested) {
    // The save dialog offers `suggested` as the file name, while the open dialog ignores it. Both
    // return an empty string when cancelled.
    const QString filter = msg(QStringLiteral("/tool/profiles/file_filter"));
    if (forSaving)
        return QFileDialog::getSaveFileName(
            parent, msg(QStringLiteral("/tool/profiles/export_profile")), suggested, filter);
    return QFileDialog::getOpenFileName(
        parent, msg(QStringLiteral("/tool/profiles/import_profile")), {}, filter);
}

QMessageBox *askReplaceProfile(QWidget *parent, const QString &name,
                               std::function<void()> replace) {
    // The box has no standard buttons of its own: only the two added below exist.
    auto *box = new QMessageBox(QMessageBox::Question,
                                msg(QStringLiteral("/tool/profiles/replace_profile")),
                                msg(QStringLiteral("/tool/profiles/replace_question"),
                                    {{QStringLiteral("name"), quoted(name)}}),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("replaceProfileBox"));
    // The box frees itself once closed, so the returned pointer is only good while the box is
    // open.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yes =
        box->addButton(msg(QStringLiteral("/tool/profiles/replace")), QMessageBox::AcceptRole);
    QPushButton *no = box->addButton(QMessageBox::Cancel);
    yes->setObjectName(QStringLiteral("replaceButton"));
    // Replacing loses the old profile: a stray Enter keeps it.
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    // The lambda owns `replace`, and the box is its context object, so the connection ends with
    // the box. Cancel and Escape also arrive here but do not match `yes`.
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [yes, replace = std::move(replace)](QAbstractButton *clicked) {
                         if (clicked == yes)
                             replace();
                     });
    // open() shows the box window-modal and returns at once, so `replace` runs later from the
    // click, after this function has returned.
    box->open();
    return box;
}

// Save-as form: m_current stays empty, so any valid name enables Save.
ProfileNameDialog::ProfileNameDialog(QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this)) {
    setWindowTitle(msg(QStringLiteral("/tool/profiles/save_as_profile")));
    build(msg(QStringLiteral("/tool/profiles/profile_name_label")),
          msg(QStringLiteral("/tool/profiles/save")),
          msg(QStringLiteral("/tool/profiles/save_as_scope")));
}

// Rename form: m_current holds the old name, which keeps Rename disabled until the name changes.
ProfileNameDialog::ProfileNameDialog(const QString &current, QWidget *parent)
    : QDialog(parent)
    , m_current(current)
    , m_name(new QLineEdit(this)) {
    setWindowTitle(msg(QStringLiteral("/tool/profiles/rename_profile")));
    // A "&" of the name is shown as it is, not taken as the label's shortcut.
    build(msg(QStringLiteral("/tool/profiles/new_name_label"),
              {{QStringLiteral("a"),
                quoted(QString(current).replace(QLatin1Char('&'), QStringLiteral("&&")))}}),
          msg(QStringLiteral("/tool/profiles/rename")), {});
    // build() has already connected textChanged, so this runs the check once. The name equals
    // m_current, so Rename starts disabled.
    m_name->setText(current);
    // Selected so that typing replaces the old name outright.
    m_name->selectAll();
}

// Shared by both constructors. It needs m_name already created, and it must connect textChanged
// before the rename constructor fills in the text.
void ProfileNameDialog::build(const QString &label, const QString &accept, const QString &hint) {
    setObjectName(QStringLiteral("profileNameDialog"));

    auto *caption = new QLabel(label, this);
    caption->setTextFormat(Qt::PlainText);
    // The label's mnemonic moves focus to the field, which is why a "&" in the name is doubled.
    caption->setBuddy(m_name);
    m_name->setObjectName(QStringLiteral("profileNameEdit"));
    m_name->setAccessibleName(msg(QStringLiteral("/tool/profiles/profile_name")));
    // Room for the longest name in any characters; the rule itself counts characters.
    m_name->setMaxLength(int(2 * kMaxProfileNameChars));
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("profileNameProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setProperty("role", QStringLiteral("dangerNote"));
    m_problem->hide();

    auto *buttons = new QDialogButtonBox(this);
    m_save = buttons->addButton(accept, QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("saveProfileButton"));
    m_save->setDefault(true);
    // The field starts empty, so there is nothing to save yet.
    m_save->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Runs on every edit. For example, "  Lab  " is checked as "Lab"; in the rename form, typing
    // back the old name turns the button off again.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        // Nothing typed yet is no mistake: the button stays off without a message.
        const QString problem = name().isEmpty() ? QString() : profileNameProblem(name());
        m_problem->setText(problem);
        m_problem->setVisible(!problem.isEmpty());
        // Screen readers hear the same problem text that is shown under the field.
        m_name->setAccessibleDescription(problem);
        m_save->setEnabled(!name().isEmpty() && problem.isEmpty() && name() != m_current);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(m_name);
    layout->addWidget(m_problem);
    if (!hint.isEmpty()) {
        auto *note = new QLabel(hint, this);
        note->setWordWrap(true);
        note->setProperty("role", QStringLiteral("featureWarning"));
        layout->addWidget(note);
    }
    layout->addSpacing(8);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

// Both validation and the comparison with m_current use this trimmed text.
QString ProfileNameDialog::name() const {
    return m_name->text().trimmed();
}

// `vault` may be null, in which case imports leave secrets alone. Paths come from `pickPath`, not
// straight from pickProfilePath.
ProfileListPanel::ProfileListPanel(Store &store, SecretVault *vault, ProfilePathPicker pickPath,
                                   QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_vault(vault)
    , m_pickPath(std::move(pickPath))
    , m_list(new QListWidget(this))
    , m_status(new QLabel(this))
    , m_export(new QPushButton(msg(QStringLiteral("/tool/profiles/button/export")), this))
    , m_import(new QPushButton(msg(QStringLiteral("/tool/profiles/button/import")), this)) {
    setObjectName(QStringLiteral("profileListPanel"));

    auto *label = new QLabel(msg(QStringLiteral("/tool/profiles/saved_profiles_label")), this);
    label->setBuddy(m_list);
    m_list->setObjectName(QStringLiteral("profileList"));
    m_list->setAccessibleName(msg(QStringLiteral("/tool/profiles/saved_profiles")));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_status->setObjectName(QStringLiteral("profileListStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_export->setObjectName(QStringLiteral("exportProfileButton"));
    m_export->setAccessibleName(msg(QStringLiteral("/tool/profiles/export_profile")));
    m_import->setObjectName(QStringLiteral("importProfileButton"));
    m_import->setAccessibleName(msg(QStringLiteral("/tool/profiles/import_profile")));
    // The action buttons only act: Enter in a list of a dialog applies what is chosen.
    m_export->setAutoDefault(false);
    m_import->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, &ProfileListPanel::exportChosen);
    connect(m_import, &QPushButton::clicked, this, &ProfileListPanel::importFile);
    // A click makes a row current before it selects it, and what is chosen is the selected row:
    // both moves count.
    connect(m_list, &QListWidget::currentRowChanged, this, &ProfileListPanel::updateButtons);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ProfileListPanel::updateButtons);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);

    // Fills the list, makes the first row current and emits chosenChanged before any listener can
    // be connected.
    reload({});
}

// Reads the selection, not the current row, so nothing selected gives an empty name, which keeps
// Export and Apply off.
QString ProfileListPanel::chosen() const {
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Clears the list first, so a failed read leaves it empty, with the error shown as the status.
void ProfileListPanel::reload(const QString &select) {
    m_list->clear();
    try {
        m_list->addItems(Profiles(m_store).names());
    } catch (const std::exception &error) {
        setStatus(msg(QStringLiteral("/tool/profiles/list_unreadable"),
                      {{QStringLiteral("a"), QString::fromStdString(error.what())}}),
                  true);
    }
    if (m_list->count() == 0) {
        // The none-saved text is set only when no status is showing, so the unreadable message
        // just set is kept.
        if (m_status->text().isEmpty())
            setStatus(msg(QStringLiteral("/tool/profiles/none_saved")), false);
    } else {
        // A name that is not in the list, or none at all, falls back to the first row. In single
        // selection, making a row current also selects it, so chosen() returns that name.
        const auto found = m_list->findItems(select, Qt::MatchExactly);
        m_list->setCurrentItem(found.isEmpty() ? m_list->item(0) : found.first());
    }
    // Called explicitly, because clearing an already empty list may change no row and fire no
    // signal.
    updateButtons();
}

void ProfileListPanel::setStatus(const QString &text, bool problem) {
    m_status->setText(text);
    m_status->setAccessibleName(text);
    // A style sheet only re-reads a dynamic property after an unpolish and polish, so the colour
    // follows `problem`.
    m_status->setProperty("role", problem ? QStringLiteral("dangerNote") : QString());
    m_status->style()->unpolish(m_status);
    m_status->style()->polish(m_status);
}

// Emits even when the choice is unchanged; listeners re-read chosen() each time.
void ProfileListPanel::updateButtons() {
    m_export->setEnabled(!chosen().isEmpty());
    Q_EMIT chosenChanged();
}

// Fetches the profile again before asking for a path, so a profile removed meanwhile gets a reload
// and a warning instead of a file.
void ProfileListPanel::exportChosen() {
    const QString name = chosen();
    if (name.isEmpty())
        return;
    try {
        const std::optional<Profile> profile = Profiles(m_store).get(name);
        if (!profile) {
            reload({});
            setStatus(msg(QStringLiteral("/tool/profiles/not_saved_any_more"),
                          {{QStringLiteral("name"), quoted(name)}}),
                      true);
            return;
        }
        const QString path = m_pickPath(this, true, suggestedFileName(name));
        // A cancelled picker leaves the status as it was.
        if (path.isEmpty())
            return;
        // Failures to write are caught below and shown as not_exported.
        writeProfileFile(path, *profile);
        // Native separators, so Windows paths show backslashes.
        setStatus(msg(QStringLiteral("/tool/profiles/exported"),
                      {{QStringLiteral("a"), quoted(name)},
                       {QStringLiteral("b"), QDir::toNativeSeparators(path)}}),
                  false);
    } catch (const std::exception &error) {
        setStatus(msg(QStringLiteral("/tool/profiles/not_exported"),
                      {{QStringLiteral("a"), QString::fromStdString(error.what())}}),
                  true);
    }
}

// The file is read completely before the store is touched, so an unreadable file changes nothing.
void ProfileListPanel::importFile() {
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
        // An exception here leaves `exists` false, so the profile goes straight to storeImported.
        exists = Profiles(m_store).contains(profile.name);
    } catch (const std::exception &) {
        // Reading the name back failed; storing will tell.
    }
    // The profile is copied into the lambda because the box returns before the user answers. The
    // box is a child of this panel, so it cannot outlive the `this` the lambda keeps.
    if (exists)
        askReplaceProfile(this, profile.name, [this, profile] { storeImported(profile); });
    else
        storeImported(profile);
}

// Runs in this order: save, reload with the new name selected, status, forget secrets, announce.
// Setting the status after reload lets the imported message replace anything reload wrote.
void ProfileListPanel::storeImported(const Profile &profile) {
    try {
        Profiles(m_store).save(profile);
    } catch (const std::exception &error) {
        setStatus(msg(QStringLiteral("/tool/profiles/not_imported"),
                      {{QStringLiteral("a"), QString::fromStdString(error.what())}}),
                  true);
        return;
    }
    reload(profile.name);
    setStatus(msg(QStringLiteral("/tool/profiles/imported"),
                  {{QStringLiteral("a"), quoted(profile.name)}}),
              false);
    // Secrets kept under the name belonged to the profile the file replaces.
    if (m_vault)
        forgetSecrets(*m_vault, profile.name);
    // Listeners hear of it only once the list already shows and selects the profile.
    Q_EMIT imported(profile.name);
}

// Wraps a ProfileListPanel and puts its Export and Import buttons into the dialog's own button
// row.
ProfileListDialog::ProfileListDialog(Store &store, SecretVault *vault, ProfilePathPicker pickPath,
                                     QWidget *parent)
    : QDialog(parent)
    , m_panel(new ProfileListPanel(store, vault, std::move(pickPath), this)) {
    setObjectName(QStringLiteral("profileListDialog"));
    setWindowTitle(msg(QStringLiteral("/tool/profiles/apply_profile")));

    auto *buttons = new QDialogButtonBox(this);
    m_apply = buttons->addButton(msg(QStringLiteral("/tool/profiles/apply")),
                                 QDialogButtonBox::AcceptRole);
    m_apply->setObjectName(QStringLiteral("applyProfileButton"));
    m_apply->setDefault(true);
    // The panel's buttons join this box as action buttons beside Apply and Cancel.
    buttons->addButton(m_panel->exportButton(), QDialogButtonBox::ActionRole);
    buttons->addButton(m_panel->importButton(), QDialogButtonBox::ActionRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileListDialog::acceptChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_panel, &ProfileListPanel::chosenChanged, this,
            [this] { m_apply->setEnabled(!chosen().isEmpty()); });
    // The panel emitted chosenChanged in its constructor, before this connection existed, so
    // Apply's first state is set here by hand.
    m_apply->setEnabled(!chosen().isEmpty());
    // Enter or a double click on a name applies it.
    connect(list(), &QListWidget::itemActivated, this, &ProfileListDialog::acceptChosen);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_panel, 1);
    layout->addWidget(buttons);
    setMinimumSize(460, 340);

    // The list has focus from the start, so the arrow keys move between names straight away.
    list()->setFocus(Qt::OtherFocusReason);
}

void ProfileListDialog::acceptChosen() {
    // Enter reaches both the list and the default button: the first one closes the dialog.
    if (!chosen().isEmpty() && isVisible())
        accept();
}
