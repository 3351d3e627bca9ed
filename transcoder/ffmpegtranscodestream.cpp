#include "ffmpegtranscodestream.h"

#include "logger.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStringList>

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
QMutex avOpenFileMutex;

// Data no client asked for: the read-ahead's and the seek's decoding.
char prepareScratch[1048576];
char seekScratch[262144];

constexpr quint64 readAheadLimit = 127999;
constexpr quint64 readAheadSize = 127000;
constexpr quint64 seekDecodeSize = 262144;

// Every demuxer but those that open further inputs on a file's say-so (a
// concat list, a playlist of segments, an image sequence, a script), so a
// file of a library never makes the transcoder fetch an address or read
// another file. FFmpeg passes the list on to nested inputs.
const QByteArray &formatWhitelist()
{
    static const QByteArray list = [] {
        static const QSet<QByteArray> refused
            = { "concat", "hls", "applehttp", "dash", "imf", "image2", "vobsub", "webm_dash_manifest",
                  "avisynth", "vapoursynth", "sdp", "rtsp", "rtp", "sap", "mpegtsraw", "libopenmpt" };
        QList<QByteArray> names;
        void *opaque = nullptr;
        while (const AVInputFormat *format = av_demuxer_iterate(&opaque)) {
            for (const QByteArray &name : QByteArray(format->name).split(',')) {
                if (!refused.contains(name) && !names.contains(name))
                    names.append(name);
            }
        }
        return names.join(',');
    }();
    return list;
}

QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}
} // namespace

struct ffmpegTranscodeStream::Private
{
    AVFormatContext *fmt_ctx = nullptr;
    AVCodecContext *decoder = nullptr;
    AVPacket *avpkt = nullptr;
    AVFrame *frame = nullptr;
    SwrContext *swr = nullptr;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
    AVChannelLayout outLayout {};
    // What the resampler was made for; a frame that differs gets a new one.
    int swrFormat = -1;
    int swrRate = 0;
    AVChannelLayout swrLayout {};
    // The file is read to its end; the decoder has had its flush packet.
    bool fileEnded = false;
    bool decoderFlushed = false;
    bool decoderDrained = false;
    // Packets were read since the file was opened.
    bool packetsRead = false;
    QByteArray converted;

    ~Private()
    {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&avpkt);
        avcodec_free_context(&decoder);
        if (fmt_ctx)
            avformat_close_input(&fmt_ctx);
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&swrLayout);
    }
};

ffmpegTranscodeStream::ffmpegTranscodeStream(int stNum)
    : transcodeStream(stNum)
    , d(std::make_unique<Private>())
{ }

ffmpegTranscodeStream::~ffmpegTranscodeStream()
{
    Logger::message(logPrefix() + QStringLiteral("ffmpgeTranscodeStream::~ffmpegTranscodeStream"));
    Logger::debug(QStringLiteral("Already read: %1/%2").arg(m_offset).arg(m_wavData.size + WaveHeaderSize));
}

int ffmpegTranscodeStream::openSource()
{
    if (!sourceMayBeOpened())
        return -1;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist().constData(), 0);
    const QByteArray path = QFile::encodeName(m_sourceFile);
    int result = avformat_open_input(&d->fmt_ctx, path.constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        Logger::error(logPrefix() + QStringLiteral("Error opening file and reading it format"));
        d->fmt_ctx = nullptr;
        // FFmpeg's own codes (AVERROR_INVALIDDATA and the like) are too
        // large to take ten times in an int: the product would turn
        // positive and read as a stream number.
        return result >= INT_MIN / 10 ? result * 10 : result;
    }
    result = avformat_find_stream_info(d->fmt_ctx, nullptr);
    if (result < 0) {
        Logger::error(logPrefix() + QStringLiteral("could not find codec parameters"));
        return result;
    }

    m_stnum = av_find_best_stream(d->fmt_ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    Logger::debug(logPrefix() + QStringLiteral("Audio stream in track: %1").arg(m_stnum));
    if (m_stnum < 0 || m_stnum >= int(d->fmt_ctx->nb_streams)) {
        Logger::error(logPrefix() + QStringLiteral("Audio stream not found"));
        return -1;
    }
    AVStream *stream = d->fmt_ctx->streams[m_stnum];
    if (!stream || !stream->codecpar) {
        Logger::error(logPrefix() + QStringLiteral("Stream does not initialized!"));
        return -2;
    }

    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        Logger::error(logPrefix()
            + QStringLiteral("Unsupported codec with id %1 for input stream %2")
                  .arg(int(stream->codecpar->codec_id))
                  .arg(m_stnum));
        return -5;
    }
    d->decoder = avcodec_alloc_context3(codec);
    if (!d->decoder || avcodec_parameters_to_context(d->decoder, stream->codecpar) < 0
        || avcodec_open2(d->decoder, codec, nullptr) < 0) {
        Logger::error(
            logPrefix() + QStringLiteral("Error while opening codec for input stream %1").arg(m_stnum));
        return -6;
    }
    return 0;
}

bool ffmpegTranscodeStream::convertible(const AVChannelLayout &layout, int format, int rate) const
{
    AVChannelLayout inLayout {};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&layout))
        av_channel_layout_default(&inLayout, layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &layout);
    SwrContext *swr = nullptr;
    const bool made = swr_alloc_set_opts2(&swr, &d->outLayout, d->outFormat, int(m_wavData.sample_rate),
                          &inLayout, AVSampleFormat(format), rate, 0, nullptr)
            >= 0
        && swr_init(swr) >= 0;
    swr_free(&swr);
    av_channel_layout_uninit(&inLayout);
    return made;
}

int ffmpegTranscodeStream::init()
{
    Logger::message(logPrefix() + QStringLiteral("ffmpegTranscodeStream::init"));
    QMutexLocker locker(&avOpenFileMutex);
    const int opened = openSource();
    if (opened != 0)
        return opened;
    AVStream *stream = d->fmt_ctx->streams[m_stnum];

    m_wavData.sample_rate = quint32(qMax(0, d->decoder->sample_rate));
    m_wavData.channels = quint32(qMax(0, d->decoder->ch_layout.nb_channels));
    Logger::debug(logPrefix() + QStringLiteral("Codec ID: %1").arg(int(stream->codecpar->codec_id)));
    if (m_wavData.sample_rate == 0 || m_wavData.channels == 0) {
        Logger::error(logPrefix() + QStringLiteral("Unsupported sample format"));
        return -8;
    }

    int bits = 16;
    switch (d->decoder->sample_fmt) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        d->outFormat = AV_SAMPLE_FMT_U8;
        bits = 8;
        break;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        d->outFormat = AV_SAMPLE_FMT_S16;
        break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
        d->outFormat = AV_SAMPLE_FMT_S32;
        bits = 24;
        break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_DBLP:
        d->outFormat = AV_SAMPLE_FMT_S16;
        break;
    default:
        Logger::error(logPrefix() + QStringLiteral("Unsupported sample format"));
        return -8;
    }
    m_wavData.bps = quint32(bits);
    encoderBytes = quint64(bits / 8);
    encoderFrameSize = encoderBytes * m_wavData.channels;
    av_channel_layout_uninit(&d->outLayout);
    if (d->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&d->outLayout, d->decoder->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&d->outLayout, &d->decoder->ch_layout);
    // Every frame goes through the resampler, which takes at most 64
    // channels: a file it refuses would open and then fail every read.
    if (!convertible(d->decoder->ch_layout, d->decoder->sample_fmt, d->decoder->sample_rate)) {
        Logger::error(logPrefix()
            + QStringLiteral("Unsupported sample format: %1 channels cannot be converted")
                  .arg(m_wavData.channels));
        return -8;
    }

    // A container without a duration (a raw stream) may still know the audio
    // stream's; with neither there is no size to announce. A container's
    // duration longer than the audio stream's own is another stream's or a
    // header's claim (an MP4 movie header a hundred times the audio track's
    // sample table announced minutes of silence behind the song): the audio
    // stream's bounds what is decoded.
    const qint64 audioDuration = stream->duration != AV_NOPTS_VALUE && stream->duration > 0
        ? av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q)
        : AV_NOPTS_VALUE;
    qint64 duration = d->fmt_ctx->duration;
    if (duration == AV_NOPTS_VALUE || duration <= 0
        || (audioDuration != AV_NOPTS_VALUE && audioDuration < duration))
        duration = audioDuration;
    // An Ogg Opus stream's last granule position counts the pre-skip, the
    // samples at its start that the decoder drops; the demuxer's duration
    // does too, and the 6.5 ms an encoder usually skips were announced as
    // silence at the end of every song, a gap between gapless tracks.
    const int preSkip = stream->codecpar->initial_padding;
    if (duration != AV_NOPTS_VALUE && stream->codecpar->codec_id == AV_CODEC_ID_OPUS && preSkip > 0
        && qstrcmp(d->fmt_ctx->iformat->name, "ogg") == 0) {
        duration -= av_rescale(preSkip, AV_TIME_BASE, 48000);
    }
    if (duration == AV_NOPTS_VALUE || duration <= 0) {
        Logger::error(logPrefix() + QStringLiteral("Duration is unknown"));
        return -9;
    }
    m_duration = quint64(duration);
    const quint64 estimate = m_duration * m_wavData.sample_rate / 1000000 * encoderFrameSize;
    m_wavData.setSize(wholeFrames(estimate));

    Logger::debug(logPrefix() + QStringLiteral("fmt_ctx->duration: %1").arg(m_duration));
    Logger::debug(logPrefix() + QStringLiteral("sampleRate: %1").arg(m_wavData.sample_rate));
    Logger::debug(logPrefix() + QStringLiteral("encoderBytes: %1").arg(encoderBytes));
    Logger::debug(logPrefix() + QStringLiteral("channels: %1").arg(m_wavData.channels));
    Logger::debug(logPrefix() + QStringLiteral("m_size: %1").arg(m_wavData.size));

    d->avpkt = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->avpkt || !d->frame)
        return -6;
    startReadFile();
    Logger::debug(logPrefix() + QStringLiteral("initialized"));
    m_inited = true;
    return 0;
}

namespace {
// Reads the next packet of the audio stream into packet; false at the end of
// the file (or a read error), leaving the packet empty. Packets of other
// streams (a cover picture) never reach the decoder.
bool readAudioPacket(AVFormatContext *format, AVPacket *packet, int audioStream)
{
    av_packet_unref(packet);
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == audioStream)
            return true;
        av_packet_unref(packet);
    }
    return false;
}

} // namespace

void ffmpegTranscodeStream::startReadFile()
{
    Logger::message(logPrefix() + QStringLiteral("ffmpgeTranscodeStream::startReadFile"));
    clearWindow();
    m_offset = 0;
    // Back to the start by opening the file again: a seek to time 0 lands
    // behind the pre-roll an edit list puts before it (AAC in MP4), and the
    // decoder would start without its priming, unlike the first pass.
    if (d->packetsRead) {
        QMutexLocker locker(&avOpenFileMutex);
        avcodec_free_context(&d->decoder);
        avformat_close_input(&d->fmt_ctx);
        if (openSource() != 0) {
            Logger::error(logPrefix() + QStringLiteral("Cannot open the file again"));
            avcodec_free_context(&d->decoder);
            if (d->fmt_ctx)
                avformat_close_input(&d->fmt_ctx);
        }
    }
    d->packetsRead = true;
    if (!d->fmt_ctx || !d->decoder) {
        d->fileEnded = true;
        d->decoderFlushed = true;
        d->decoderDrained = true;
        return;
    }
    avcodec_flush_buffers(d->decoder);
    swr_free(&d->swr);
    d->swrFormat = -1;
    d->decoderFlushed = false;
    d->decoderDrained = false;
    d->fileEnded = !readAudioPacket(d->fmt_ctx, d->avpkt, m_stnum);
}

int ffmpegTranscodeStream::fillData(quint64 from, quint64 size, char *buffer, bool prepare)
{
    if (size > dataSize) {
        Logger::error(QStringLiteral("Size more than dataSize: %1 < %2").arg(size).arg(dataSize));
        return -1;
    }
    if (from < windowStart()) {
        const quint64 position = m_offset;
        startReadFile();
        m_offset = position;
    }
    beginRead(from, size, prepare ? nullptr : buffer);

    while (m_wavData.end < from + size && !d->decoderDrained) {
        const int got = nextFrame();
        if (got < 0) {
            finishRead();
            return -2;
        }
        if (got == 0) {
            const int samples = drainResampler();
            if (samples > 0)
                appendConverted(samples);
            break;
        }
        const int samples = convertFrame();
        av_frame_unref(d->frame);
        if (samples < 0) {
            Logger::error(logPrefix() + QStringLiteral("Error while encoding"));
            finishRead();
            return -4;
        }
        appendConverted(samples);
    }

    if (prepare) {
        finishRead();
        return int(size);
    }
    if (from + size > m_wavData.end) {
        Logger::error(QStringLiteral("Not enoght data: %1 < %2").arg(m_wavData.end).arg(from + size));
        Logger::debug(from < m_wavData.end ? QStringLiteral("(size - notCopied) > 0")
                                           : QStringLiteral("(size - notCopied) <= 0"));
    }
    finishRead();
    return int(size);
}

int ffmpegTranscodeStream::nextFrame()
{
    if (!d->decoder || d->decoderDrained)
        return 0;
    // The decoder failed and has had no input since.
    bool failedWithoutInput = false;
    while (true) {
        const int received = avcodec_receive_frame(d->decoder, d->frame);
        if (received == 0)
            return 1;
        if (received == AVERROR_EOF) {
            d->decoderDrained = true;
            return 0;
        }
        if (received != AVERROR(EAGAIN)) {
            // The rest of a packet the decoder took only in part (a file
            // cut off inside a sample frame leaves a last packet that ends
            // in a part frame) fails here, and the decoder drops it; the
            // data after it decodes. Failing every read that reached it
            // made the end of such a song an error at each playing. A
            // decoder that fails again before it has had new input will
            // not get past it.
            if (failedWithoutInput) {
                Logger::error(logPrefix() + QStringLiteral("Error while decoding"));
                return -2;
            }
            failedWithoutInput = true;
            Logger::error(
                logPrefix() + QStringLiteral("Skipping data the decoder refused: ") + averror(received));
            continue;
        }
        failedWithoutInput = false;
        // The decoder wants input.
        if (d->decoderFlushed) {
            d->decoderDrained = true;
            return 0;
        }
        if (d->fileEnded) {
            // The flush packet makes the decoder hand out its last frames.
            avcodec_send_packet(d->decoder, nullptr);
            d->decoderFlushed = true;
            continue;
        }
        const int sent = avcodec_send_packet(d->decoder, d->avpkt);
        if (sent == AVERROR(EAGAIN))
            continue;
        if (sent < 0) {
            // A broken packet is skipped, as players do; decoding it again
            // would fail every later read at this point of the song.
            Logger::error(
                logPrefix() + QStringLiteral("Skipping a packet the decoder refused: ") + averror(sent));
        }
        d->fileEnded = !readAudioPacket(d->fmt_ctx, d->avpkt, m_stnum);
    }
}

int ffmpegTranscodeStream::convertFrame()
{
    AVFrame *frame = d->frame;
    AVChannelLayout inLayout {};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&frame->ch_layout))
        av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
    // Frames whose format, rate or layout differ from what the header
    // announces are converted to it.
    if (!d->swr || d->swrFormat != frame->format || d->swrRate != frame->sample_rate
        || av_channel_layout_compare(&d->swrLayout, &inLayout) != 0) {
        swr_free(&d->swr);
        if (swr_alloc_set_opts2(&d->swr, &d->outLayout, d->outFormat, int(m_wavData.sample_rate), &inLayout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr)
                < 0
            || swr_init(d->swr) < 0) {
            swr_free(&d->swr);
            av_channel_layout_uninit(&inLayout);
            return -1;
        }
        d->swrFormat = frame->format;
        d->swrRate = frame->sample_rate;
        av_channel_layout_uninit(&d->swrLayout);
        av_channel_layout_copy(&d->swrLayout, &inLayout);
    }
    av_channel_layout_uninit(&inLayout);

    const int capacity = swr_get_out_samples(d->swr, frame->nb_samples);
    if (capacity < 0)
        return -1;
    d->converted.resize(qsizetype(capacity) * av_get_bytes_per_sample(d->outFormat) * m_wavData.channels);
    uint8_t *out = reinterpret_cast<uint8_t *>(d->converted.data());
    return swr_convert(
        d->swr, &out, capacity, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
}

int ffmpegTranscodeStream::drainResampler()
{
    if (!d->swr)
        return 0;
    const int pending = swr_get_out_samples(d->swr, 0);
    if (pending <= 0)
        return 0;
    d->converted.resize(qsizetype(pending) * av_get_bytes_per_sample(d->outFormat) * m_wavData.channels);
    uint8_t *out = reinterpret_cast<uint8_t *>(d->converted.data());
    return swr_convert(d->swr, &out, pending, nullptr, 0);
}

void ffmpegTranscodeStream::appendConverted(int samples)
{
    const quint64 values = quint64(samples) * m_wavData.channels;
    char *bytes = d->converted.data();
    if (m_wavData.bps == 24) {
        // The top three bytes of each little-endian 32-bit sample.
        for (quint64 i = 0; i < values; ++i) {
            bytes[3 * i] = bytes[4 * i + 1];
            bytes[3 * i + 1] = bytes[4 * i + 2];
            bytes[3 * i + 2] = bytes[4 * i + 3];
        }
    }
    appendData(bytes, values * encoderBytes);
}

int ffmpegTranscodeStream::Read(void *buffer, quint64 count, quint64 &bytesRead)
{
    return readWithHeader("ffmpegTranscodeStream", buffer, count, bytesRead,
        [this](quint64 from, quint64 size, char *out) { return fillData(from, size, out, false); });
}

void ffmpegTranscodeStream::prepareData()
{
    const quint64 p = m_offset;
    if (m_wavData.end >= p && m_wavData.end - p <= readAheadLimit && p < m_wavData.size)
        fillData(p, readAheadSize, prepareScratch, true);
}

int ffmpegTranscodeStream::Seek(quint64 position)
{
    Logger::debug(logPrefix() + QStringLiteral("ffmpegTranscodeStream::Seek: %1").arg(position));
    if (position == m_offset)
        return 0;
    if (position == 0) {
        startReadFile();
        return 0;
    }
    m_offset = position;
    fillData(position, seekDecodeSize, seekScratch, false);
    return 0;
}

int ffmpegTranscodeStream::calculateProperWavSize()
{
    Logger::message(logPrefix() + QStringLiteral("ffmpgeTranscodeStream::getProperWavSize"));
    const QDateTime started = QDateTime::currentDateTime();
    quint64 total = 0;
    bool complete = false;
    while (true) {
        if (started.secsTo(QDateTime::currentDateTime()) > 1) {
            Logger::error(logPrefix() + QStringLiteral("Time is finished"));
            break;
        }
        const int got = nextFrame();
        if (got < 0)
            break;
        if (got == 0) {
            complete = true;
            break;
        }
        const int frameRate = d->frame->sample_rate > 0 ? d->frame->sample_rate : int(m_wavData.sample_rate);
        total
            += quint64(av_rescale(d->frame->nb_samples, m_wavData.sample_rate, frameRate)) * encoderFrameSize;
        av_frame_unref(d->frame);
    }
    if (!complete)
        Logger::error(logPrefix() + QStringLiteral("avpkt.size != 0 "));
    // A measurement cut short never makes the song shorter than estimated.
    const quint64 measured = complete ? total : qMax(total, m_wavData.size);
    startReadFile();
    m_wavData.setSize(wholeFrames(measured));
    Logger::debug(logPrefix() + QStringLiteral("proper_size: %1").arg(m_wavData.size));
    return 0;
}
