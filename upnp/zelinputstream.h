#ifndef ZELINPUTSTREAM_H
#define ZELINPUTSTREAM_H

#include <QtGlobal>

#include <memory>

// A source of bytes the HTTP server sends as a response body. Every operation
// returns 0 or a negative result code (ZelUpnpResult). A read may deliver fewer
// bytes than asked; a read at the end is a failure for some streams (the
// transcoder's), so the server never asks for bytes past the announced size.
class ZelInputStream
{
public:
    virtual ~ZelInputStream();

    virtual int read(char *buffer, qint64 maxBytes, qint64 *bytesRead) = 0;
    virtual int seek(quint64 position) = 0;
    virtual int tell(quint64 &position) = 0;
    virtual int getSize(quint64 &size) = 0;
    virtual int getAvailable(quint64 &available) = 0;
};

// Shared ownership: the stream is released with its last reference, from any
// thread.
using ZelInputStreamReference = std::shared_ptr<ZelInputStream>;

#endif // ZELINPUTSTREAM_H
