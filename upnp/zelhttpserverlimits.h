#ifndef ZELHTTPSERVERLIMITS_H
#define ZELHTTPSERVERLIMITS_H

#include <QtGlobal>

// Bounds on what one HTTP client may make the server hold or wait for.
struct ZelHttpServerLimits
{
    // Open connections; one more gets 503 and is closed. A stream holds its
    // connection for as long as the player plays.
    int maxConnections = 256;
    int maxRequestLine = 8192;
    int maxHeaderBytes = 32768;
    int maxHeaderCount = 100;
    qint64 maxBodyBytes = 1024 * 1024;
    // Waiting for the first byte of a request on an open connection.
    int idleTimeoutMs = 30000;
    // From the first byte of a request to its last.
    int requestTimeoutMs = 20000;
    // A write that makes no progress; a paused player may hold its stream.
    int writeTimeoutMs = 120000;
};

#endif // ZELHTTPSERVERLIMITS_H
