/*
 * Validates a request text and reduces it to one operation. parseEnvelope throws BadRequest, with
 * its own message, for text that is not a JSON object, for a missing or malformed key, and for
 * anything other than exactly one of get, set or dconfig. Otherwise it returns the whole message,
 * which operation it is and that operation's body. isRequestKey holds the key rule.
 */
#include "envelope.h"

#include "base/json.h"

namespace {

bool isRequestKey(const Json &key) {
    if (!key.is_string())
        return false;
    const auto &text = key.get_ref<const std::string &>();
    // Example: 32 characters drawn from 0-9 and a-f pass; a single upper-case letter, or 31
    // characters, fail.
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

Envelope parseEnvelope(const std::string &text) {
    // Bounded decoding: a hostile request nested thousands deep must not exhaust the stack.
    Json request;
    try {
        // Every exception from the parser becomes the same BadRequest.
        request = parseJson(text);
    } catch (const std::exception &) {
        throw BadRequest("the request is not JSON");
    }
    if (!request.is_object())
        throw BadRequest("the request is not a JSON object");
    if (!request.contains("key"))
        throw BadRequest("the request has no \"key\"");
    if (!isRequestKey(request["key"]))
        throw BadRequest("\"key\" must be 32 lower-case hexadecimal characters");

    Envelope envelope;
    envelope.message = request;
    // Counting rather than stopping at the first match rejects both a request with only a key and
    // one carrying two operations, such as get and set together.
    int operations = 0;
    for (const auto &[name, value] : request.items()) {
        if (name == "key")
            continue;
        if (name == "get") {
            if (!value.is_array())
                throw BadRequest("\"get\" must be an array of texts");
            for (const Json &item : value) {
                if (!item.is_string())
                    throw BadRequest("\"get\" must be an array of texts");
            }
            // An empty get array passes.
            envelope.operation = Operation::Get;
        } else if (name == "set" || name == "dconfig") {
            if (!value.is_object())
                throw BadRequest("\"" + name + "\" must be an object");
            envelope.operation = name == "set" ? Operation::Set : Operation::Dconfig;
        } else {
            throw BadRequest("unknown member \"" + name + "\" in the request");
        }
        envelope.body = value;
        ++operations;
    }
    if (operations != 1)
        throw BadRequest("the request must carry exactly one of \"get\", \"set\" and \"dconfig\"");
    return envelope;
}
