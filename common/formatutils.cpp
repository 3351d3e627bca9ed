#include "formatutils.h"

#include <QCoreApplication>
#include <QHash>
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
