#ifndef ZELTRANSCODECHANNEL_H
#define ZELTRANSCODECHANNEL_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What the server and the transcoder share of their channel: the keys of the
// two fixed blocks and three semaphores, the request codes, and the layout of
// one message in a block: an 8-byte sequence number and a 4-byte signed length,
// both in the machine's byte order, then that many payload bytes (a data
// stream at ZEL_STREAM_VERSION). A writer marks the sequence number busy
// (all bits set) while it writes the length and payload and stores the real
// number last; a reader takes a message only when the number it saw before
// copying is still there after.
//
// A request travels client to transcoder in the input block, announced by one
// release of the read semaphore; the reply comes back in the output block with
// the request's sequence number plus one, announced on the write semaphore.
// The start semaphore is released once when a transcoder is ready.
enum transcodeFunctionTypes {
    ftInitStream = 0,
    ftInitGaplessStream = 1,
    ftAddGaplessFile = 2,
    ftFreeStream = 3,
    ftRead = 4,
    ftSeek = 5,
    ftTell = 6,
    ftGetSize = 7,
    ftGetAvailable = 8,
};

class ZelTranscodeChannel
{
public:
    static constexpr qint64 SMChunckSize = 65536;
    static constexpr int HeaderSize = 12;
    static constexpr int MaxPayloadSize = int(SMChunckSize) - HeaderSize;
    // Streams the transcoder keeps alive at once. Beyond this many it destroys
    // the one unused the longest (a client whose process ended never frees
    // its streams), so a client keeps fewer open than this.
    static constexpr int MaxLiveStreams = 64;
    // ftAddGaplessFile's answer for a file whose channels, rate or bits differ
    // from the first file's: the file is sound, it only cannot join.
    static constexpr qint32 FormatDiffers = -30;

    static QString inShmKey();
    static QString outShmKey();
    static QString readSemKey();
    static QString writeSemKey();
    static QString startSemKey();
    // The key the client gives the data block of stream n's reads.
    static QString dataBlockKey(int streamNumber);

    // Writes one message at the start of a block of blockSize bytes; false,
    // writing nothing, when it does not fit.
    static bool writeMessage(void *block, qint64 blockSize, quint64 sequence, const QByteArray &payload);

    enum ReadResult { MessageRead, BadLength, Unsettled };
    // Reads the message at the start of a block. The sequence number is always
    // taken; a length below 0 or beyond the block gives BadLength and an empty
    // payload, so a broken header never makes the reader leave the block. A
    // block that a writer kept changing while it was read, look after look,
    // gives Unsettled, sequence number 0 and an empty payload.
    static ReadResult readMessage(
        const void *block, qint64 blockSize, quint64 *sequence, QByteArray *payload);
};

#endif // ZELTRANSCODECHANNEL_H
