#pragma once

// The interface between the tool and its HTTP plug-in (libnorvessa-http.so). The plug-in holds
// everything that uses libcurl, so that libcurl and the libraries it brings (TLS, LDAP, SSH,
// ...) are loaded when the first request is made, not when the program starts. httpclient.cpp
// loads it on first use; nothing else knows of it.

#include "base/errors.h"
#include "net/httpclient.h"

#include <functional>
#include <optional>
#include <string>

// How one exchange ended: the response, or the failure with its kind and message.
struct HttpOutcome {
    HttpResponse response;
    std::optional<TransportErrorKind> failure;
    std::string message;
};

// Runs HTTP exchanges on the Qt event loop of the application.
class HttpEngine {
public:
    using Done = std::function<void(HttpOutcome)>;

    virtual ~HttpEngine() = default;

    // Starts one exchange (see httpSend). `done` is called once with the outcome: from the
    // event loop, or from within start() when the request cannot even be made; when the engine
    // goes first (the application ends) with a failure of kind Other.
    virtual void start(HttpRequest request, Done done) = 0;
};

// The file name of the plug-in, found next to the library that loads it (its run path), and
// its one exported function: the engine of the running application, made on the first call.
inline constexpr char kHttpPluginFile[] = "libnorvessa-http.so";
inline constexpr char kHttpPluginEntry[] = "norvessa_http_engine";
using HttpEngineEntry = HttpEngine *(*)();
