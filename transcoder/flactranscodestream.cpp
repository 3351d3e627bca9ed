#include "flactranscodestream.h"

#include "logger.h"

#include <QFile>
#include <QFileInfo>

#include <FLAC/stream_decoder.h>

#include <climits>

struct flacTranscodeStream::Private
{
    FLAC__StreamDecoder *decoder = nullptr;
    // One frame's samples, interleaved in the output format.
    QByteArray interleaved;

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder *decoder, const FLAC__Frame *frame,
        const FLAC__int32 *const buffer[], void *client);
    static void metadata(const FLAC__StreamDecoder *decoder, const FLAC__StreamMetadata *block, void *client);
    static void error(
        const FLAC__StreamDecoder *decoder, FLAC__StreamDecoderErrorStatus status, void *client);
};

namespace {
template <int Bytes>
void interleave(
    char *out, const FLAC__int32 *const buffer[], unsigned channels, unsigned samples, unsigned shift)
{
    for (unsigned i = 0; i < samples; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            // Shifted as unsigned: the widening moves the sign bit up too.
            const quint32 value = quint32(buffer[c][i]) << shift;
            if constexpr (Bytes == 1) {
                // 8-bit PCM in WAV is unsigned.
                *out++ = char(quint8(value + 128));
            } else {
                for (int b = 0; b < Bytes; ++b)
                    *out++ = char(value >> (8 * b));
            }
        }
    }
}
} // namespace

FLAC__StreamDecoderWriteStatus flacTranscodeStream::Private::write(const FLAC__StreamDecoder *decoder,
    const FLAC__Frame *frame, const FLAC__int32 *const buffer[], void *client)
{
    Q_UNUSED(decoder);
    auto *stream = static_cast<flacTranscodeStream *>(client);
    if (!stream)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    wavData &wav = stream->m_wavData;
    if (wav.total_samples == 0) {
        Logger::error(QStringLiteral(
            "ERROR: this example only works for FLAC files that have a total_samples count in STREAMINFO\n"));
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned channels = frame->header.channels;
    const unsigned bits = frame->header.bits_per_sample;
    // The header is written from STREAMINFO; a frame of another layout would
    // shift every sample after it, one of another rate play at the wrong
    // speed.
    if (channels != wav.channels || bits != stream->m_sourceBits
        || frame->header.sample_rate != wav.sample_rate) {
        Logger::error(stream->logPrefix()
            + QStringLiteral("Frame of %1 channels, %2 bits and %3 Hz in a stream of %4 channels, %5 bits "
                             "and %6 Hz")
                  .arg(channels)
                  .arg(bits)
                  .arg(frame->header.sample_rate)
                  .arg(wav.channels)
                  .arg(stream->m_sourceBits)
                  .arg(wav.sample_rate));
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned bytes = wav.bps / 8;
    const unsigned shift = wav.bps - bits;
    const unsigned samples = frame->header.blocksize;
    QByteArray &out = stream->d->interleaved;
    out.resize(qsizetype(samples) * channels * bytes);
    switch (bytes) {
    case 1:
        interleave<1>(out.data(), buffer, channels, samples, shift);
        break;
    case 2:
        interleave<2>(out.data(), buffer, channels, samples, shift);
        break;
    case 3:
        interleave<3>(out.data(), buffer, channels, samples, shift);
        break;
    default:
        interleave<4>(out.data(), buffer, channels, samples, shift);
        break;
    }
    stream->appendData(out.constData(), quint64(out.size()));
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacTranscodeStream::Private::metadata(
    const FLAC__StreamDecoder *decoder, const FLAC__StreamMetadata *block, void *client)
{
    Q_UNUSED(decoder);
    auto *stream = static_cast<flacTranscodeStream *>(client);
    if (!stream || block->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;
    const FLAC__StreamMetadata_StreamInfo &info = block->data.stream_info;
    wavData &wav = stream->m_wavData;
    if (stream->m_inited) {
        // Read again on a restart or seek. The client holds the header made
        // from the first STREAMINFO; a file rewritten since with another
        // format does not change it, and its frames are refused.
        if (info.sample_rate != wav.sample_rate || info.channels != wav.channels
            || info.bits_per_sample != stream->m_sourceBits)
            Logger::error(stream->logPrefix()
                + QStringLiteral("The file now holds %1 channels, %2 Hz and %3 bits")
                      .arg(info.channels)
                      .arg(info.sample_rate)
                      .arg(info.bits_per_sample));
        return;
    }
    wav.total_samples = info.total_samples;
    wav.sample_rate = info.sample_rate;
    wav.channels = info.channels;
    stream->m_sourceBits = info.bits_per_sample;
    // Whole bytes: 12 bits become 16, 20 become 24.
    wav.bps = (info.bits_per_sample + 7) / 8 * 8;
    wav.size = wav.total_samples * wav.channels * (wav.bps / 8);
    Logger::debug(QStringLiteral("total_samples: %1").arg(wav.total_samples));
    Logger::debug(QStringLiteral("sample_rate  : %1").arg(wav.sample_rate));
    Logger::debug(QStringLiteral("channels     : %1").arg(wav.channels));
    Logger::debug(QStringLiteral("bps          : %1").arg(wav.bps));
    Logger::debug(QStringLiteral("size         : %1").arg(wav.size));
}

void flacTranscodeStream::Private::error(
    const FLAC__StreamDecoder *decoder, FLAC__StreamDecoderErrorStatus status, void *client)
{
    Q_UNUSED(decoder);
    Q_UNUSED(client);
    Logger::error(QStringLiteral("Got error callback: ")
        + QString::fromLatin1(FLAC__StreamDecoderErrorStatusString[status]));
}

flacTranscodeStream::flacTranscodeStream(int stNum)
    : transcodeStream(stNum)
    , d(std::make_unique<Private>())
{ }

flacTranscodeStream::~flacTranscodeStream()
{
    Logger::message(logPrefix() + QStringLiteral("flacTranscodeStream::~flacTranscodeStream"));
    Logger::debug(QStringLiteral("Already read: %1/%2").arg(m_offset).arg(m_wavData.size + WaveHeaderSize));
    if (d->decoder)
        FLAC__stream_decoder_delete(d->decoder);
}

int flacTranscodeStream::init()
{
    Logger::debug(logPrefix() + QStringLiteral("flacTranscodeStream::init"));
    if (!sourceMayBeOpened())
        return -2;
    d->decoder = FLAC__stream_decoder_new();
    if (!d->decoder) {
        Logger::error(QStringLiteral("ERROR: allocating decoder"));
        return -1;
    }
    FLAC__stream_decoder_set_md5_checking(d->decoder, true);
    const QByteArray path = QFile::encodeName(m_sourceFile);
    const FLAC__StreamDecoderInitStatus status = FLAC__stream_decoder_init_file(
        d->decoder, path.constData(), &Private::write, &Private::metadata, &Private::error, this);
    const bool started = status == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (!started) {
        Logger::error(QStringLiteral("ERROR: initializing decoder: %1")
                          .arg(QString::fromLatin1(FLAC__StreamDecoderInitStatusString[status])));
    }
    m_offset = 0;
    m_inited = started && FLAC__stream_decoder_process_until_end_of_metadata(d->decoder);
    if (m_inited && m_wavData.channels == 0) {
        // The decoder found frames but no STREAMINFO: not a FLAC file.
        m_inited = false;
    } else if (m_inited && m_wavData.total_samples == 0) {
        // Without a sample count there is no size to announce; failing here
        // lets the server serve the file itself instead of a header alone.
        Logger::error(QStringLiteral(
            "ERROR: this example only works for FLAC files that have a total_samples count in STREAMINFO\n"));
        m_inited = false;
    } else if (m_inited && m_wavData.sample_rate == 0) {
        // A WAV header of 0 Hz (and 0 bytes a second) plays nowhere; the
        // server serves the file itself instead.
        Logger::error(logPrefix() + QStringLiteral("STREAMINFO gives no sample rate"));
        m_inited = false;
    } else if (m_inited && !FLAC__stream_decoder_process_single(d->decoder)) {
        // The header is made from STREAMINFO, and a frame of another rate,
        // width or channel count is refused: with a STREAMINFO that does not
        // describe the frames, every read of a stream already announced
        // would fail. The server serves the file itself instead, whose
        // frames a player reads as they are.
        Logger::error(logPrefix() + QStringLiteral("The first frame does not decode as STREAMINFO says"));
        m_inited = false;
    }
    if (!m_inited) {
        Logger::error(QStringLiteral("ERROR: reading metadata"));
        return -2;
    }
    Logger::debug(QStringLiteral("Inited"));
    return 0;
}

bool flacTranscodeStream::restartDecoder()
{
    clearWindow();
    return FLAC__stream_decoder_reset(d->decoder)
        && FLAC__stream_decoder_process_until_end_of_metadata(d->decoder);
}

bool flacTranscodeStream::repositionDecoder(quint64 from)
{
    const quint64 frame = frameBytes();
    const quint64 sample = from / frame;
    // The decoder hands the frame holding the sample over from the sample
    // on, so the window starts exactly there.
    clearWindow(sample * frame);
    if (FLAC__stream_decoder_seek_absolute(d->decoder, sample))
        return true;
    Logger::error(
        logPrefix() + QStringLiteral("Seek to sample %1 failed, decoding again from the start").arg(sample));
    if (restartDecoder())
        return true;
    Logger::error(logPrefix() + QStringLiteral("Cannot decode the file again"));
    return false;
}

quint64 flacTranscodeStream::framesEnd()
{
    // A file still being written grows frames beyond where they ended.
    if (m_framesEndFileSize >= 0 && QFileInfo(m_sourceFile).size() != m_framesEndFileSize) {
        m_framesEnd = ~quint64(0);
        m_framesEndFileSize = -1;
    }
    return m_framesEnd;
}

int flacTranscodeStream::fillData(quint64 from, quint64 size, char *buffer)
{
    if (!m_inited)
        return -1;
    const quint64 total = m_wavData.size;
    // Behind the window, or so far ahead that decoding up to it would cost
    // more than finding it: let the decoder seek. Not beyond the file's own
    // samples (a stored size can be larger, STREAMINFO can claim more than
    // the file holds): no seek finds them, and the restart after the failed
    // seek would decode the whole file for nothing, at every read there.
    quint64 decodable = qMin(total, m_wavData.total_samples * frameBytes());
    if (from >= qMin(decodable, m_framesEnd))
        decodable = qMin(decodable, framesEnd());
    if (from < decodable && (from < windowStart() || from > m_wavData.end + dataSize)) {
        if (!repositionDecoder(from))
            return -1;
    }
    beginRead(from, size, buffer);
    // Nothing behind the data's end is decoded: a range there is silence.
    while (from < decodable && m_wavData.end < from + size && m_wavData.end < total) {
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d->decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM) {
            if (m_wavData.end < m_framesEnd) {
                m_framesEnd = m_wavData.end;
                m_framesEndFileSize = QFileInfo(m_sourceFile).size();
            }
            break;
        }
        // An aborted decoder answers every further call with success and
        // no frame; asking on would never end.
        if (state > FLAC__STREAM_DECODER_END_OF_STREAM || !FLAC__stream_decoder_process_single(d->decoder)) {
            Logger::error(logPrefix()
                + QStringLiteral("Decoding stopped: %1")
                      .arg(QString::fromLatin1(
                          FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(d->decoder)])));
            finishRead();
            return -1;
        }
    }
    finishRead();
    // Counts are bounded by the client's data block, far below this.
    return int(qMin<quint64>(size, INT_MAX));
}

int flacTranscodeStream::Read(void *buffer, quint64 count, quint64 &bytesRead)
{
    if (!m_inited) {
        Logger::error(logPrefix() + QStringLiteral("Read from a stream that is not initialized"));
        return -1;
    }
    return readWithHeader("flacTranscodeStream", buffer, count, bytesRead,
        [this](quint64 from, quint64 size, char *out) { return fillData(from, size, out); });
}

void flacTranscodeStream::prepareData()
{
    if (!m_inited)
        return;
    const quint64 p = m_offset > WaveHeaderSize ? m_offset - WaveHeaderSize : 0;
    if (m_wavData.end >= p && m_wavData.end - p < readAheadSize && p < m_wavData.size)
        fillData(p, readAheadSize, nullptr);
}

int flacTranscodeStream::Seek(quint64 position)
{
    Logger::debug(logPrefix() + QStringLiteral("flacTranscodeStream::Seek: %1").arg(position));
    m_offset = position;
    if (m_inited)
        fillData(position > WaveHeaderSize ? position - WaveHeaderSize : 0, readAheadSize, nullptr);
    return 0;
}
