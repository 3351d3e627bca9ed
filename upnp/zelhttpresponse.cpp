/*
 * Holds the status and the single body of an answer until it is sent. Each body setter first
 * clears the old body, then records kind, source, length and content type together, so the parts
 * always describe the same body. Status and headers are independent of this.
 */
#include "zelhttpresponse.h"

#include <QFile>

void ZelHttpResponse::setStatus(int code, const QByteArray &reason)
{
    m_statusCode = code;
    // Passing no reason also replaces a custom phrase left by an earlier call.
    m_reasonPhrase = reason.isEmpty() ? standardReason(code) : reason;
}

void ZelHttpResponse::setBody(const QByteArray &data, const QByteArray &contentType)
{
    clearBody();
    m_bodyKind = BodyKind::Bytes;
    m_bytes = data;
    m_length = data.size();
    m_contentType = contentType;
}

// Only the range is recorded, nothing is read yet; the shared pointer keeps the QFile alive until
// the body is replaced or cleared.
void ZelHttpResponse::setFileBody(
    std::shared_ptr<QFile> file, qint64 offset, qint64 length, const QByteArray &contentType)
{
    clearBody();
    m_bodyKind = BodyKind::File;
    m_file = std::move(file);
    m_offset = offset;
    m_length = length;
    m_contentType = contentType;
}

void ZelHttpResponse::setStreamBody(
    ZelInputStreamReference stream, qint64 length, const QByteArray &contentType)
{
    clearBody();
    m_bodyKind = BodyKind::Stream;
    m_stream = std::move(stream);
    m_length = length;
    m_contentType = contentType;
}

// Drops this response's hold on the file or stream. The content type goes too, so setContentType()
// must come after the body setter to last.
void ZelHttpResponse::clearBody()
{
    m_bodyKind = BodyKind::None;
    m_bytes.clear();
    m_file.reset();
    m_stream.reset();
    m_offset = 0;
    m_length = 0;
    m_contentType.clear();
}

QByteArray ZelHttpResponse::standardReason(int code)
{
    switch (code) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Requested Range Not Satisfiable";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    // Unlisted codes still get a phrase, so 418 yields "Unknown".
    default:
        return "Unknown";
    }
}
