/*
 * Implements the profile bar and the check for secrets a configuration still lacks. Saving
 * validates the form and asks for a name, replacing an existing profile only after confirmation.
 * It then writes typed text into the controller and stores the profile, with its secrets going to
 * the secret vault. Applying loads a chosen profile and its secrets, writes them into the
 * controller and emits applied() with a notice of unsupported settings, missing secrets and
 * invalid choices. Both run as coroutines guarded by idle() and a QPointer, because the bar can be
 * destroyed while the vault is awaited.
 */
#include "profilebar.h"

#include "appcontext.h"
#include "base/crash.h"
#include "base/foreigntext.h"
#include "base/messages.h"
#include "config/checks.h"
#include "config/setting.h"
#include "config/setupcontroller.h"
#include "db/store.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"
#include "profiletext.h"
#include "saveform.h"
#include "setupformbuild.h"
#include "widgets/secretfields.h"
#include "widgets/snackbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace {

// Shared by the save and apply notices for when secrets could not go through the secret service.
QString noSecretService() {
    return msg(QStringLiteral("/tool/profiles/no_secret_service"));
}

} // namespace

QStringList missingSecrets(const SetupController &controller) {
    const Device &device = controller.device();
    // A secret is lacking when it is blank after trimming and is not the keep-unchanged value.
    const auto lacking = [](const QString &secret) {
        return secret.trimmed().isEmpty() && !keepUnchanged(secret);
    };
    const QString marker = QStringLiteral("*");
    ProfileSecrets missing;
    // Wi-Fi secrets are asked for only with Wi-Fi on and a non-blank SSID.
    const bool network = controller.wifiEnabled && !controller.wifiSsid.trimmed().isEmpty();
    const bool enterprise = controller.wifiSecurity == QLatin1String("wpa2_enterprise");
    // A secret the monitor keeps only under another network is missing too.
    const auto unkept = [&](const char *key) {
        const Setting *setting = findSetting(QString::fromLatin1(key));
        return setting && applies(*setting, controller) &&
               isEditable(*setting, controller.device()) &&
               checkValue(*setting, controller, valueOf(controller, *setting)) == requiredValue;
    };
    // A password is needed for any security other than none, but with enterprise security only on
    // an ESP32. Enterprise security on another device therefore asks for no password here.
    if (network && controller.wifiSecurity != QLatin1String("none") &&
        (!enterprise || device.isESP32()) &&
        (lacking(controller.wifiPassword) || unkept("wifiPassword")))
        missing.wifiPassword = marker;
    if (network && enterprise && device.isESP32() &&
        device.hasDconfigFeature(DCONFIG_FEATURE::WIFI_ENTERPISE) &&
        (lacking(controller.wifiKey) || unkept("wifiKey")))
        missing.wifiKey = marker;
    // Broker secrets count only with a non-blank broker address and server-certificate support.
    const bool broker = !controller.brokerUri.trimmed().isEmpty() &&
                        device.hasDconfigFeature(DCONFIG_FEATURE::MQTT_SERVER_CERTS);
    // The password is wanted only when a user name is set; the user name is not trimmed for this
    // test.
    if (broker && !controller.mqtt2ndUsername.isEmpty() && lacking(controller.mqtt2ndPassword))
        missing.mqtt2ndPassword = marker;
    // A private key is wanted only alongside a non-blank client certificate, and only with
    // device-certificate support.
    if (broker && device.hasDconfigFeature(DCONFIG_FEATURE::MQTT_DEVICE_CERTS) &&
        !controller.mqtt2ndDeviceCertificate.trimmed().isEmpty() &&
        lacking(controller.mqtt2ndDevicePrivateKey))
        missing.mqtt2ndDevicePrivateKey = marker;
    return missing.labels();
}

// Both buttons and the notice are given the bar as parent in the initializer list, so Qt deletes
// them with it.
ProfileBar::ProfileBar(AppContext &context, SetupController &controller, SetupFormBuild &form,
                       QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_controller(controller)
    , m_form(form)
    , m_saveAs(new QPushButton(msg(QStringLiteral("/tool/profiles/button/save_as")), this))
    , m_apply(new QPushButton(msg(QStringLiteral("/tool/profiles/button/apply")), this))
    , m_notice(new QLabel(this)) {
    setObjectName(QStringLiteral("profileBar"));
    m_saveAs->setObjectName(QStringLiteral("saveAsProfileButton"));
    m_saveAs->setAccessibleName(msg(QStringLiteral("/tool/profiles/save_as_profile")));
    m_saveAs->setToolTip(msg(QStringLiteral("/tool/profiles/save_as_tooltip")));
    m_apply->setObjectName(QStringLiteral("applyProfileButton"));
    m_apply->setAccessibleName(msg(QStringLiteral("/tool/profiles/apply_profile")));
    m_apply->setToolTip(msg(QStringLiteral("/tool/profiles/apply_tooltip")));
    for (QPushButton *button : {m_saveAs, m_apply}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("role", QStringLiteral("secondary"));
    }
    m_notice->setObjectName(QStringLiteral("profileNotice"));
    m_notice->setWordWrap(true);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notice->setFocusPolicy(Qt::NoFocus);
    m_notice->hide();

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    buttons->addWidget(m_saveAs);
    buttons->addWidget(m_apply);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(buttons);
    layout->addWidget(m_notice);

    connect(m_saveAs, &QPushButton::clicked, this, &ProfileBar::startSaveAs);
    connect(m_apply, &QPushButton::clicked, this, &ProfileBar::startApply);
}

void ProfileBar::setNotice(const QString &text, bool problem) {
    m_notice->setText(text);
    // Read by a screen reader as it stands, like the text itself.
    m_notice->setAccessibleName(text);
    m_notice->setProperty("role", problem ? QStringLiteral("dangerNote") : QString());
    // Style sheets do not re-read a changed dynamic property by themselves; unpolish then polish
    // applies the new role.
    m_notice->style()->unpolish(m_notice);
    m_notice->style()->polish(m_notice);
    m_notice->setVisible(!text.isEmpty());
}

// Passing false leaves the current notice in place; the callers set the outcome notice afterwards.
void ProfileBar::setRunning(bool running, const QString &notice) {
    m_running = running;
    // The secret service may take a while to answer: say what is waiting. The buttons stay
    // enabled (and keep the keyboard focus) but do nothing meanwhile.
    if (running)
        setNotice(notice);
}

bool ProfileBar::idle() const {
    // While the monitor is being saved the controller must not change under the save.
    // A bar whose page has been replaced (disabled then) no longer acts.
    return !m_running && isEnabled() && !m_form.saveForm()->busy();
}

void ProfileBar::startSaveAs() {
    if (!idle())
        return;
    // Only what passes the page's checks is worth keeping for other monitors.
    if (!m_form.validate()) {
        ksnackbarError(this, msg(QStringLiteral("/lib/pages/setup/form/validation_error")),
                       m_context.timing);
        return;
    }
    // The dialog deletes itself on close. open() returns at once, and the chosen name is handled
    // in the accepted slot.
    auto *dialog = new ProfileNameDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QString name = dialog->name();
        bool exists = false;
        // If the store cannot be read, the failure is reported and exists stays false, so the
        // profile is saved without the replace question.
        try {
            exists = Profiles(*m_context.store).contains(name);
        } catch (...) {
            reportCrash(std::current_exception());
        }
        if (exists)
            askReplaceProfile(this, name, [this, name] { saveAs(name); });
        else
            saveAs(name);
    });
    dialog->open();
}

void ProfileBar::saveAs(const QString &name) {
    // Checked again, because something may have started while the name or replace dialog was open.
    if (!idle())
        return;
    // The task is started and not awaited; the QPointer lets it tell whether the bar was deleted
    // while it waited.
    runSaveAs(QPointer<ProfileBar>(this), name);
}

QCoro::Task<> ProfileBar::runSaveAs(QPointer<ProfileBar> bar, QString name) {
    // A QCoro task runs at once until its first co_await, so bar is still valid up to there.
    bar->setRunning(true, msg(QStringLiteral("/tool/profiles/saving"),
                              {{QStringLiteral("a"), quotedProfileName(name)}}));
    // What is typed reaches the controller the way the save button writes it.
    bar->m_form.save();
    Profile profile;
    ProfileSecrets secrets;
    try {
        profile = captureProfile(name, bar->m_controller);
        secrets = captureSecrets(bar->m_controller);
        // The profile is stored before any secret goes to the vault. A failure up to here ends the
        // save with a problem notice and leaves the vault untouched.
        Profiles(*bar->m_context.store).save(profile);
    } catch (...) {
        reportCrash(std::current_exception());
        bar->setNotice(msg(QStringLiteral("/tool/profiles/not_saved"),
                           {{QStringLiteral("a"), quotedProfileName(name)},
                            {QStringLiteral("b"), profileErrorText(std::current_exception())}}),
                       true);
        bar->setRunning(false);
        co_return;
    }
    SecretVault *vault = bar->m_context.vault;
    SecretVault::Status status = SecretVault::Status::Unavailable;
    if (vault)
        status = co_await vault->store(name, secrets);
    // The bar may have been destroyed during the await.
    if (!bar)
        co_return;
    bar->setRunning(false);
    // Done, or nothing to keep: a profile with no secrets saved while the vault is unavailable
    // still reports a plain save.
    if (status == SecretVault::Status::Done || secrets.isEmpty()) {
        bar->setNotice(msg(QStringLiteral("/tool/profiles/saved"),
                           {{QStringLiteral("name"), quotedProfileName(name)}}));
        co_return;
    }
    // Otherwise the notice names each secret that was not kept.
    bar->setNotice(msg(QStringLiteral("/tool/profiles/saved_without_secrets"),
                       {{QStringLiteral("a"), quotedProfileName(name)},
                        {QStringLiteral("b"), noSecretService()},
                        {QStringLiteral("c"), secrets.labels().join(u", ")}}));
}

void ProfileBar::startApply() {
    if (!idle())
        return;
    // pickPath is passed on, so export and import in the list use the picker set on this bar.
    auto *dialog = new ProfileListDialog(*m_context.store, m_context.vault, pickPath, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { applyNamed(dialog->chosen()); });
    dialog->open();
}

void ProfileBar::applyNamed(const QString &name) {
    if (name.isEmpty() || !idle())
        return;
    runApply(QPointer<ProfileBar>(this), name);
}

QCoro::Task<> ProfileBar::runApply(QPointer<ProfileBar> bar, QString name) {
    // The store is read before the running state is set, so a read failure or a missing profile
    // leaves the bar idle.
    std::optional<Profile> profile;
    try {
        profile = Profiles(*bar->m_context.store).get(name);
    } catch (...) {
        reportCrash(std::current_exception());
        bar->setNotice(msg(QStringLiteral("/tool/profiles/unreadable"),
                           {{QStringLiteral("a"), quotedProfileName(name)},
                            {QStringLiteral("b"), profileErrorText(std::current_exception())}}),
                       true);
        co_return;
    }
    if (!profile) {
        bar->setNotice(msg(QStringLiteral("/tool/profiles/no_such_profile"),
                           {{QStringLiteral("name"), quotedProfileName(name)}}),
                       true);
        co_return;
    }
    bar->setRunning(true, msg(QStringLiteral("/tool/profiles/applying"),
                              {{QStringLiteral("a"), quotedProfileName(name)}}));
    SecretVault::Loaded loaded;
    if (SecretVault *vault = bar->m_context.vault)
        loaded = co_await vault->load(name);
    if (!bar)
        co_return;
    bar->setRunning(false);
    // During the await a save may have started or the page may have been replaced. In either case
    // the notice is cleared and the controller is left as it was.
    if (!bar->idle()) {
        bar->setNotice({});
        co_return;
    }
    const bool vaultAvailable = loaded.status == SecretVault::Status::Done;
    // Typed text first, so that the per-device fields keep it and the rest is replaced.
    bar->m_form.save();
    // Secrets are applied only when the vault answered Done; otherwise an empty set is passed.
    applyProfile(*profile, vaultAvailable ? loaded.secrets : ProfileSecrets{}, bar->m_controller);
    const QString notice = bar->applyNotice(*profile, vaultAvailable);
    // The page is rebuilt from the controller: this bar goes with it.
    Q_EMIT bar->applied(notice);
}

QString ProfileBar::applyNotice(const Profile &profile, bool vaultAvailable) const {
    // The notice has one line per finding, joined with newlines; the first line says the profile
    // was applied.
    QStringList lines{msg(QStringLiteral("/tool/profiles/applied"),
                          {{QStringLiteral("name"), quotedProfileName(profile.name)}})};
    const Device &device = m_controller.device();
    // An unreadable firmware description adds a line instead of ending the notice.
    try {
        const QList<UnsupportedSetting> unsupported = unsupportedSettings(profile, device);
        if (!unsupported.isEmpty())
            lines << describeUnsupported(unsupported);
    } catch (...) {
        reportCrash(std::current_exception());
        lines << msg(QStringLiteral("/tool/profiles/firmware_unreadable"));
    }
    const QStringList missing = missingSecrets(m_controller);
    // Without the vault, the line is prefixed with the no-secret-service message.
    if (!missing.isEmpty())
        lines << (vaultAvailable ? QString() : noSecretService() + QLatin1Char(' ')) +
                     msg(QStringLiteral("/tool/profiles/type_for_monitor"),
                         {{QStringLiteral("a"), missing.join(u", ")}});
    // What this monitor does not offer (a Wi-Fi security, a datalink) must be chosen anew.
    QStringList notOffered;
    try {
        for (const SettingFailure &failure : validate(m_controller)) {
            // Only settings marked offered count, and failures that merely ask for a value are
            // left out of this list.
            if (failure.setting->offered && failure.message != requiredValue)
                notOffered << labelOf(*failure.setting) + QStringLiteral(": ") + failure.message;
        }
    } catch (...) {
        reportCrash(std::current_exception());
    }
    if (!notOffered.isEmpty())
        lines << msg(QStringLiteral("/tool/profiles/choose_again"),
                     {{QStringLiteral("a"), notOffered.join(u"; ")}});
    return lines.join(QLatin1Char('\n'));
}
