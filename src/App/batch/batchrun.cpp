#include "batchrun.h"

#include "base/crash.h"
#include "base/device_support.h"
#include "base/errors.h"
#include "base/foreigntext.h"
#include "db/store.h"
#include "main.h"
#include "net/net.h"
#include "pages/setup/sendconfiguration.h"
#include "pages/setup/setupcontroller.h"
#include "pages/setup/setupformbuild.h"
#include "pages/setup/setupsection.h"
#include "profiles/profile.h"
#include "profiles/profiles.h"
#include "profiles/secretvault.h"
#include "widgets/formfield.h"
#include "widgets/secretfields.h"

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <cstdio>
#include <exception>

namespace {

QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return escapeForeign(QString::fromUtf8(e.what()).simplified());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

BatchOutcome failure(BatchStatus status, const QString &line) {
    return {status, line, {}};
}

// The page's labels of the monitor's own secrets that the configuration will keep, because
// the monitor reported them as stored and nothing replaced them.
QStringList keptSecrets(const SetupController &controller) {
    const auto kept = [](const QString &value) {
        return value == keepSentinel ? QStringLiteral("kept") : QString();
    };
    ProfileSecrets secrets;
    secrets.wifiPassword = kept(controller.wifiPassword);
    secrets.wifiKey = kept(controller.wifiKey);
    secrets.mqtt2ndPassword = kept(controller.mqtt2ndPassword);
    secrets.mqtt2ndDevicePrivateKey = kept(controller.mqtt2ndDevicePrivateKey);
    return secrets.labels();
}

// The first field, top to bottom, whose check failed: "<label>: <message>".
QString firstFailure(const SetupFormBuild &form) {
    for (SetupSection *section : form.sections()) {
        for (FormField *field : section->shownFields()) {
            if (!field->errorText().isEmpty())
                return QStringLiteral("%1: %2").arg(field->labelText().simplified(),
                                                    field->errorText().simplified());
        }
    }
    return QStringLiteral("a field of the Configure page");
}

// Whatever a line quotes from the monitor or the command line, it stays one line and cannot
// steer the terminal.
void writeLine(FILE *stream, const QString &line) {
    std::fputs((escapeForeign(line) + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The toolkit's own warnings (fonts, platform plug-in, D-Bus) would mix with the one line a
// script reads; only a fatal message still goes out.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

namespace {

// The steps of a batch run. `failingAs` follows the run: it is the status that an exception
// nobody expected ends the run with, by the step it comes from.
QCoro::Task<BatchOutcome> applyProfileSteps(AppContext &context, QString profileName,
                                            std::optional<QString> deviceName,
                                            BatchStatus &failingAs) {
    const QString shownProfile = quoteForeign(profileName);
    // The profile first: a typing mistake in its name should not cost a connection.
    failingAs = BatchStatus::CannotStart;
    std::optional<Profile> profile;
    try {
        Profiles profiles(*context.store);
        profile = profiles.get(profileName);
        if (!profile) {
            QStringList names = profiles.names();
            for (QString &name : names)
                name = quoteForeign(name);
            co_return failure(BatchStatus::UnknownProfile,
                              QStringLiteral("no profile named \"%1\" (saved profiles: %2)")
                                  .arg(shownProfile, names.isEmpty()
                                                         ? QStringLiteral("none")
                                                         : names.join(QStringLiteral(", "))));
        }
    } catch (...) {
        co_return failure(BatchStatus::CannotStart,
                          QStringLiteral("cannot read the profile \"%1\" from the store: %2")
                              .arg(shownProfile, errorText(std::current_exception())));
    }

    // From here on everything depends on what the monitor sent.
    failingAs = BatchStatus::Unreachable;
    const QString host = context.link->deviceHost();
    std::optional<Device> read;
    try {
        read = co_await context.link->getDevice();
    } catch (const ConfigError &error) {
        co_return failure(BatchStatus::CannotStart,
                          QStringLiteral("the tool's configuration file cannot be used: %1")
                              .arg(QString::fromUtf8(error.what()).simplified()));
    } catch (...) {
        co_return failure(BatchStatus::Unreachable,
                          QStringLiteral("the monitor at %1 cannot be read: %2")
                              .arg(host, errorText(std::current_exception())));
    }
    const Device device = *read;
    const QString udid = quoteForeign(device.dudid);
    const QString model = quoteForeign(device.dmodel);
    const QString firmware = quoteForeign(device.dfwv);
    // A version that cannot be compared is a reply that cannot be read, and no gate below
    // could be decided on it.
    bool recentEnough = false;
    try {
        recentEnough = isMinimumFirmware(device.dfwv);
    } catch (...) {
        co_return failure(BatchStatus::Unreachable,
                          QStringLiteral("the monitor %1 (%2) at %3 reports the firmware version "
                                         "\"%4\", which cannot be read")
                              .arg(udid, model, host, firmware));
    }
    if (!recentEnough) {
        co_return failure(
            BatchStatus::OldFirmware,
            QStringLiteral("the monitor %1 (%2) at %3 has firmware %4; %5 or later is needed")
                .arg(udid, model, host, firmware, kMinimumFirmware));
    }

    SetupController controller(device, *context.store);
    co_await controller.onInit();

    BatchOutcome outcome;
    const SecretVault::Loaded secrets = co_await context.vault->load(profileName);
    applyProfile(*profile,
                 secrets.status == SecretVault::Status::Done ? secrets.secrets : ProfileSecrets{},
                 controller);
    if (secrets.status != SecretVault::Status::Done) {
        const QStringList kept = keptSecrets(controller);
        QString warning = QStringLiteral("warning: no secret service is available, so the "
                                         "profile's secrets were not applied");
        if (!kept.isEmpty())
            warning +=
                QStringLiteral("; the monitor keeps its own: ") + kept.join(QStringLiteral(", "));
        outcome.warnings << warning;
    }
    if (deviceName)
        controller.deviceName = *deviceName;

    QStringList unsupported;
    for (const UnsupportedSetting &setting :
         unsupportedSettings(*profile, device.dmodel, device.dfwv))
        unsupported << setting.key;

    // The page's own sections, built on the controller and never shown, check and save it.
    SetupFormBuild form(context, controller);
    if (!form.validate()) {
        co_return failure(BatchStatus::CheckFailed,
                          QStringLiteral("check failed, nothing was sent to the monitor %1: %2")
                              .arg(udid, firstFailure(form)));
    }
    form.save();

    failingAs = BatchStatus::SaveFailed;
    try {
        // Made before it is awaited: GCC 12 destroys temporaries of a co_await expression twice.
        const Dconfig config = controller.toDconfig();
        QCoro::Task<bool> sending =
            sendConfiguration(*context.link, *context.store, device, config, controller.projectName,
                              controller.deviceName);
        co_await std::move(sending);
    } catch (const StoreError &error) {
        co_return failure(BatchStatus::SaveFailed,
                          QStringLiteral("the monitor %1 took the configuration, but the "
                                         "history could not record it: %2")
                              .arg(udid, QString::fromUtf8(error.what()).simplified()));
    } catch (...) {
        co_return failure(BatchStatus::SaveFailed,
                          QStringLiteral("the configuration of the monitor %1 was not saved: %2")
                              .arg(udid, errorText(std::current_exception())));
    }
    // Never fails: a monitor that stops answering now keeps its access point on a while.
    co_await context.link->disableAP();

    outcome.status = BatchStatus::Configured;
    outcome.line = QStringLiteral("%1 %2 %3 unsupported: %4")
                       .arg(udid, model, firmware,
                            unsupported.isEmpty() ? QStringLiteral("none")
                                                  : unsupported.join(QLatin1Char(',')));
    co_return outcome;
}

} // namespace

QCoro::Task<BatchOutcome> applyProfileBatch(AppContext &context, QString profileName,
                                            std::optional<QString> deviceName) {
    // Nothing may escape: the task is waited for at the top of the process, where an exception
    // would leave it waiting for ever instead of ending the run.
    BatchStatus failingAs = BatchStatus::CannotStart;
    try {
        co_return co_await applyProfileSteps(context, profileName, deviceName, failingAs);
    } catch (...) {
        co_return failure(failingAs, QStringLiteral("the run stopped on an unexpected error: %1")
                                         .arg(errorText(std::current_exception())));
    }
}

void prepareBatchProcess() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setConsoleDiagnostics(false);
    qInstallMessageHandler(quietMessages);
}

int runBatch(const GlobalVars &vars, PlatformServices &services, const ToolConfig &config,
             SecretVault &vault, Timing timing) {
    BatchOutcome outcome;
    Store store;
    try {
        store.init(storeDirectory(services), timing.storeBusy);
    } catch (...) {
        outcome = failure(
            BatchStatus::CannotStart,
            QStringLiteral("cannot open the store: %1").arg(errorText(std::current_exception())));
    }
    if (outcome.line.isEmpty()) {
        DeviceLink link(vars.deviceHost, config, timing);
        AppContext context;
        context.vars = vars;
        context.config = config;
        context.timing = timing;
        context.store = &store;
        context.services = &services;
        context.vault = &vault;
        context.link = &link;
        outcome = QCoro::waitFor(applyProfileBatch(context, vars.applyProfile, vars.deviceName));
    }

    const QString program = QStringLiteral("Norvessa_Enterprise_Configuration");
    for (const QString &warning : std::as_const(outcome.warnings))
        writeLine(stderr, QStringLiteral("%1: %2").arg(program, warning));
    if (outcome.status == BatchStatus::Configured)
        writeLine(stdout, outcome.line);
    else
        writeLine(stderr, QStringLiteral("%1: %2").arg(program, outcome.line));
    return int(outcome.status);
}
