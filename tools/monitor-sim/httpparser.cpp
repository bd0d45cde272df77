/*
 * Parses one HTTP/1.0 or HTTP/1.1 request incrementally and strictly. feed buffers bytes until the
 * blank line that ends the head. parseHead then splits the head into lines for parseRequestLine
 * and parseHeaderLine, and checkHeaders judges Host, Content-Length, Expect and Transfer-Encoding
 * together. After that, feed waits for Content-Length bytes of body. Every rejection goes through
 * fail, which records the HTTP status and reason and makes Failed final; httpReasonPhrase gives
 * the phrase for each of those statuses.
 */
#include "httpparser.h"

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");
const QByteArray headEnd = QByteArrayLiteral("\r\n\r\n");

// Characters allowed in a method and a header name (RFC 9110 "tchar").
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayLiteral("!#$%&'*+-.^_`|~").contains(c);
}

// An empty text is not a token, so an empty method or header name fails.
bool isToken(const QByteArray &text) {
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// allowTab is true for header values, where HTAB may appear, and false for the request target. DEL
// also counts as a control character.
bool hasControlChar(const QByteArray &text, bool allowTab) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && !(allowTab && c == '\t')) || byte == 0x7f)
            return true;
    }
    return false;
}

} // namespace

// Returns the first match only. A null array tells an absent header apart from one present with an
// empty value.
QByteArray IncomingRequest::header(const QByteArray &lowerName) const {
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

HttpRequestParser::Status HttpRequestParser::feed(const QByteArray &data) {
    if (m_status != Status::NeedMore)
        return m_status;
    m_buffer.append(data);
    if (!m_headComplete) {
        const qsizetype end = m_buffer.indexOf(headEnd);
        // With no blank line yet, the buffer may grow only to maxHeadBytes, so a client that sends
        // 16385 bytes without one gets 431.
        if (end < 0) {
            if (m_buffer.size() > maxHeadBytes)
                return fail(
                    431,
                    QStringLiteral("request line and headers exceed %1 bytes").arg(maxHeadBytes));
            return m_status;
        }
        // The head can arrive together with body bytes in one chunk, so its length is checked
        // again here. A 20000-byte head that arrives in one chunk with its blank line fails here,
        // although the test above never saw it.
        if (end + headEnd.size() > maxHeadBytes)
            return fail(
                431, QStringLiteral("request line and headers exceed %1 bytes").arg(maxHeadBytes));
        // fail has already set the status, so returning m_status reports Failed.
        if (parseHead(m_buffer.left(end)) == Status::Failed)
            return m_status;
        // Drops the head and its blank line; what remains is the start of the body.
        m_buffer.remove(0, end + headEnd.size());
        m_headComplete = true;
    }
    // Without Content-Length the length stays 0, so the request completes at once with an empty
    // body.
    if (m_buffer.size() >= m_contentLength) {
        m_request.body = m_buffer.left(m_contentLength);
        m_buffer.clear();
        m_status = Status::Complete;
    }
    return m_status;
}

// Clearing the buffer releases what was held. The NeedMore test at the start of feed then returns
// Failed for all later input.
HttpRequestParser::Status HttpRequestParser::fail(int status, const QString &reason) {
    m_status = Status::Failed;
    m_errorStatus = status;
    m_errorReason = reason;
    m_buffer.clear();
    return m_status;
}

HttpRequestParser::Status HttpRequestParser::parseHead(const QByteArray &head) {
    // Splitting on LF leaves each line's CR attached; the loop checks for it and removes it.
    const QList<QByteArray> lines = head.split('\n');
    // Every line but the last one still ends in the CR of its CRLF; the last one had its CRLF
    // cut off with the head's end.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (i + 1 < lines.size()) {
            if (!line.endsWith('\r'))
                return fail(400, QStringLiteral("a line of the head does not end in CRLF"));
            line.chop(1);
        }
        // Once the CR of the CRLF is removed, any CR left is a bare one, as in "Host: a\rb".
        if (line.contains('\r'))
            return fail(400, QStringLiteral("a bare CR in the head"));
        // The first line is the request line; every later one is a header.
        const Status status = i == 0 ? parseRequestLine(line) : parseHeaderLine(line);
        if (status == Status::Failed)
            return status;
    }
    // Checks that span several headers wait until every header line has been read.
    return checkHeaders();
}

HttpRequestParser::Status HttpRequestParser::parseRequestLine(const QByteArray &line) {
    // A single space separates the parts, so "GET  / HTTP/1.1" with two spaces yields four parts
    // and fails.
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !isToken(parts.at(0)) || parts.at(1).isEmpty() ||
        hasControlChar(parts.at(1), false))
        return fail(400, QStringLiteral("malformed request line"));
    const QByteArray &version = parts.at(2);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        // A version shaped like "HTTP/x.y", such as "HTTP/2.0", gets 505; any other text gets 400.
        if (version.size() == 8 && version.startsWith("HTTP/") && version.at(6) == '.')
            return fail(505, QStringLiteral("HTTP version %1 is not supported")
                                 .arg(QString::fromLatin1(version)));
        return fail(400, QStringLiteral("malformed request line"));
    }
    m_request.method = parts.at(0);
    m_request.target = parts.at(1);
    m_request.version = version;
    return Status::NeedMore;
}

HttpRequestParser::Status HttpRequestParser::parseHeaderLine(const QByteArray &line) {
    // A line that starts with a space or tab continues the previous header (obsolete folding),
    // which is refused here.
    if (line.startsWith(' ') || line.startsWith('\t'))
        return fail(400, QStringLiteral("folded header lines are not accepted"));
    const qsizetype colon = line.indexOf(':');
    // colon 0 means an empty name, and -1 means no colon at all.
    if (colon <= 0)
        return fail(400, QStringLiteral("malformed header line"));
    // The name is lower-cased before the token check. A space before the colon, as in "Host : a",
    // leaves a name containing a space, which fails.
    const QByteArray name = line.left(colon).toLower();
    if (!isToken(name))
        return fail(400, QStringLiteral("malformed header name"));
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (hasControlChar(value, true))
        return fail(
            400, QStringLiteral("control character in header %1").arg(QString::fromLatin1(name)));
    m_request.headers.append({name, value});
    return Status::NeedMore;
}

HttpRequestParser::Status HttpRequestParser::checkHeaders() {
    int hosts = 0;
    QByteArray length;
    for (const auto &[name, value] : std::as_const(m_request.headers)) {
        if (name == "host") {
            ++hosts;
        } else if (name == "transfer-encoding") {
            // Any Transfer-Encoding is refused, even alongside a Content-Length.
            return fail(501, QStringLiteral("transfer codings are not supported; send "
                                            "Content-Length"));
        } else if (name == "content-length") {
            // Repeats with the same value are accepted; differing values are refused.
            if (!length.isNull() && length != value)
                return fail(400, QStringLiteral("conflicting Content-Length headers"));
            length = value;
        } else if (name == "expect") {
            // The value is compared case-insensitively; any other expectation gets 417.
            if (value.toLower() != "100-continue")
                return fail(
                    417,
                    QStringLiteral("unsupported expectation %1").arg(QString::fromLatin1(value)));
            // Only an HTTP/1.1 client is told to wait for 100 Continue.
            m_expectsContinue = m_request.version == "HTTP/1.1";
        }
    }
    // HTTP/1.0 requests may omit Host.
    if (m_request.version == "HTTP/1.1" && hosts != 1)
        return fail(400, QStringLiteral("an HTTP/1.1 request needs exactly one Host header"));
    if (!length.isNull()) {
        // At most 18 digits keeps the value below 10^18, so toLongLong cannot overflow. Signs,
        // spaces and an empty value fail the digit test.
        bool digitsOnly = !length.isEmpty() && length.size() <= 18;
        for (char c : std::as_const(length))
            digitsOnly = digitsOnly && c >= '0' && c <= '9';
        if (!digitsOnly)
            return fail(400, QStringLiteral("malformed Content-Length"));
        m_contentLength = length.toLongLong();
        // Example: 1048577 exceeds maxBodyBytes of 1048576 and gets 413.
        if (m_contentLength > maxBodyBytes)
            return fail(413, QStringLiteral("a body of %1 bytes exceeds the limit of %2 bytes")
                                 .arg(m_contentLength)
                                 .arg(maxBodyBytes));
    }
    return Status::NeedMore;
}

QByteArray httpReasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 417:
        return "Expectation Failed";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    // Any status not listed gets "Unknown".
    default:
        return "Unknown";
    }
}
