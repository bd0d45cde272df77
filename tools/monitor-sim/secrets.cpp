/*
 * Finds, hides, restores and masks the secret members of a monitor configuration. secretsOf lists
 * a JSON pointer to every text-valued Wi-Fi password, network key, secondary broker password and
 * private key, and each other function walks that list. withSecretsHidden swaps non-empty secrets
 * for the keep sentinel before a configuration is reported. keepStoredSecrets turns sentinels in
 * an incoming configuration back into stored values, and maskedForPrinting puts asterisks in
 * copies meant only for printing.
 */
#include "secrets.h"

namespace {

// Stands in for any non-empty secret in printed text, so a print shows that a secret is set but
// not its length.
const std::string mask = "********";

// A member that is missing, null or a number counts as absent, so secretsOf lists only strings and
// the get_ref calls on listed pointers cannot throw.
bool holdsText(const Json &object, const char *member) {
    const auto found = object.find(member);
    return found != object.end() && found->is_string();
}

// True for pointers shaped like /dwifi/networks/N/key: two steps up from /dwifi/networks/2/key
// gives /dwifi/networks/2, then /dwifi/networks.
bool isNetworkKey(const Json::json_pointer &pointer) {
    return pointer.parent_pointer().parent_pointer() == Json::json_pointer("/dwifi/networks");
}

// The key of the stored network with this SSID, if it has one.
const Json *storedNetworkKey(const Json &stored, const Json &ssid) {
    // Keys are matched by SSID, not index, so a reordered or shortened network list still gets
    // each network's own key; the first stored network with that SSID wins, and a missing or
    // non-text SSID finds nothing.
    const Json::json_pointer networksAt("/dwifi/networks");
    if (!ssid.is_string() || !stored.contains(networksAt) || !stored.at(networksAt).is_array())
        return nullptr;
    for (const Json &network : stored.at(networksAt)) {
        if (network.is_object() && network.value("ssid", Json()) == ssid &&
            holdsText(network, "key"))
            return &network["key"];
    }
    return nullptr;
}

void maskSecrets(Json &config) {
    for (const auto &pointer : secretsOf(config)) {
        Json &value = config[pointer];
        // Empty secrets stay empty so the print shows none is set, and the sentinel stays visible
        // so the print shows a request asked to keep the stored secret.
        if (!value.get_ref<const std::string &>().empty() && value != keepSentinel)
            value = mask;
    }
}

void maskSelfTestPasswords(Json &result) {
    if (!result.is_object())
        return;
    // Only these three sub-objects of a self-test result are searched, and only a non-empty text
    // "pwd" is masked.
    for (const char *interface : {"network", "wifi", "eth"}) {
        const auto found = result.find(interface);
        if (found != result.end() && found->is_object() && holdsText(*found, "pwd") &&
            !(*found)["pwd"].get_ref<const std::string &>().empty())
            (*found)["pwd"] = mask;
    }
}

} // namespace

// A non-object configuration, or one without these members, yields an empty list.
std::vector<Json::json_pointer> secretsOf(const Json &config) {
    std::vector<Json::json_pointer> secrets;
    if (!config.is_object())
        return secrets;
    const auto wifi = config.find("dwifi");
    if (wifi != config.end() && wifi->is_object()) {
        const Json::json_pointer wifiAt("/dwifi");
        const auto passwords = wifi->find("passwords");
        if (passwords != wifi->end() && passwords->is_object()) {
            // Each SSID becomes a single pointer token, even one holding a slash.
            for (const auto &[ssid, entry] : passwords->items()) {
                if (entry.is_object() && holdsText(entry, "plaintext"))
                    secrets.push_back(wifiAt / "passwords" / ssid / "plaintext");
            }
        }
        const auto networks = wifi->find("networks");
        if (networks != wifi->end() && networks->is_array()) {
            for (size_t i = 0; i < networks->size(); ++i) {
                const Json &network = (*networks)[i];
                if (network.is_object() && holdsText(network, "key"))
                    secrets.push_back(wifiAt / "networks" / i / "key");
            }
        }
    }
    const auto mqtt = config.find("dmqtt2nd");
    if (mqtt != config.end() && mqtt->is_object()) {
        for (const char *member : {"password", "tls_device_private_key"}) {
            if (holdsText(*mqtt, member))
                secrets.push_back(Json::json_pointer("/dmqtt2nd") / member);
        }
    }
    return secrets;
}

Json withSecretsHidden(Json config) {
    for (const auto &pointer : secretsOf(config)) {
        Json &value = config[pointer];
        // An empty secret is reported empty, not as the sentinel, so a client can tell an unset
        // secret from a stored one.
        if (!value.get_ref<const std::string &>().empty())
            value = keepSentinel;
    }
    return config;
}

std::vector<std::string> keepStoredSecrets(Json &incoming, const Json &stored) {
    std::vector<std::string> unresolved;
    for (const auto &pointer : secretsOf(incoming)) {
        Json &value = incoming[pointer];
        // Any other text, including an empty one, is taken as the new value.
        if (value != keepSentinel)
            continue;
        const Json *kept = nullptr;
        if (isNetworkKey(pointer))
            kept =
                storedNetworkKey(stored, incoming[pointer.parent_pointer()].value("ssid", Json()));
        else if (stored.contains(pointer) && stored.at(pointer).is_string())
            kept = &stored.at(pointer);
        if (kept) {
            value = *kept;
        } else {
            // A sentinel with nothing to restore, such as the key of a new network whose SSID is
            // not stored, becomes "" and its pointer, e.g. "/dwifi/networks/0/key", is reported.
            value = "";
            unresolved.push_back(pointer.to_string());
        }
    }
    return unresolved;
}

// A request carries "dconfig" at the top level and a reply under "resp"; a non-object "dconfig" is
// left as it is.
Json maskedForPrinting(Json message) {
    if (!message.is_object())
        return message;
    if (const auto config = message.find("dconfig"); config != message.end())
        maskSecrets(*config);
    if (const auto reply = message.find("resp"); reply != message.end() && reply->is_object()) {
        if (const auto config = reply->find("dconfig"); config != reply->end())
            maskSecrets(*config);
        if (const auto result = reply->find("autotest_resp"); result != reply->end())
            maskSelfTestPasswords(*result);
    }
    return message;
}
