#ifndef FFMPEGGAPLESSSTREAM_H
#define FFMPEGGAPLESSSTREAM_H

#include "ffmpegstream.h"
#include "zeltranscodechannel.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <vector>

class transcodeStream;

// Several audio files, normally the consecutive tracks of an album, as one
// WAV stream without gaps: one header for the whole, then the data of every
// file (member) in order, each decoded by its own single-file stream.
//
// Member i fills the data positions m_sizes[i - 1] (0 for the first) up to
// m_sizes[i] - 1 of the whole. The first member, and any member added
// without a size, is opened when it is added and stays open; the others are
// opened then only to be checked, and again when a read or the read-ahead
// first needs them, and then take their slot's size as their own. Every
// member must have the first one's channels, rate and bits: the one header
// describes them all.
class ffmpegGaplessStream : public ffmpegStream
{
public:
    // addFile's answer for a file whose format differs from the first one's.
    static constexpr int FormatDiffers = ZelTranscodeChannel::FormatDiffers;

    explicit ffmpegGaplessStream(int stNum);
    ~ffmpegGaplessStream() override;

    // Appends a member. size in: the data size the client knows, 0 if none;
    // out: the size settled here, 0 when it was not. 0, or the member's
    // negative init result (the stream stays as it was).
    int addFile(const QString &path, quint64 &size, bool again);
    // The member holding data position d, opened if it was not: its index,
    // -1 when no member holds d, -2 when the member cannot be opened.
    int getStreamNumber(quint64 d);

    void prepareData() override;
    int Read(void *buffer, quint64 count, quint64 &bytesRead) override;
    int Seek(quint64 position) override;
    int Tell(quint64 &position) override;
    int GetSize(quint64 &size) override;
    int GetAvailable(quint64 &available) override;

private:
    struct Member
    {
        std::unique_ptr<transcodeStream> stream;
        // Opening is tried once: 0 not yet, 1 opened, -1 failed.
        int state = 0;
    };

    // Opens member i (its init, the format check, its slot's size); false
    // when it cannot serve its slot.
    bool openMember(int i);
    // Whether stream has the first member's channels, rate and bits.
    bool matchesFirst(const transcodeStream &stream) const;
    quint64 memberStart(int i) const { return i > 0 ? m_sizes.at(i - 1) : 0; }
    // The member's own stream position for gapless data position d.
    quint64 memberPosition(int i, quint64 d) const { return d - memberStart(i) + WaveHeaderSize; }

    std::vector<Member> m_streams;
    QList<quint64> m_sizes;
    quint64 m_totalSize = 0;
    quint64 m_offset = 0;
    QDateTime m_startTime;
};

#endif // FFMPEGGAPLESSSTREAM_H
