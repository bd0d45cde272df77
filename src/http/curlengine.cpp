#include "net/httpengine.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <curl/curl.h>
#include <iterator>
#include <memory>
#include <string_view>
#include <sys/epoll.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The tool's HTTP plug-in: every HTTP exchange of the tool through libcurl's multi interface on
// the Qt event loop, without threads. Loaded by httpclient.cpp on the first request, so that
// libcurl is not loaded while the program starts.

namespace {

// A header block beyond this is not a device's, a release server's nor an analytics service's.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

class CurlEngine;

// One exchange: its easy handle, the phase it is in, and the deadline of that phase. A plain
// object owned by the engine, which hands its outcome to the caller and then deletes it.
class Transfer {
public:
    enum class Phase { Connecting, Sending, Receiving, Done };

    Transfer(CurlEngine &engine, HttpRequest request, HttpEngine::Done done)
        : m_engine(engine)
        , m_request(std::move(request))
        , m_done(std::move(done)) {}
    ~Transfer();
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    CURL *easy() const { return m_easy; }
    bool isDone() const { return m_phase == Phase::Done; }
    // The engine timer that ends the current phase (0: none).
    int deadlineTimer() const { return m_deadline; }

    // Builds the easy handle; returns false (and ends the transfer) when curl refuses it.
    bool prepare();

    // Curl finished the transfer with `code`.
    void complete(CURLcode code);
    // Ends with a failure that curl does not know about (a phase deadline, the engine going).
    void fail(TransportErrorKind kind, const std::string &message);
    // The phase deadline passed.
    void deadlinePassed();

    // Once ended: the outcome, and the callback to give it to (taken once).
    HttpOutcome takeOutcome();
    HttpEngine::Done takeDone() { return std::exchange(m_done, {}); }

private:
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static int onPrereq(void *self, char *, char *, int, int);
    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);

    void enter(Phase phase);
    void setDeadline(std::chrono::milliseconds wait);
    void end();

    CurlEngine &m_engine;
    HttpRequest m_request;
    CURL *m_easy = nullptr;
    curl_slist *m_headers = nullptr;
    char m_errorText[CURL_ERROR_SIZE] = {};
    Phase m_phase = Phase::Connecting;
    int m_deadline = 0;
    HttpResponse m_response;
    std::optional<std::pair<TransportErrorKind, std::string>> m_error;
    HttpEngine::Done m_done;
    qsizetype m_headerBytes = 0;
    // The blank line that ends the (last) header block has arrived.
    bool m_headerEnded = false;
};

// Drives every transfer of the process from the Qt event loop through curl's multi interface.
// Curl tells which sockets to watch and when to call back. The sockets are watched through one
// epoll set of the engine's, whose descriptor sits in the event loop for the engine's whole
// life: a socket curl opens or drops changes the set, never the event loop's own list (with the
// GLib loop each change there wakes the loop once more). Timers are the engine's own.
class CurlEngine : public QObject, public HttpEngine {
public:
    static CurlEngine *instance() {
        static QPointer<CurlEngine> engine;
        if (!engine)
            engine = new CurlEngine(QCoreApplication::instance());
        return engine;
    }

    void start(HttpRequest request, Done done) override {
        auto owned = std::make_unique<Transfer>(*this, std::move(request), std::move(done));
        Transfer *transfer = owned.get();
        m_transfers.push_back(std::move(owned));
        if (m_epoll < 0)
            transfer->fail(TransportErrorKind::Other, "cannot watch sockets: no epoll set");
        if (transfer->isDone() || !transfer->prepare()) {
            // The one case in which `done` runs inside start(): nothing was started.
            deliver(transfer);
            return;
        }
        curl_multi_add_handle(m_multi, transfer->easy());
        // Curl asks for a call as soon as possible to begin; made here, it saves a turn of the
        // event loop. Whatever ends in it (a refused connection, an unusable URL) is handed
        // over from the event loop, as the caller of start() expects.
        ++m_starting;
        act(CURL_SOCKET_TIMEOUT, 0);
        --m_starting;
    }

    ~CurlEngine() override {
        // The application is ending: every transfer still running ends here.
        m_curlTimer.stop();
        std::vector<std::unique_ptr<Transfer>> transfers = std::move(m_transfers);
        m_transfers.clear();
        m_ended.clear();
        for (const std::unique_ptr<Transfer> &transfer : transfers) {
            if (!transfer->isDone()) {
                leave(transfer.get());
                transfer->fail(TransportErrorKind::Other, "the request was cancelled");
            }
            if (HttpEngine::Done done = transfer->takeDone())
                done(transfer->takeOutcome());
        }
        transfers.clear();
        if (m_spare)
            curl_easy_cleanup(m_spare);
        curl_multi_cleanup(m_multi);
        if (m_epoll >= 0)
            ::close(m_epoll);
    }

    // The transfer leaves the multi handle, so that curl never calls back into it again.
    void leave(Transfer *transfer) {
        if (transfer->easy())
            curl_multi_remove_handle(m_multi, transfer->easy());
    }

    // An easy handle for a new transfer: the one the last transfer left, reset to curl's
    // defaults (curl keeps its buffers), or a new one.
    CURL *easyHandle() {
        if (m_spare)
            return std::exchange(m_spare, nullptr);
        return curl_easy_init();
    }
    void recycle(CURL *easy) {
        if (m_spare) {
            curl_easy_cleanup(easy);
            return;
        }
        curl_easy_reset(easy);
        m_spare = easy;
    }

    // A deadline timer for a transfer: timerEvent() ends it.
    int startDeadline(std::chrono::milliseconds wait) { return startTimer(wait); }
    void stopDeadline(int timer) { killTimer(timer); }

protected:
    void timerEvent(QTimerEvent *event) override {
        const int timer = event->timerId();
        if (timer == m_curlTimer.timerId()) {
            m_curlTimer.stop(); // curl asks again when it wants another call
            act(CURL_SOCKET_TIMEOUT, 0);
            return;
        }
        for (const std::unique_ptr<Transfer> &transfer : m_transfers) {
            if (transfer->deadlineTimer() == timer) {
                Transfer *ending = transfer.get();
                ending->deadlinePassed();
                if (ending->isDone())
                    conclude(ending);
                return;
            }
        }
        killTimer(timer); // of a transfer that has gone
    }

private:
    explicit CurlEngine(QObject *parent)
        : QObject(parent) {
        static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
        Q_UNUSED(globalInit);
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlEngine::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlEngine::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll >= 0) {
            m_ready = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
            connect(m_ready, &QSocketNotifier::activated, this, &CurlEngine::socketsReady);
        }
    }

    static int onSocket(CURL *, curl_socket_t socket, int what, void *self, void *) {
        return static_cast<CurlEngine *>(self)->watch(socket, what);
    }

    static int onTimer(CURLM *, long timeoutMs, void *self) {
        auto *engine = static_cast<CurlEngine *>(self);
        if (timeoutMs < 0)
            engine->m_curlTimer.stop();
        else
            engine->m_curlTimer.start(int(std::min<long>(timeoutMs, INT_MAX)), engine);
        return 0;
    }

    // Curl's wish for `socket`: CURL_POLL_IN, _OUT, _INOUT, or _REMOVE before it closes it.
    int watch(curl_socket_t socket, int what) {
        m_unread = 0;
        const auto known =
            std::find_if(m_watched.begin(), m_watched.end(),
                         [socket](const auto &entry) { return entry.first == socket; });
        if (what == CURL_POLL_REMOVE) {
            if (known != m_watched.end()) {
                m_watched.erase(known);
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
            }
            return 0;
        }
        epoll_event event{};
        event.events =
            ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
        event.data.fd = socket;
        // The set forgets a descriptor by itself when it is closed; a new socket may then come
        // with the same number. Whatever the set holds, it ends up watching this socket.
        if (known == m_watched.end()) {
            if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST)
                ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, socket, &event);
            m_watched.emplace_back(socket, what);
        } else {
            if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, socket, &event) != 0 && errno == ENOENT)
                ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &event);
            known->second = what;
        }
        // A socket the set refuses is never ready: the phase deadline ends its transfer.
        return 0;
    }

    int watchedFor(curl_socket_t socket) const {
        for (const auto &[watched, what] : m_watched)
            if (watched == socket)
                return what;
        return 0;
    }

    // The epoll set has sockets ready: tell curl about each, as a notifier of each direction
    // would (an error or hang-up counts as ready for what is watched; curl finds out which).
    void socketsReady() {
        // One socket watched for one direction, as through nearly all of an exchange: that
        // socket is the one ready, for that direction, and reading the set would only say so
        // again. The set is read anyway now and then, so that a stray entry (below) cannot keep
        // it ready unseen.
        if (m_watched.size() == 1 && m_watched.front().second != CURL_POLL_INOUT &&
            ++m_unread < kReadSetEvery) {
            const auto [socket, what] = m_watched.front();
            act(socket, what == CURL_POLL_IN ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
            return;
        }
        m_unread = 0;
        epoll_event events[16];
        const int count = ::epoll_wait(m_epoll, events, int(std::size(events)), 0);
        for (int i = 0; i < count; ++i) {
            const curl_socket_t socket = events[i].data.fd;
            // An earlier socket's turn may have changed what curl watches on this one; a
            // socket it dropped there is not watched any more.
            const int what = watchedFor(socket);
            if (what == 0) {
                // Left in the set by a descriptor closed behind curl's back and kept open
                // elsewhere: it would make the set ready for ever.
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, socket, nullptr);
                continue;
            }
            const bool trouble = events[i].events & (EPOLLERR | EPOLLHUP);
            int ready = 0;
            if ((what & CURL_POLL_IN) && (trouble || (events[i].events & EPOLLIN)))
                ready |= CURL_CSELECT_IN;
            if ((what & CURL_POLL_OUT) && (trouble || (events[i].events & EPOLLOUT)))
                ready |= CURL_CSELECT_OUT;
            if (ready)
                act(socket, ready);
        }
    }

    void act(curl_socket_t socket, int event) {
        int running = 0;
        curl_multi_socket_action(m_multi, socket, event, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *easy = message->easy_handle;
            const CURLcode code = message->data.result;
            Transfer *transfer = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
            curl_multi_remove_handle(m_multi, easy);
            if (transfer) {
                transfer->complete(code);
                conclude(transfer);
            }
        }
    }

    // An ended transfer goes to its caller: now, from the event loop, or inside start() at the
    // next turn of the loop.
    void conclude(Transfer *transfer) {
        if (m_starting == 0) {
            deliver(transfer);
            return;
        }
        m_ended.push_back(transfer);
        if (m_ended.size() == 1)
            QMetaObject::invokeMethod(this, &CurlEngine::deliverEnded, Qt::QueuedConnection);
    }

    void deliverEnded() {
        while (!m_ended.empty()) {
            Transfer *transfer = m_ended.front();
            m_ended.erase(m_ended.begin());
            deliver(transfer);
        }
    }

    // Hands the outcome over and deletes the transfer first: the caller may go on to anything,
    // a new request or a nested event loop included.
    void deliver(Transfer *transfer) {
        const auto owned =
            std::find_if(m_transfers.begin(), m_transfers.end(),
                         [transfer](const auto &entry) { return entry.get() == transfer; });
        if (owned == m_transfers.end())
            return;
        std::unique_ptr<Transfer> ended = std::move(*owned);
        m_transfers.erase(owned);
        HttpOutcome outcome = ended->takeOutcome();
        HttpEngine::Done done = ended->takeDone();
        ended.reset();
        if (done)
            done(std::move(outcome));
    }

    CURLM *m_multi = nullptr;
    int m_epoll = -1;
    QSocketNotifier *m_ready = nullptr;
    QBasicTimer m_curlTimer;
    // What curl watches on each of its sockets (a few at most).
    std::vector<std::pair<curl_socket_t, int>> m_watched;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    // Ended inside start(), for the next turn of the event loop.
    std::vector<Transfer *> m_ended;
    int m_starting = 0;
    // An easy handle kept from an ended transfer for the next.
    CURL *m_spare = nullptr;
    // Readiness taken as that of the one watched socket since the set was last read.
    int m_unread = 0;
    static constexpr int kReadSetEvery = 64;
};

Transfer::~Transfer() {
    if (m_deadline)
        m_engine.stopDeadline(m_deadline);
    if (m_easy)
        m_engine.recycle(m_easy);
    curl_slist_free_all(m_headers);
}

bool Transfer::prepare() {
    m_easy = m_engine.easyHandle();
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
    setDeadline(m_request.timeouts.connect + std::chrono::milliseconds(250));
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
    setDeadline(phase == Phase::Sending ? m_request.timeouts.send : m_request.timeouts.receive);
}

void Transfer::setDeadline(std::chrono::milliseconds wait) {
    if (m_deadline)
        m_engine.stopDeadline(m_deadline);
    m_deadline = m_engine.startDeadline(wait);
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
        end();
        return;
    }
    if (m_error) { // set by a callback that made curl abort
        end();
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
    m_engine.leave(this);
    end();
}

void Transfer::end() {
    m_phase = Phase::Done;
    if (m_deadline)
        m_engine.stopDeadline(std::exchange(m_deadline, 0));
}

HttpOutcome Transfer::takeOutcome() {
    HttpOutcome outcome;
    if (m_error) {
        outcome.failure = m_error->first;
        outcome.message = m_error->second;
    } else {
        outcome.response = std::move(m_response);
    }
    return outcome;
}

} // namespace

extern "C" Q_DECL_EXPORT HttpEngine *norvessa_http_engine() {
    return CurlEngine::instance();
}
