/*
 * Holds one simulated monitor's state and answers its decrypted requests. handle routes a "get" to
 * identity values, live readings, the log and self-test results, a "set" to the four commands, and
 * a "dconfig" write to validation and merging into the stored configuration. The configuration
 * starts as the factory one, which also serves as the type model for every write and every state
 * file. load must run before any request so that the state file is read, or created from the
 * current configuration. After that, each write, and in tally mode an access point change, is
 * saved back.
 */
#include "monitorstate.h"

#include "base/json.h"
#include "console.h"
#include "secrets.h"

#include <QFile>
#include <QSaveFile>

#include <array>

namespace {

// These names are answered from the state itself rather than from LiveReadings; get accepts them
// together with LiveReadings::isReadingName.
constexpr std::array identityNames = {"dudid",        "dsn",   "dmodel",  "dmac", "dethmac",
                                      "dfwv",         "slife", "dconfig", "log",  "autotest_state",
                                      "autotest_resp"};
// These are the only commands set accepts, and each runs only when its value is exactly the
// integer 1.
constexpr std::array commandNames = {"dapoff", "autotest", "dco2_cali", "dsgp_reset"};

template <size_t N>
bool isOneOf(const std::string &name, const std::array<const char *, N> &names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string text(const QString &value) {
    return value.toStdString();
}

Json defaultLogSettings() {
    Json settings = Json::object();
    settings["debug_mask"] = "00000000";
    settings["level"] = 3;
    return settings;
}

// The log settings of a "dconfig" write or the state file: "debug_mask" as up to eight
// hexadecimal digits and "level" from 0 to 5, each optional.
void checkLogSettings(const Json &settings) {
    if (!settings.is_object())
        throw BadRequest("dconfig member \"log\" must be an object");
    // Any member other than these two is refused. For example, "1F" and "00000000" pass while ""
    // or nine digits fail, and level 5 passes while 6 or 2.5 fail.
    for (const auto &[name, value] : settings.items()) {
        if (name == "debug_mask") {
            const bool hex = value.is_string() && !value.get_ref<const std::string &>().empty() &&
                             value.get_ref<const std::string &>().size() <= 8 &&
                             value.get_ref<const std::string &>().find_first_not_of(
                                 "0123456789abcdefABCDEF") == std::string::npos;
            if (!hex)
                throw BadRequest("\"log/debug_mask\" must be up to 8 hexadecimal digits");
        } else if (name == "level") {
            if (!value.is_number_integer() || value < 0 || value > 5)
                throw BadRequest("\"log/level\" must be an integer from 0 to 5");
        } else {
            throw BadRequest("unknown member \"log/" + name + "\"");
        }
    }
}

// Words the type error after the factory value. A null never reaches here, because checkTypes
// skips it.
const char *kindName(const Json &value) {
    if (value.is_boolean())
        return "a boolean";
    if (value.is_number_integer())
        return "an integer";
    if (value.is_number())
        return "a number";
    if (value.is_string())
        return "a text";
    if (value.is_array())
        return "an array";
    return "an object";
}

// A written member must have the JSON type that the factory configuration gives it (null
// stands for any type; integers are accepted where a real number is stored).
void checkTypes(const Json &incoming, const Json &model, const std::string &path) {
    // Members missing from the model, and null on either side, pass unchecked. A null model member
    // such as "static" accepts any value, and its contents are not checked.
    for (const auto &[name, value] : incoming.items()) {
        const auto found = model.find(name);
        if (found == model.end() || found->is_null() || value.is_null())
            continue;
        // An integer model member needs an integer value, while a real one accepts both:
        // dbroker_port 1883.0 is refused, but dbacnet_co2_cov 12 is accepted.
        const bool fits = found->is_number_integer() ? value.is_number_integer()
                          : found->is_number()       ? value.is_number()
                                                     : value.type() == found->type();
        if (!fits)
            throw BadRequest("dconfig member \"" + path + name + "\" must be " + kindName(*found));
        // Nested objects are checked with their path, so an error names a member such as
        // "bacnet/dbacnet_port".
        if (value.is_object())
            checkTypes(value, *found, path + name + "/");
    }
}

// Objects are merged member by member; every other value, arrays included, replaces what was
// stored.
void mergeInto(Json &stored, const Json &incoming) {
    for (const auto &[name, value] : incoming.items()) {
        // operator[] creates a missing member, so names not yet stored are added.
        Json &target = stored[name];
        if (target.is_object() && value.is_object())
            mergeInto(target, value);
        else
            target = value;
    }
}

// One check entry of a self-test result: "c" is 0 when online and -1 otherwise, followed by the
// host and port.
Json check(int code, const std::string &host, int port) {
    Json field = Json::object();
    field["c"] = code;
    field["h"] = host;
    field["p"] = port;
    return field;
}

// A member that should hold an object, or an empty object when it does not.
Json objectAt(const Json &config, const char *name) {
    const auto found = config.find(name);
    return found != config.end() && found->is_object() ? *found : Json::object();
}

// The addresses of an interface: its static block when it has one, else what a DHCP server
// on a typical installer network would hand out.
void addAddresses(Json &interface, const Json &staticBlock, const char *dhcpAddress) {
    // A static block counts only if it is an object with a non-empty "ip"; otherwise the fixed
    // DHCP-style values are used.
    const bool hasStatic = staticBlock.is_object() && !staticBlock.value("ip", "").empty();
    interface["ip"] = hasStatic ? staticBlock.value("ip", "") : dhcpAddress;
    interface["mask"] = hasStatic ? staticBlock.value("submask", "") : "255.255.255.0";
    interface["gtw"] = hasStatic ? staticBlock.value("gateway", "") : "192.168.1.1";
}

} // namespace

MonitorState::MonitorState(const MonitorIdentity &identity, const MonitorBehaviour &behaviour,
                           const QString &stateFile)
    : m_identity(identity)
    , m_behaviour(behaviour)
    , m_stateFile(stateFile)
    , m_configuration(factoryConfiguration())
    , m_logSettings(defaultLogSettings())
    , m_log(behaviour.logLinesPerSecond, m_readings) {
    m_clock.start();
    // The startup line is the first unread line of the log.
    m_log.note('I', QStringLiteral("system"),
               QStringLiteral("%1 firmware %2 started").arg(identity.model, identity.firmware));
}

void MonitorState::load(const Json &initial) {
    // A caller's initial configuration is type-checked and merged first. If the state file exists,
    // it later replaces the whole configuration, so the initial one survives only when there is no
    // state file or the file is new.
    if (!initial.is_null()) {
        if (!initial.is_object())
            throw std::runtime_error("the initial configuration must be a JSON object");
        try {
            checkTypes(initial, factoryConfiguration(), "");
        } catch (const BadRequest &error) {
            throw std::runtime_error(std::string("initial configuration: ") + error.what());
        }
        mergeInto(m_configuration, initial);
    }
    if (m_stateFile.isEmpty())
        return;
    QFile file(m_stateFile);
    // A missing file is created at once from the factory configuration plus any initial one.
    if (!file.exists()) {
        save(m_configuration, m_logSettings, m_configurationWrites);
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            text(QStringLiteral("cannot read %1: %2").arg(m_stateFile, file.errorString())));
    const auto where = text(m_stateFile);
    Json state;
    // A parse error and a value that is not an object both end in the same message.
    try {
        state = parseJson(file.readAll().toStdString());
    } catch (const std::exception &) {
        throw std::runtime_error(where + " does not hold a JSON object");
    }
    if (!state.is_object())
        throw std::runtime_error(where + " does not hold a JSON object");
    if (!state.contains("dconfig") || !state["dconfig"].is_object())
        throw std::runtime_error(where + " has no \"dconfig\" object");
    // The log settings start from the defaults, so a file without "log", or with only one of its
    // members, still has both.
    Json logSettings = defaultLogSettings();
    try {
        checkTypes(state["dconfig"], factoryConfiguration(), "");
        if (state.contains("log")) {
            checkLogSettings(state["log"]);
            mergeInto(logSettings, state["log"]);
        }
    } catch (const BadRequest &error) {
        throw std::runtime_error(where + ": " + error.what());
    }
    // The tally members are read only in tally mode. When absent they default to 0 writes and the
    // access point on.
    if (m_behaviour.keepsTally) {
        const Json writes = state.value("dconfig_writes", Json(0));
        const Json accessPoint = state.value("ap_on", Json(true));
        if (!writes.is_number_integer() || writes < 0 || !accessPoint.is_boolean())
            throw std::runtime_error(where + ": \"dconfig_writes\" must be a whole number and "
                                             "\"ap_on\" a boolean");
        m_configurationWrites = writes.get<int>();
        m_accessPointOn = accessPoint.get<bool>();
    }
    // Nothing from the file is assigned until every check has passed. Its "dconfig" is taken as it
    // stands, not merged onto the factory one.
    m_configuration = state["dconfig"];
    m_logSettings = logSettings;
    m_log.setLevel(m_logSettings["level"].get<int>());
}

// Returns a new object on each call. It is both the starting configuration and the type model, and
// its null members accept any type.
Json MonitorState::factoryConfiguration() {
    Json wifi = Json::object();
    wifi["static"] = nullptr;
    wifi["enabled"] = true;

    Json ethernet = Json::object();
    ethernet["static"] = nullptr;

    Json bacnet = Json::object();
    bacnet["dbacnet_id"] = 0;
    bacnet["dbacnet_port"] = 47808;
    bacnet["dbacnet_bbmd_time"] = 60000;
    bacnet["dbacnet_co2_cov"] = 10.0;
    bacnet["dbacnet_humid_cov"] = 5.0;
    bacnet["dbacnet_o3_cov"] = 10.0;
    bacnet["dbacnet_pm10_cov"] = 5.0;
    bacnet["dbacnet_pm25_cov"] = 2.0;
    bacnet["dbacnet_temp_cov"] = 0.5;
    bacnet["dbacnet_tvoc_cov"] = 20.0;
    bacnet["dbacnet_sensor0_lifespan_cov"] = 0.1;
    bacnet["dbacnet_sensor1_lifespan_cov"] = 0.1;
    bacnet["dbacnet_name"] = "";
    bacnet["mstp_baudrate"] = 38400;
    bacnet["mstp_max_master"] = 127;
    bacnet["mstp_mac_addr"] = 0;
    bacnet["active_datalink"] = 0;

    Json mqtt = Json::object();
    mqtt["tls_enable"] = false;
    mqtt["tls_server_certificate"] = "";
    mqtt["username"] = "";
    mqtt["password"] = "";
    mqtt["format"] = 2;
    mqtt["topic_data"] = "";
    mqtt["topic_info"] = "";
    mqtt["tls_device_certificate"] = "";
    mqtt["tls_device_private_key"] = "";
    mqtt["client_id"] = "";

    Json ntp = Json::object();
    ntp["hostname"] = "";
    ntp["port"] = 123;
    ntp["dhcp_enable"] = false;

    Json proxy = Json::object();
    proxy["hostname"] = "";
    proxy["certificate"] = "";
    proxy["port"] = 0;

    Json config = Json::object();
    config["dwifi"] = wifi;
    config["dethernet"] = ethernet;
    config["dbroker_uri"] = "";
    config["dbroker_port"] = 1883;
    config["dbroker_ssl"] = false;
    config["dbroker_freq_sec"] = 60;
    config["dname"] = "";
    config["dmodbus"] = 0;
    config["dmodbus_rate"] = 9600;
    config["dmodbus_parity"] = 2;
    config["daqi_std"] = "us";
    config["dpm25_aqi_enabled"] = true;
    config["dtvoc_aqi_enabled"] = true;
    config["dco2_aqi_enabled"] = true;
    config["dco_aqi_enabled"] = true;
    config["dhcho_aqi_enabled"] = true;
    config["dstandby"] = false;
    config["preferred_connection"] = 0;
    config["dauto_reboot_primary_mqtt"] = true;
    config["dprimary_mqtt_enable"] = true;
    config["bacnet"] = bacnet;
    config["dmqtt2nd"] = mqtt;
    config["dap_timeout_secs"] = 900;
    config["ntp"] = ntp;
    config["proxy"] = proxy;
    config["dtemp_offset"] = 0.0;
    config["dhumid_offset"] = 0.0;
    config["dipv6_force"] = false;
    config["insecure_downloads_allowed"] = true;
    return config;
}

// Each reply wraps the operation's result in "resp". A BadRequest thrown by a handler propagates
// before the reply is returned.
Json MonitorState::handle(const Envelope &request) {
    Json reply = Json::object();
    switch (request.operation) {
    case Operation::Get:
        reply["resp"] = get(request.body);
        break;
    case Operation::Set:
        reply["resp"] = set(request.body);
        break;
    case Operation::Dconfig:
        reply["resp"] = writeConfiguration(request.body);
        break;
    }
    return reply;
}

Json MonitorState::get(const Json &names) {
    // Every name is checked before anything is read, so that a refused request does not
    // consume log lines.
    for (const Json &item : names) {
        const auto &name = item.get_ref<const std::string &>();
        if (!isOneOf(name, identityNames) && !LiveReadings::isReadingName(name))
            throw BadRequest("unknown value \"" + name + "\" in \"get\"");
    }
    Json values = Json::object();
    // Live readings are sampled at most once per request, so all the readings and their "ts" come
    // from the same call.
    Json readings;
    for (const Json &item : names) {
        const auto &name = item.get_ref<const std::string &>();
        if (name == "dudid") {
            values[name] = text(m_identity.udid);
        } else if (name == "dsn") {
            values[name] = text(m_identity.serial);
        } else if (name == "dmodel") {
            values[name] = text(m_identity.model);
        } else if (name == "dmac") {
            values[name] = text(m_identity.mac);
        } else if (name == "dethmac") {
            // This is left out for a monitor without Ethernet, just as "dconfig" is left out when
            // configuration reporting is off.
            if (!m_identity.ethMac.isEmpty())
                values[name] = text(m_identity.ethMac);
        } else if (name == "dfwv") {
            values[name] = text(m_identity.firmware);
        } else if (name == "slife") {
            values[name] = Json::array(
                {{{"type", "pms5003"}, {"life", 87.5}}, {{"type", "sgp40"}, {"life", 93.2}}});
        } else if (name == "dconfig") {
            if (m_behaviour.reportsConfiguration)
                values[name] = withSecretsHidden(m_configuration);
        } else if (name == "log") {
            // Reading the log consumes it, so a second "get" of "log" returns only the lines made
            // since the first.
            values[name] = text(m_log.takeNew());
        } else if (name == "autotest_state") {
            values[name] = selfTestState();
        } else if (name == "autotest_resp") {
            values[name] = selfTestResult();
        } else {
            // "ts" also lands in this branch.
            if (readings.is_null())
                readings = m_readings.read();
            values[name] = readings[name];
        }
    }
    // Live readings always come with the time they were taken.
    if (!readings.is_null() && !values.contains("ts"))
        values["ts"] = readings["ts"];
    return values;
}

Json MonitorState::set(const Json &commands) {
    // An empty object is refused. Every command is checked before any runs, so one bad command
    // leaves all state unchanged.
    if (commands.empty())
        throw BadRequest("\"set\" carries no command");
    for (const auto &[name, value] : commands.items()) {
        if (!isOneOf(name, commandNames))
            throw BadRequest("unknown command \"" + name + "\" in \"set\"");
        // The integer test comes first, so 1.0 or true is refused.
        if (!value.is_number_integer() || value != 1)
            throw BadRequest("command \"" + name + "\" must be 1");
    }
    Json done = Json::object();
    for (const auto &[name, value] : commands.items()) {
        if (name == "dapoff") {
            const bool wasOn = m_accessPointOn;
            m_accessPointOn = false;
            // In tally mode the access point state is saved only on the change from on to off; a
            // second dapoff finds it already off.
            if (m_behaviour.keepsTally && wasOn)
                save(m_configuration, m_logSettings, m_configurationWrites);
            m_log.note('I', QStringLiteral("ap"), QStringLiteral("access point switched off"));
        } else if (name == "autotest") {
            // A repeated autotest restarts the timer.
            m_autotestStartedMs = m_clock.elapsed();
            m_log.note('I', QStringLiteral("autotest"),
                       QStringLiteral("network self-test started"));
        } else if (name == "dco2_cali") {
            m_readings.calibrateCo2();
            m_log.note('I', QStringLiteral("co2"),
                       QStringLiteral("forced calibration to outdoor level"));
        } else {
            m_readings.resetTvocBaseline();
            m_log.note('I', QStringLiteral("sgp"),
                       QStringLiteral("baseline reset, burning in again"));
        }
        done[name] = "ok";
    }
    return done;
}

Json MonitorState::writeConfiguration(Json incoming) {
    // Works on copies of the configuration and log settings, which are assigned only after save
    // has succeeded.
    Json logSettings = m_logSettings;
    // "log" is not part of the stored configuration: it is checked and merged into the log
    // settings, then removed before the type check.
    if (const auto found = incoming.find("log"); found != incoming.end()) {
        checkLogSettings(*found);
        mergeInto(logSettings, *found);
        incoming.erase(found);
    }
    checkTypes(incoming, factoryConfiguration(), "");
    // This runs after the type check and before the merge. The paths it returns are reported
    // below, once the write is stored.
    const auto unresolved = keepStoredSecrets(incoming, m_configuration);
    Json configuration = m_configuration;
    mergeInto(configuration, incoming);
    // The count passed to save already includes this write, and m_configurationWrites is raised
    // only when save has not thrown.
    save(configuration, logSettings, m_configurationWrites + 1);
    ++m_configurationWrites;

    m_configuration = std::move(configuration);
    m_logSettings = std::move(logSettings);
    m_log.setLevel(m_logSettings["level"].get<int>());
    for (const auto &pointer : unresolved)
        printErr(QStringLiteral("the keep sentinel came for %1, where no secret is stored; "
                                "it is now empty")
                     .arg(QString::fromStdString(pointer)));
    // The log line names the top-level members written, as in "stored dname ntp". A write of only
    // "log" gives "log settings changed".
    QStringList members;
    for (const auto &[name, value] : incoming.items())
        members.append(QString::fromStdString(name));
    m_log.note('I', QStringLiteral("config"),
               members.isEmpty() ? QStringLiteral("log settings changed")
                                 : QStringLiteral("stored %1").arg(members.join(QLatin1Char(' '))));
    Json done = Json::object();
    done["dconfig"] = "ok";
    return done;
}

bool MonitorState::selfTestFinished() const {
    // With autotestSeconds 15, the test is finished from 15000 ms after the command; with 0 it is
    // finished at once.
    return m_autotestStartedMs &&
           m_clock.elapsed() - *m_autotestStartedMs >= qint64(m_behaviour.autotestSeconds) * 1000;
}

Json MonitorState::selfTestState() const {
    // The state is idle until the first autotest, running until the delay passes, and done after
    // that.
    if (!m_autotestStartedMs)
        return "idle";
    return selfTestFinished() ? "done" : "running";
}

// A result shaped by the stored configuration: the Wi-Fi interface joins its first network,
// Ethernet (when the monitor has it) is plugged in, and the preferred interface carries the
// traffic. Every check passes where the interface is usable.
Json MonitorState::selfTestResult() const {
    // The result is null until the self-test has finished.
    if (!selfTestFinished())
        return nullptr;

    const Json wifiConfig = objectAt(m_configuration, "dwifi");
    const Json networks = wifiConfig.value("networks", Json::array());
    const Json network = networks.is_array() && !networks.empty() && networks[0].is_object()
                             ? networks[0]
                             : Json::object();
    const std::string ssid = network.value("ssid", "");
    // Wi-Fi counts as up only when it is enabled (default true) and the first network has a
    // non-empty ssid. Being online needs Wi-Fi or an Ethernet MAC, and every check gets code 0
    // when online and -1 otherwise.
    const bool wifiUp = wifiConfig.value("enabled", true) && !ssid.empty();
    const bool hasEthernet = !m_identity.ethMac.isEmpty();

    const Json ntpConfig = objectAt(m_configuration, "ntp");
    const std::string ntpHost = ntpConfig.value("hostname", "");
    const bool online = wifiUp || hasEthernet;
    const int failed = online ? 0 : -1;

    Json services = Json::object();
    // mqtt0 is present unless the primary broker is disabled. mqtt1 appears only with a broker
    // URI, using dbroker_port.
    if (m_configuration.value("dprimary_mqtt_enable", true))
        services["mqtt0"] = check(failed, "mqtt.norvessa.example", 8883);
    const std::string broker = m_configuration.value("dbroker_uri", "");
    if (!broker.empty())
        services["mqtt1"] = check(failed, broker, m_configuration.value("dbroker_port", 1883));
    services["api"] = check(failed, "api.norvessa.example", 443);
    services["dl"] = check(failed, "dl.norvessa.example", 443);

    Json wifi = Json::object();
    wifi["ssid"] = ssid;
    const Json passwords = wifiConfig.value("passwords", Json::object());
    const bool hasPassword =
        passwords.is_object() && passwords.contains(ssid) && passwords[ssid].is_object();
    // The password reported is the "plaintext" member of passwords[ssid], or empty when there is
    // none.
    wifi["pwd"] = hasPassword ? passwords[ssid].value("plaintext", "") : "";
    wifi["mac"] = text(m_identity.mac);
    if (wifiUp) {
        addAddresses(wifi, wifiConfig.value("static", Json()), "192.168.1.57");
        wifi["dns1"] = "192.168.1.1";
        wifi["dns2"] = "8.8.8.8";
    }

    Json eth = Json::object();
    if (hasEthernet) {
        eth["mac"] = text(m_identity.ethMac);
        addAddresses(eth, objectAt(m_configuration, "dethernet").value("static", Json()),
                     "192.168.1.58");
        eth["dns"] = "192.168.1.1";
    }

    // The summary describes the interface that carries the traffic, which runs the checks.
    Json summary = Json::object();
    if (online) {
        const int preferred = m_configuration.value("preferred_connection", 0);
        // Wi-Fi carries the traffic when it is up and either there is no Ethernet or
        // preferred_connection is 2; otherwise Ethernet does. With Ethernet present and preferred
        // 0, the summary takes the Ethernet addresses.
        Json &active = wifiUp && (!hasEthernet || preferred == 2) ? wifi : eth;
        for (const char *member : {"ip", "mask", "gtw"})
            summary[member] = active[member];
        summary["dns"] = "192.168.1.1";
        // The service checks appear both under the active interface and in the summary.
        active.update(services);
    }
    // When offline, the summary holds only the failed checks.
    summary.update(services);

    Json result = Json::object();
    result["ntp"] =
        check(failed, ntpHost.empty() ? "pool.ntp.org" : ntpHost, ntpConfig.value("port", 123));
    result["network"] = summary;
    // wifi is reported whenever it is enabled, even with no network set; eth is reported only when
    // the monitor has Ethernet.
    if (wifiConfig.value("enabled", true))
        result["wifi"] = wifi;
    if (hasEthernet)
        result["eth"] = eth;
    return result;
}

void MonitorState::save(const Json &configuration, const Json &logSettings,
                        int configurationWrites) const {
    // Without a state file, nothing is persisted.
    if (m_stateFile.isEmpty())
        return;
    Json state = Json::object();
    state["dconfig"] = configuration;
    state["log"] = logSettings;
    if (m_behaviour.keepsTally) {
        state["dconfig_writes"] = configurationWrites;
        state["ap_on"] = m_accessPointOn;
    }
    // The file holds JSON indented by four spaces, ending in a newline.
    const QByteArray content = QByteArray::fromStdString(state.dump(4)) + '\n';
    QSaveFile file(m_stateFile);
    // The file holds the monitor's passwords and keys: only the user may read it.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size() || !file.commit())
        throw std::runtime_error(
            text(QStringLiteral("cannot write %1: %2").arg(m_stateFile, file.errorString())));
}
