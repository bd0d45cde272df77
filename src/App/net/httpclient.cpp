#include "httpclient.h"

#include "base/errors.h"
#include "net/httpengine.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QObject>
#include <QPointer>

#include <dlfcn.h>
#include <optional>
#include <string>

namespace {

// The plug-in: first beside the object that holds this code (the App library, installed with
// the plug-in in one private directory), then wherever the dynamic linker finds it from here
// (the run path of a test program in the build tree, or LD_LIBRARY_PATH). The directory is
// named explicitly first because a sanitizer's dlopen interceptor searches its own run path,
// not the caller's.
void *loadHttpPlugin(std::string &failure) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&loadHttpPlugin), &self) != 0 && self.dli_fname) {
        std::string path = self.dli_fname;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + kHttpPluginFile;
            if (void *plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                return plugin;
        }
    }
    // dlopen searches the run path of the object that calls it, this one; Qt's loader would
    // search Qt's instead.
    void *plugin = dlopen(kHttpPluginFile, RTLD_NOW | RTLD_LOCAL);
    if (!plugin)
        failure = dlerror();
    return plugin;
}

// The engine's entry point, from the plug-in loaded on the first call. A plug-in that cannot be
// loaded fails every request.
HttpEngine *httpEngine() {
    static HttpEngineEntry entry = nullptr;
    static std::string failure;
    if (!entry && failure.empty()) {
        if (void *plugin = loadHttpPlugin(failure)) {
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

// Where the outcome of one exchange lands, for the coroutine that waits for it.
class Exchange : public QObject {
    Q_OBJECT
public:
    void complete(HttpOutcome result) {
        outcome = std::move(result);
        Q_EMIT finished();
    }

    std::optional<HttpOutcome> outcome;

Q_SIGNALS:
    void finished();
};

} // namespace

QCoro::Task<HttpResponse> httpSend(HttpRequest request) {
    if (!QCoreApplication::instance())
        throw TransportError(TransportErrorKind::Other, "no event loop to run the request on");
    HttpEngine *engine = httpEngine();
    auto *exchange = new Exchange;
    // Deleted when this coroutine ends, however it ends.
    QPointer<Exchange> guard(exchange);
    auto cleanup = qScopeGuard([&guard] {
        if (guard)
            guard->deleteLater();
    });
    engine->start(std::move(request), [guard](HttpOutcome outcome) {
        if (guard)
            guard->complete(std::move(outcome));
    });
    if (!exchange->outcome)
        co_await qCoro(exchange, &Exchange::finished);
    if (!guard || !guard->outcome)
        throw TransportError(TransportErrorKind::Other, "the request was cancelled");
    HttpOutcome &outcome = *guard->outcome;
    if (outcome.failure)
        throw TransportError(*outcome.failure, outcome.message);
    co_return std::move(outcome.response);
}

void requireSuccess(const HttpResponse &response) {
    if (!response.isSuccess())
        throw TransportError(TransportErrorKind::BadStatus,
                             "HTTP status " + std::to_string(response.status), response.status);
}

#include "httpclient.moc"
