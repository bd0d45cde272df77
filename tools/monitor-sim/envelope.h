#pragma once

#include "faults.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

// A request the monitor refuses as malformed: answered with HTTP status 400.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decrypted request: the whole object, its kind, and the value of its "get", "set" or
// "dconfig" member.
struct Envelope {
    Json message;
    Operation operation = Operation::Get;
    Json body;
};

// Reads a decrypted request text. It must be a JSON object with a "key" of 32 lower-case
// hexadecimal characters and exactly one of "get" (an array of texts), "set" (an object) or
// "dconfig" (an object), and no other member. Throws BadRequest naming what is wrong.
Envelope parseEnvelope(const std::string &text);
