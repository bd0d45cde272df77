#include "net/httpengine.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

// The tool's HTTP plug-in: every HTTP exchange of the tool through libcurl's multi interface on
// the Qt event loop, without threads. Loaded by httpclient.cpp on the first request, so that
// libcurl is not loaded while the program starts.

namespace {

// A header block beyond this is not a device's, a release server's nor an analytics service's.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// One exchange: its easy handle, the phase it is in, and the deadline of that phase.
class Transfer : public QObject {
    Q_OBJECT
public:
    enum class Phase { Connecting, Sending, Receiving, Done };

    explicit Transfer(HttpRequest request)
        : m_request(std::move(request)) {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, &Transfer::deadlinePassed);
    }
    ~Transfer() override {
        if (m_easy)
            curl_easy_cleanup(m_easy);
        curl_slist_free_all(m_headers);
    }

    CURL *easy() const { return m_easy; }
    bool isDone() const { return m_phase == Phase::Done; }

    // Builds the easy handle; returns false (and finishes) when curl refuses the request.
    bool prepare();

    // Curl finished the transfer with `code`.
    void complete(CURLcode code);
    // Finishes with a failure that curl does not know about (a phase deadline).
    void fail(TransportErrorKind kind, const std::string &message);

    // Called once, when the transfer ends, with its outcome.
    void setDone(HttpEngine::Done done) { m_done = std::move(done); }

Q_SIGNALS:
    // The transfer must leave the multi handle before curl is told anything else about it.
    void abandon(Transfer *transfer);

private:
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static int onPrereq(void *self, char *, char *, int, int);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);

    void enter(Phase phase);
    void deadlinePassed();
    void finish();

    HttpRequest m_request;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    char m_errorText[CURL_ERROR_SIZE] = {};
    Phase m_phase = Phase::Connecting;
    QTimer m_deadline;
    HttpResponse m_response;
    std::optional<std::pair<TransportErrorKind, std::string>> m_error;
    HttpEngine::Done m_done;
    qsizetype m_headerBytes = 0;
    // The blank line that ends the (last) header block has arrived.
    bool m_headerEnded = false;
};

// Drives every transfer of the process from the Qt event loop through curl's multi interface:
// curl tells which sockets to watch and when to call back, Qt's notifiers and a timer do so.
class CurlEngine : public QObject, public HttpEngine {
public:
    static CurlEngine *instance() {
        static QPointer<CurlEngine> engine;
        if (!engine)
            engine = new CurlEngine(QCoreApplication::instance());
        return engine;
    }

    void start(HttpRequest request, Done done) override {
        auto *transfer = new Transfer(std::move(request));
        transfer->setParent(this);
        transfer->setDone(std::move(done));
        connect(transfer, &Transfer::abandon, this, &CurlEngine::remove);
        if (transfer->prepare())
            curl_multi_add_handle(m_multi, transfer->easy());
    }

    ~CurlEngine() override {
        // The application is ending: every transfer still running ends here.
        for (Transfer *transfer : findChildren<Transfer *>(Qt::FindDirectChildrenOnly)) {
            remove(transfer);
            transfer->fail(TransportErrorKind::Other, "the request was cancelled");
            delete transfer;
        }
        curl_multi_cleanup(m_multi);
    }

private:
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    explicit CurlEngine(QObject *parent)
        : QObject(parent) {
        static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
        Q_UNUSED(globalInit);
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlEngine::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlEngine::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *) {
        static_cast<CurlEngine *>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM *, long timeoutMs, void *self) {
        auto *engine = static_cast<CurlEngine *>(self);
        if (timeoutMs < 0)
            engine->m_timer.stop();
        else
            engine->m_timer.start(int(timeoutMs));
        return 0;
    }

    void watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            // The notifier may be the one whose signal is being delivered right now.
            if (auto it = m_watches.find(socket); it != m_watches.end()) {
                for (auto *notifier : {it->second.read.release(), it->second.write.release()}) {
                    if (notifier) {
                        notifier->setEnabled(false);
                        notifier->deleteLater();
                    }
                }
                m_watches.erase(it);
            }
            return;
        }
        Watch &w = m_watches[socket];
        const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        ensure(w.read, socket, QSocketNotifier::Read, wantRead, CURL_CSELECT_IN);
        ensure(w.write, socket, QSocketNotifier::Write, wantWrite, CURL_CSELECT_OUT);
    }

    void ensure(std::unique_ptr<QSocketNotifier> &notifier, curl_socket_t socket,
                QSocketNotifier::Type type, bool wanted, int event) {
        if (!notifier) {
            if (!wanted)
                return;
            notifier = std::make_unique<QSocketNotifier>(socket, type);
            connect(notifier.get(), &QSocketNotifier::activated, this,
                    [this, socket, event] { act(socket, event); });
        }
        notifier->setEnabled(wanted);
    }

    void act(curl_socket_t socket, int event) {
        int running = 0;
        curl_multi_socket_action(m_multi, socket, event, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer *transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(m_multi, message->easy_handle);
            if (transfer)
                transfer->complete(code);
        }
    }

    void remove(Transfer *transfer) {
        if (transfer->easy())
            curl_multi_remove_handle(m_multi, transfer->easy());
    }

    CURLM *m_multi = nullptr;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_watches;
};

bool Transfer::prepare() {
    m_easy = curl_easy_init();
    if (!m_easy) {
        fail(TransportErrorKind::Other, "cannot create an HTTP request");
        return false;
    }
    const bool post = m_request.method == "POST";
    bool hasAccept = false;
    bool hasContentType = false;
    for (const auto &[name, value] : m_request.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        m_headers = curl_slist_append(m_headers, line.constData());
        hasAccept = hasAccept || name.compare("Accept", Qt::CaseInsensitive) == 0;
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    // "Name:" removes a header curl would add of its own accord.
    m_headers = curl_slist_append(m_headers, "Expect:");
    if (!hasAccept)
        m_headers = curl_slist_append(m_headers, "Accept:");
    if (post && !hasContentType)
        m_headers = curl_slist_append(m_headers, "Content-Type:");

    curl_easy_setopt(m_easy, CURLOPT_URL, m_request.url.constData());
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, this);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_request.timeouts.connect.count()));
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq);
    curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
    if (m_request.direct) {
        // An empty proxy turns off every proxy, including those named by the environment.
        curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
        curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "*");
    }
    if (m_request.ownConnection) {
        curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
    }
    if (post) {
        curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_request.body.size()));
        curl_easy_setopt(m_easy, CURLOPT_POSTFIELDS, m_request.body.constData());
    } else {
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
    }
    // The connect phase is curl's own time-out; a deadline of ours backs it up so that a
    // resolver stuck before the connect starts cannot hang the request either.
    m_deadline.start(m_request.timeouts.connect + std::chrono::milliseconds(250));
    return true;
}

size_t Transfer::onBody(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<Transfer *>(self);
    const size_t bytes = size * count;
    if (transfer->m_headerBytes + transfer->m_response.body.size() + qsizetype(bytes) >
        transfer->m_request.maxResponseBytes) {
        transfer->m_error.emplace(TransportErrorKind::Other, "the response is too large");
        return 0; // makes curl abort the transfer
    }
    transfer->m_response.body.append(data, qsizetype(bytes));
    transfer->enter(Phase::Receiving);
    return bytes;
}

size_t Transfer::onHeader(char *data, size_t size, size_t count, void *self) {
    auto *transfer = static_cast<Transfer *>(self);
    const size_t bytes = size * count;
    transfer->m_headerBytes += qsizetype(bytes);
    if (transfer->m_headerBytes > std::min(kMaxHeaderBytes, transfer->m_request.maxResponseBytes)) {
        transfer->m_error.emplace(TransportErrorKind::Other, "the response header is too large");
        return 0;
    }
    // Curl hands over one header line at a time; a status line opens a block (an interim 1xx
    // response has its own), a blank line ends it.
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/"))
        transfer->m_headerEnded = false;
    else if (line == "\r\n" || line == "\n")
        transfer->m_headerEnded = true;
    transfer->enter(Phase::Receiving);
    return bytes;
}

int Transfer::onPrereq(void *self, char *, char *, int, int) {
    static_cast<Transfer *>(self)->enter(Phase::Sending);
    return CURL_PREREQFUNC_OK;
}

int Transfer::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow) {
    auto *transfer = static_cast<Transfer *>(self);
    if (transfer->m_phase == Phase::Sending && ulnow >= ultotal &&
        (ultotal > 0 || transfer->m_request.body.isEmpty()))
        transfer->enter(Phase::Receiving);
    return 0;
}

void Transfer::enter(Phase phase) {
    if (m_phase == Phase::Done)
        return;
    // A GET has nothing to send: from connected it waits for the response straight away.
    if (phase == Phase::Sending && m_request.body.isEmpty())
        phase = Phase::Receiving;
    // The deadline of a phase runs from its start: data that trickles in does not restart it.
    if (phase <= m_phase)
        return;
    m_phase = phase;
    m_deadline.start(phase == Phase::Sending ? m_request.timeouts.send
                                             : m_request.timeouts.receive);
}

void Transfer::deadlinePassed() {
    switch (m_phase) {
    case Phase::Connecting:
        fail(TransportErrorKind::ConnectTimeout, "no connection within the time-out");
        break;
    case Phase::Sending:
        fail(TransportErrorKind::SendTimeout, "the request was not sent within the time-out");
        break;
    case Phase::Receiving:
        fail(TransportErrorKind::ReceiveTimeout, "no response within the time-out");
        break;
    case Phase::Done:
        break;
    }
}

void Transfer::complete(CURLcode code) {
    if (m_phase == Phase::Done)
        return;
    if (code == CURLE_OK) {
        // Curl accepts a connection closed inside the header block as the end of a response
        // without a body; that is a reply cut short.
        if (!m_headerEnded) {
            fail(TransportErrorKind::ConnectionFailure,
                 "the connection closed before the response header was complete");
            return;
        }
        curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &m_response.status);
        finish();
        return;
    }
    if (m_error) { // set by a callback that made curl abort
        finish();
        return;
    }
    const std::string text = m_errorText[0] ? m_errorText : curl_easy_strerror(code);
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        fail(m_phase == Phase::Connecting ? TransportErrorKind::ConnectTimeout
             : m_phase == Phase::Sending  ? TransportErrorKind::SendTimeout
                                          : TransportErrorKind::ReceiveTimeout,
             text);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PARTIAL_FILE:
        fail(TransportErrorKind::ConnectionFailure, text);
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        // After connecting these mean the peer's reply is not an HTTP response (no status line
        // or header block, as in HTTP/0.9); before, a URL curl cannot handle.
        fail(m_phase == Phase::Connecting ? TransportErrorKind::Other
                                          : TransportErrorKind::ConnectionFailure,
             text);
        break;
    default:
        fail(TransportErrorKind::Other, text);
        break;
    }
}

void Transfer::fail(TransportErrorKind kind, const std::string &message) {
    if (m_phase == Phase::Done)
        return;
    m_error.emplace(kind, message);
    // Leave the multi handle now so curl never calls back into a finished transfer.
    Q_EMIT abandon(this);
    finish();
}

void Transfer::finish() {
    m_phase = Phase::Done;
    m_deadline.stop();
    HttpOutcome outcome;
    if (m_error) {
        outcome.failure = m_error->first;
        outcome.message = m_error->second;
    } else {
        outcome.response = std::move(m_response);
    }
    // Ended: the transfer goes once curl and the caller are done with it.
    deleteLater();
    if (HttpEngine::Done done = std::exchange(m_done, {}))
        done(std::move(outcome));
}

} // namespace

extern "C" Q_DECL_EXPORT HttpEngine *norvessa_http_engine() {
    return CurlEngine::instance();
}

#include "curlengine.moc"
