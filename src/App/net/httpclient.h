#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <chrono>
#include <utility>
#include <vector>

struct HttpTimeouts {
    std::chrono::milliseconds connect{5000};
    // Until the whole request body has been sent, counted from the connection.
    std::chrono::milliseconds send{5000};
    // Until the whole response has arrived, counted from the end of the request. Bytes that
    // trickle in do not extend it.
    std::chrono::milliseconds receive{5000};
};

struct HttpRequest {
    QByteArray method = "GET"; // "GET" or "POST"
    QByteArray url;
    QByteArray body;
    // Sent exactly as given, in this order; an empty value is sent as an empty header. Nothing
    // else is added but what HTTP itself needs (Host, and Content-Length for a body): no client
    // User-Agent, no Accept, no Expect.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    HttpTimeouts timeouts;
    // Straight to the host, whatever proxy the environment names (http_proxy, all_proxy, ...).
    // Otherwise the system's proxy settings apply.
    bool direct = false;
    // On a connection of its own that is closed after the response and never used again, so
    // that a request is never sent twice (curl re-sends a request when a kept-alive connection
    // turns out to be closed).
    bool ownConnection = false;
    // A larger response (headers or body) fails the exchange (kind Other) instead of being
    // buffered.
    qsizetype maxResponseBytes = 64 * 1024 * 1024;
};

struct HttpResponse {
    long status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// One HTTP exchange on the Qt event loop (libcurl's multi interface; no threads). Completes
// with the response whatever its status; throws TransportError for a failed exchange (connect,
// send or receive time-out, connection failure, other). A response is complete only when its
// header block has ended and its body has arrived as announced: a reply cut short, one
// without a header block (HTTP/0.9) or no reply at all is a connection failure.
QCoro::Task<HttpResponse> httpSend(HttpRequest request);

// Throws TransportError of kind BadStatus unless the status is 200 to 299.
void requireSuccess(const HttpResponse &response);
