#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP/1.x request as received. Header names are lower-cased; values are trimmed.
struct IncomingRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The value of the first header with this lower-case name, or a null array.
    QByteArray header(const QByteArray &lowerName) const;
};

// A strict, incremental parser of one HTTP/1.0 or HTTP/1.1 request: request line, headers
// (CRLF line ends, no folding), and a body of exactly Content-Length bytes. Sizes are bounded
// so that a client cannot make the server hold more than a few kilobytes of head or one
// mebibyte of body. Transfer codings are not supported.
class HttpRequestParser {
public:
    enum class Status { NeedMore, Complete, Failed };

    static constexpr qsizetype maxHeadBytes = 16 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024 * 1024;

    // Takes the next bytes from the connection. Once Complete or Failed, further bytes are
    // ignored and the same status is returned.
    Status feed(const QByteArray &data);

    Status status() const { return m_status; }
    // True once the request line and headers have been read and accepted.
    bool headComplete() const { return m_headComplete; }
    // True when the client waits for "100 Continue" before it sends the body.
    bool expectsContinue() const { return m_expectsContinue; }

    // Valid once Complete (and, without the body, once headComplete()).
    const IncomingRequest &request() const { return m_request; }

    // When Failed: the status to answer with (400, 413, 417, 431, 501 or 505) and why.
    int errorStatus() const { return m_errorStatus; }
    QString errorReason() const { return m_errorReason; }

private:
    Status fail(int status, const QString &reason);
    Status parseHead(const QByteArray &head);
    Status parseRequestLine(const QByteArray &line);
    Status parseHeaderLine(const QByteArray &line);
    Status checkHeaders();

    Status m_status = Status::NeedMore;
    QByteArray m_buffer;
    bool m_headComplete = false;
    bool m_expectsContinue = false;
    qsizetype m_contentLength = 0;
    IncomingRequest m_request;
    int m_errorStatus = 0;
    QString m_errorReason;
};

// The reason phrase of the statuses this server sends.
QByteArray httpReasonPhrase(int status);
