#pragma once

#include "envelope.h"

#include <string>
#include <vector>

// The text a monitor reports in place of a stored password or private key. Sent back
// unchanged in a configuration, it means "keep the stored secret".
inline const std::string keepSentinel = "{keep-this-Rq8VnLm2TfXc9BwZp4HsJd7GkYe3NuAo}";

// Where the secrets of a configuration object are: every Wi-Fi password
// ("dwifi"/"passwords"/SSID/"plaintext"), the private key of every Wi-Fi network
// ("dwifi"/"networks"/N/"key"), and the secondary broker's "password" and
// "tls_device_private_key". Only members that hold a text are listed.
std::vector<Json::json_pointer> secretsOf(const Json &config);

// The configuration as the monitor reports it: every non-empty secret replaced by the sentinel.
Json withSecretsHidden(Json config);

// Gives every secret of an incoming configuration that holds the sentinel the stored value
// it stands for: the same member of the stored configuration, and for a network's key the key
// of the stored network with the same SSID. Where nothing is stored the secret becomes empty
// (the sentinel is never stored as a value); those places are returned, as pointers.
std::vector<std::string> keepStoredSecrets(Json &incoming, const Json &stored);

// A copy for printing: every secret of a request's or reply's configuration and the Wi-Fi
// password ("pwd") of a self-test result replaced by asterisks.
Json maskedForPrinting(Json message);
