#include "formatutils.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

QString formatDuration(quint32 seconds)
{
    if (seconds == 0)
        return QString();
    const quint32 hours = seconds / 3600;
    const quint32 minutes = seconds / 60 % 60;
    QString text;
    if (hours > 0)
        text = QString::number(hours) + QLatin1Char(':');
    return text
        + QStringLiteral("%1:%2")
              .arg(minutes, 2, 10, QLatin1Char('0'))
              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString formatFrequency(int hertz)
{
    // A negative rate is garbage from a broken header; it shows as the large
    // unsigned number it is stored as rather than as a negative text.
    const quint32 value = static_cast<quint32>(hertz);
    if (value > 1000000)
        return QStringLiteral("%1 MHz").arg(value / 1000000.0);
    if (value > 1000)
        return QStringLiteral("%1 kHz").arg(value / 1000.0);
    return QStringLiteral("%1 Hz").arg(value);
}

QString formatNameForFile(const QString &fileName)
{
    // Filled on first use, so that the translation installed by then applies.
    static const QHash<QString, QString> specialNames {
        { QStringLiteral("M4A"), QCoreApplication::translate("formatNameForFile", "Apple Lossless") },
        { QStringLiteral("AIF"), QStringLiteral("AIFF") },
    };
    // The last non-empty part between dots; a name without a dot has none.
    // Asked for every row a table measures: it splits nothing.
    const QChar dot = QLatin1Char('.');
    if (!fileName.contains(dot))
        return QString();
    qsizetype end = fileName.size();
    while (end > 0 && fileName.at(end - 1) == dot)
        --end;
    if (end == 0)
        return QString();
    const qsizetype start = fileName.lastIndexOf(dot, end - 1) + 1;
    const QStringView raw = QStringView(fileName).mid(start, end - start);
    // The files of a library mostly share a few extensions: the last one
    // seen on this thread is answered without making its name again.
    thread_local QString lastRaw;
    thread_local QString lastName;
    if (!lastRaw.isNull() && raw == lastRaw)
        return lastName;
    const QString extension = raw.toString().toUpper();
    lastRaw = raw.toString();
    lastName = specialNames.value(extension, extension);
    return lastName;
}

namespace {

// "host", "host:port" or "[address]:port": what may stand between the scheme
// and the path of an address once its user information is gone.
bool readsAsHost(const QString &authority)
{
    static const QRegularExpression host(QStringLiteral("^(\\[[^]/@]*\\]|[^]:[/@]*)(:[0-9]*)?$"));
    return host.match(authority).hasMatch();
}

// The parts of the address that are not shown, as [start, end) ranges in
// order: the user information, and the query and fragment.
QList<QPair<qsizetype, qsizetype>> secretRanges(const QString &address)
{
    // Read by hand, not as a URL: a password holding "/" or "@" turned the
    // rest of the user information into a host, port or path of a valid
    // URL, or made the address no URL at all, and the password was written
    // out whole. A scheme may be written in capitals ("HTTP://").
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(address);
    qsizetype authority = -1;
    if (match.hasMatch())
        authority = match.capturedEnd();
    else if (address.startsWith(QLatin1String("//")))
        authority = 2;
    else if (!address.startsWith(QLatin1Char('/')))
        authority = 0; // "user:password@host/…", without a scheme
    // Nothing after the first "?" or "#" is shown, whatever follows it: an
    // "@" in a query ("?email=me@mail.example&key=…") ends no user
    // information, and taken for one it left the query's key in the text.
    const qsizetype from = qMax<qsizetype>(authority, 0);
    const qsizetype query = address.indexOf(QLatin1Char('?'), from);
    const qsizetype fragment = address.indexOf(QLatin1Char('#'), from);
    const qsizetype cut = query < 0 ? fragment : (fragment < 0 ? query : qMin(query, fragment));
    const qsizetype end = cut < 0 ? address.size() : cut;
    QList<QPair<qsizetype, qsizetype>> ranges;
    if (authority >= 0) {
        // Any "@" may end the user information, and the password may hold
        // "/": all up to the last "@" goes. An address whose path holds one
        // loses more than its secrets, never less.
        qsizetype host = authority;
        const qsizetype user = end > 0 ? address.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
        if (user >= authority)
            host = user + 1;
        // A password may hold a "?" or "#" as well ("user:pa?ss@host/"):
        // with an "@" after the cut, what is left of the authority is shown
        // only when it reads as a host and port.
        if (cut >= 0 && address.indexOf(QLatin1Char('@'), cut) >= 0) {
            qsizetype slash = address.indexOf(QLatin1Char('/'), host);
            if (slash < 0 || slash > end)
                slash = end;
            if (!readsAsHost(address.mid(host, slash - host)))
                host = end;
        }
        if (host > authority)
            ranges.append({ authority, host });
    }
    if (cut >= 0)
        ranges.append({ cut, address.size() });
    return ranges;
}

} // namespace

QString addressWithoutSecrets(const QString &address)
{
    QString shown;
    qsizetype done = 0;
    for (const QPair<qsizetype, qsizetype> &range : secretRanges(address)) {
        shown += QStringView(address).mid(done, range.first - done);
        done = range.second;
    }
    shown += QStringView(address).mid(done);
    return shown;
}

QByteArray addressWithSecretsMasked(const QString &address)
{
    QByteArray masked;
    qsizetype done = 0;
    for (const QPair<qsizetype, qsizetype> &range : secretRanges(address)) {
        masked += QStringView(address).mid(done, range.first - done).toUtf8();
        masked += QByteArray(
            QStringView(address).mid(range.first, range.second - range.first).toUtf8().size(), '*');
        done = range.second;
    }
    masked += QStringView(address).mid(done).toUtf8();
    return masked;
}
