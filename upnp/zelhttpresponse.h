#ifndef ZELHTTPRESPONSE_H
#define ZELHTTPRESPONSE_H

#include "zelhttpheaders.h"
#include "zelinputstream.h"

#include <QByteArray>

#include <memory>

class QFile;

// The answer a request handler builds. It is sent after the handler returns:
// the status line, the headers as set, then the body (none for HEAD). A body
// is a byte array, a range of an open file or a stream.
class ZelHttpResponse
{
public:
    enum class BodyKind { None, Bytes, File, Stream };

    int statusCode() const { return m_statusCode; }
    QByteArray reasonPhrase() const { return m_reasonPhrase; }
    // An empty reason takes the standard phrase of the code.
    void setStatus(int code, const QByteArray &reason = {});

    ZelHttpHeaders &headers() { return m_headers; }
    const ZelHttpHeaders &headers() const { return m_headers; }
    void setHeader(const QByteArray &name, const QByteArray &value) { m_headers.set(name, value); }

    bool hasEntity() const { return m_bodyKind != BodyKind::None; }
    BodyKind bodyKind() const { return m_bodyKind; }
    QByteArray contentType() const { return m_contentType; }
    // Replaces the type the serving code chose.
    void setContentType(const QByteArray &type) { m_contentType = type; }
    // The number of body bytes a GET would carry.
    qint64 contentLength() const { return m_length; }

    void setBody(const QByteArray &data, const QByteArray &contentType);
    void setFileBody(
        std::shared_ptr<QFile> file, qint64 offset, qint64 length, const QByteArray &contentType);
    void setStreamBody(ZelInputStreamReference stream, qint64 length, const QByteArray &contentType);
    void clearBody();

    const QByteArray &bytes() const { return m_bytes; }
    const std::shared_ptr<QFile> &file() const { return m_file; }
    qint64 fileOffset() const { return m_offset; }
    const ZelInputStreamReference &stream() const { return m_stream; }

    static QByteArray standardReason(int code);

private:
    int m_statusCode = 200;
    QByteArray m_reasonPhrase = "OK";
    ZelHttpHeaders m_headers;
    BodyKind m_bodyKind = BodyKind::None;
    QByteArray m_contentType;
    QByteArray m_bytes;
    std::shared_ptr<QFile> m_file;
    ZelInputStreamReference m_stream;
    qint64 m_offset = 0;
    qint64 m_length = 0;
};

#endif // ZELHTTPRESPONSE_H
