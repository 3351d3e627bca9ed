#include "zeldidl.h"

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

QByteArray ZelDidl::escape(const QString &text)
{
    QString clean;
    clean.reserve(text.size() + text.size() / 8);
    // Runs of characters that stay as they are are copied whole: a Browse
    // answer escapes its whole DIDL-Lite document once more for the envelope.
    qsizetype run = 0;
    auto flush = [&](qsizetype end) {
        if (end > run)
            clean.append(QStringView(text).mid(run, end - run));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort code = c.unicode();
        if (code >= 0x20 && code < 0xD800 && code != '&' && code != '<' && code != '>' && code != '"'
            && code != '\'')
            continue;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (code == 0x09 || code == 0x0A || code == 0x0D || (code >= 0xE000 && code < 0xFFFE))
            continue;
        flush(i);
        run = i + 1;
        switch (code) {
        case '&':
            clean += QLatin1String("&amp;");
            break;
        case '<':
            clean += QLatin1String("&lt;");
            break;
        case '>':
            clean += QLatin1String("&gt;");
            break;
        case '"':
            clean += QLatin1String("&quot;");
            break;
        case '\'':
            clean += QLatin1String("&apos;");
            break;
        default:
            // Characters XML 1.0 cannot carry: controls, lone surrogates,
            // U+FFFE and U+FFFF.
            break;
        }
    }
    flush(text.size());
    return clean.toUtf8();
}

QString ZelDidl::formatDuration(qint64 milliseconds)
{
    const qint64 ms = qMax<qint64>(0, milliseconds);
    const qint64 seconds = ms / 1000;
    return QString::number(seconds / 3600) + QLatin1Char(':')
        + QString::number((seconds / 60) % 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':')
        + QString::number(seconds % 60).rightJustified(2, QLatin1Char('0')) + QLatin1Char('.')
        + QString::number(ms % 1000).rightJustified(3, QLatin1Char('0'));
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
