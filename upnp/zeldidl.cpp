#include "zeldidl.h"

#include <cstdio>
#include <cstring>

QByteArray ZelDidl::header()
{
    return QByteArrayLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
                             " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                             " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
                             " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">");
}

QByteArray ZelDidl::footer()
{
    return QByteArrayLiteral("</DIDL-Lite>");
}

namespace {
// The most bytes one UTF-16 unit or one UTF-8 byte is written as: "&quot;".
constexpr qsizetype maxEscapedBytes = 6;
// Text is escaped in pieces of this many units, so a long document needs no
// room for six times its size at once.
constexpr qsizetype pieceSize = 4096;

char *writeBytes(char *dst, const char *bytes, int count)
{
    memcpy(dst, bytes, size_t(count));
    return dst + count;
}

// An ASCII character as XML text: the five specials escaped, the controls
// XML 1.0 cannot carry (all but tab, line feed and carriage return) dropped.
char *writeAscii(char *dst, uchar c)
{
    switch (c) {
    case '&':
        return writeBytes(dst, "&amp;", 5);
    case '<':
        return writeBytes(dst, "&lt;", 4);
    case '>':
        return writeBytes(dst, "&gt;", 4);
    case '"':
        return writeBytes(dst, "&quot;", 6);
    case '\'':
        return writeBytes(dst, "&apos;", 6);
    default:
        if (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D)
            *dst++ = char(c);
        return dst;
    }
}

// Whether an ASCII character is written as it stands: most of a document
// is, and a run of them is copied without looking at each one twice.
struct PlainAscii
{
    bool table[128] = {};
    constexpr PlainAscii()
    {
        for (int c = 0x20; c < 0x80; ++c)
            table[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
        table[0x09] = table[0x0A] = table[0x0D] = true;
    }
};
constexpr PlainAscii plainAscii;

// Escapes the UTF-16 units [src, end) as UTF-8 at dst; a surrogate pair is
// never split between two calls. Lone surrogates, U+FFFE and U+FFFF are
// dropped.
char *writeEscaped(char *dst, const char16_t *src, const char16_t *end)
{
    while (src < end) {
        const char16_t c = *src++;
        if (c < 0x80 && plainAscii.table[c]) {
            *dst++ = char(c);
        } else if (c < 0x80) {
            dst = writeAscii(dst, uchar(c));
        } else if (c < 0x800) {
            *dst++ = char(0xC0 | (c >> 6));
            *dst++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c)) {
            if (src < end && QChar::isLowSurrogate(*src)) {
                const char32_t u = QChar::surrogateToUcs4(c, *src++);
                *dst++ = char(0xF0 | (u >> 18));
                *dst++ = char(0x80 | ((u >> 12) & 0x3F));
                *dst++ = char(0x80 | ((u >> 6) & 0x3F));
                *dst++ = char(0x80 | (u & 0x3F));
            }
        } else if (!QChar::isLowSurrogate(c) && c < 0xFFFE) {
            *dst++ = char(0xE0 | (c >> 12));
            *dst++ = char(0x80 | ((c >> 6) & 0x3F));
            *dst++ = char(0x80 | (c & 0x3F));
        }
    }
    return dst;
}

// The length of the well-formed UTF-8 sequence that starts at src (a byte
// of 0x80 or more), or 0 when it is none: a stray or overlong byte, an
// encoded surrogate, beyond U+10FFFF, or cut off by the end.
int sequenceLength(const uchar *src, const uchar *end)
{
    const uchar lead = *src;
    int length = 0;
    uchar low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - src < length || src[1] < low || src[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((src[i] & 0xC0) != 0x80)
            return 0;
    return length;
}
} // namespace

QByteArray ZelDidl::escape(const QString &text)
{
    QByteArray out;
    appendEscaped(out, text);
    return out;
}

void ZelDidl::appendEscaped(QByteArray &out, QStringView text)
{
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src < end) {
        const char16_t *pieceEnd = end - src > pieceSize ? src + pieceSize : end;
        if (pieceEnd < end && QChar::isHighSurrogate(pieceEnd[-1]))
            ++pieceEnd;
        const qsizetype start = out.size();
        out.resize(start + (pieceEnd - src) * maxEscapedBytes);
        char *const written = writeEscaped(out.data() + start, src, pieceEnd);
        out.resize(written - out.constData());
        src = pieceEnd;
    }
}

void ZelDidl::appendEscapedUtf8(QByteArray &out, QByteArrayView utf8)
{
    const uchar *src = reinterpret_cast<const uchar *>(utf8.data());
    const uchar *const end = src + utf8.size();
    const qsizetype before = out.size();
    // Anything but well-formed UTF-8 (or a leading byte order mark, which
    // decoding may treat apart) takes the way through UTF-16, so the
    // answer is the same byte for byte.
    bool decodeFirst = utf8.startsWith("\xEF\xBB\xBF");
    while (src < end && !decodeFirst) {
        const uchar *const pieceEnd = end - src > pieceSize ? src + pieceSize : end;
        const qsizetype start = out.size();
        // A sequence begun in the piece may end up to three bytes after it.
        out.resize(start + (pieceEnd - src) * maxEscapedBytes + 3);
        char *dst = out.data() + start;
        while (src < pieceEnd) {
            if (*src < 0x80) {
                const uchar *run = src;
                while (run < pieceEnd && *run < 0x80 && plainAscii.table[*run])
                    ++run;
                if (run > src) {
                    dst = writeBytes(dst, reinterpret_cast<const char *>(src), int(run - src));
                    src = run;
                } else {
                    dst = writeAscii(dst, *src++);
                }
                continue;
            }
            const int length = sequenceLength(src, end);
            if (length == 0) {
                decodeFirst = true;
                break;
            }
            // U+FFFE and U+FFFF: no XML character.
            if (!(length == 3 && src[0] == 0xEF && src[1] == 0xBF && src[2] >= 0xBE))
                dst = writeBytes(dst, reinterpret_cast<const char *>(src), length);
            src += length;
        }
        out.resize(dst - out.constData());
    }
    if (decodeFirst) {
        out.resize(before);
        appendEscaped(out, QString::fromUtf8(utf8));
    }
}

QString ZelDidl::formatDuration(qint64 milliseconds)
{
    return QString::fromLatin1(formatDurationLatin1(milliseconds));
}

QByteArray ZelDidl::formatDurationLatin1(qint64 milliseconds)
{
    const qint64 ms = qMax<qint64>(0, milliseconds);
    const qint64 seconds = ms / 1000;
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld",
        static_cast<long long>(seconds / 3600), static_cast<long long>((seconds / 60) % 60),
        static_cast<long long>(seconds % 60), static_cast<long long>(ms % 1000));
    return QByteArray(text, length);
}

ZelDidl::Filter::Filter(const QString &filter)
{
    for (const QString &part : filter.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name == QLatin1String("*"))
            m_all = true;
        else if (!name.isEmpty())
            m_names.insert(name);
    }
}

bool ZelDidl::Filter::allows(const QString &property) const
{
    return m_all || m_names.contains(property);
}

bool ZelDidl::Filter::allowsResource() const
{
    if (m_all || m_names.contains(QStringLiteral("res")))
        return true;
    for (const QString &name : m_names)
        if (name.startsWith(QLatin1String("res@")))
            return true;
    return false;
}
