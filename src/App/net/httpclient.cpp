#include "httpclient.h"

#include "base/errors.h"
#include "net/httpengine.h"
#include "net/toolmodule.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <coroutine>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// The engine's entry point, from the plug-in loaded on the first call. A plug-in that cannot be
// loaded fails every request.
HttpEngine *httpEngine() {
    static HttpEngineEntry entry = nullptr;
    static std::string failure;
    if (!entry && failure.empty()) {
        if (void *plugin = openToolModule(kHttpPluginFile, failure)) {
            entry = reinterpret_cast<HttpEngineEntry>(dlsym(plugin, kHttpPluginEntry));
            if (!entry)
                failure = dlerror();
        }
    }
    if (!entry)
        throw TransportError(TransportErrorKind::Other, "cannot load the HTTP library " +
                                                            std::string(kHttpPluginFile) + ": " +
                                                            failure);
    return entry();
}

// Where the outcome of one exchange lands, and the coroutine that waits for it. Shared by the
// coroutine and the engine's callback, so that either may go first.
struct Exchange {
    std::optional<HttpOutcome> outcome;
    std::coroutine_handle<> waiting;
};

// Suspends the coroutine until the outcome has landed (at once if it already has).
struct Arrival {
    Exchange &exchange;

    bool await_ready() const noexcept { return exchange.outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> coroutine) noexcept { exchange.waiting = coroutine; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<HttpResponse> httpSend(HttpRequest request) {
    if (!QCoreApplication::instance())
        throw TransportError(TransportErrorKind::Other, "no event loop to run the request on");
    HttpEngine *engine = httpEngine();
    const auto exchange = std::make_shared<Exchange>();
    // However this coroutine ends, the callback no longer resumes it.
    const auto detach = qScopeGuard([&exchange] { exchange->waiting = {}; });
    engine->start(std::move(request), [exchange](HttpOutcome outcome) {
        exchange->outcome = std::move(outcome);
        // The engine calls from the event loop, never from inside start() with a coroutine
        // waiting, so the coroutine goes on from here, without another turn of the loop. While
        // the application ends, the engine fails what is left and nothing that waits runs.
        if (exchange->waiting && !QCoreApplication::closingDown())
            std::exchange(exchange->waiting, {}).resume();
    });
    co_await Arrival{*exchange};
    if (!exchange->outcome)
        throw TransportError(TransportErrorKind::Other, "the request was cancelled");
    HttpOutcome &outcome = *exchange->outcome;
    if (outcome.failure)
        throw TransportError(*outcome.failure, outcome.message);
    co_return std::move(outcome.response);
}

void requireSuccess(const HttpResponse &response) {
    if (!response.isSuccess())
        throw TransportError(TransportErrorKind::BadStatus,
                             "HTTP status " + std::to_string(response.status), response.status);
}
