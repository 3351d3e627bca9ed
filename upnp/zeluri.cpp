/*
 * Encodes and decodes percent escapes byte by byte and joins host, port and path into an HTTP
 * address. Text is turned into UTF-8 first, so one character can give several escapes. Decoding
 * returns raw bytes and leaves their interpretation to the caller.
 */
#include "zeluri.h"

namespace {
// Returns -1 for a character that is no hexadecimal digit, which percentDecode uses as its test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

QByteArray ZelUri::percentEncode(const QByteArray &bytes, const QByteArray &extra)
{
    static const char digits[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(bytes.size());
    for (char c : bytes) {
        // Where char is signed, bytes above 0x7F would be negative and index before digits. Byte
        // 0xC3 gives digits 12 and 3, "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || byte == '%' || extra.contains(c)) {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

QByteArray ZelUri::percentEncode(const QString &text, const QByteArray &extra)
{
    return percentEncode(text.toUtf8(), extra);
}

QByteArray ZelUri::percentDecode(const QByteArray &bytes)
{
    QByteArray result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The bounds check keeps a cut-off "%4" at the end as it is. "%2F" gives 2 * 16 + 15 = 47,
        // "/".
        if (bytes[i] == '%' && i + 2 < bytes.size() && hexValue(bytes[i + 1]) >= 0
            && hexValue(bytes[i + 2]) >= 0) {
            result += char(hexValue(bytes[i + 1]) * 16 + hexValue(bytes[i + 2]));
            // Skips both digits, so output is not decoded again: "%2541" becomes "%41".
            i += 2;
        } else {
            result += bytes[i];
        }
    }
    return result;
}

QString ZelUri::httpUrl(const QString &host, quint16 port, const QString &encodedPath)
{
    QString url = QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port);
    if (!encodedPath.startsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url + encodedPath;
}
