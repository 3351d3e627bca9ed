/*
 * Turns file names and tag text into titles by string edits that share no state. For a scan,
 * scannedTitle() strips the extension, cleans the rest and weighs the outcome against the tag's or
 * stored title. normalizeName() and shortenTitle() stand apart from that path and prepare text for
 * look-ups.
 */
#include "titleutils.h"

#include "logger.h"

#include <QStringList>

QString stripExtension(const QString &fileName)
{
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    // Without a dot the index is -1, which would pass the second test for names under five
    // characters. "Track 01.flac" has 13 characters and its dot at 8, and 8 > 7 cuts it.
    if (dot >= 0 && dot > fileName.size() - 6)
        return fileName.left(dot);
    return fileName;
}

QString cleanTitle(const QString &text)
{
    QString title = text;
    title.replace(QLatin1Char('_'), QLatin1Char(' '));
    title.replace(QChar(0x2014), QLatin1Char('-'));
    if (title.size() < 3)
        return title;

    if (title.startsWith(QLatin1Char('.')))
        title.remove(0, 1);
    title = title.trimmed();

    // "1 My Song", "1-My Song"
    if (title.size() >= 2 && title.at(0).isDigit()
        && (title.at(1).isSpace() || title.at(1) == QLatin1Char('-')))
        title.remove(0, 2);

    // "07 My Song", "07. My Song"; numbers of 30 and above are more likely
    // part of the title ("45 My Song").
    if (title.size() >= 3 && title.at(0).isDigit() && title.at(1).isDigit()
        && (title.at(2).isSpace() || title.at(2) == QLatin1Char('.'))) {
        const int number = title.at(0).digitValue() * 10 + title.at(1).digitValue();
        if (number < 30)
            title.remove(0, 3);
    }

    if (title.size() >= 2 && title.startsWith(QLatin1Char('-')))
        title.remove(0, 1);
    // The trim came before the number went, so a blank can lead again: "01  - My Song", with two
    // spaces, is " - My Song" here.
    if (title.size() >= 4 && title.startsWith(QLatin1String(" - ")))
        title.remove(0, 3);
    if (title.size() >= 2 && title.startsWith(QLatin1Char('"')) && title.endsWith(QLatin1Char('"')))
        title = title.mid(1, title.size() - 2);
    return title.trimmed();
}

QString normalizeName(const QString &name)
{
    QString normalized = name;
    for (const char c : { '_', '-', '.', '[', ']', ',' })
        normalized.replace(QLatin1Char(c), QLatin1Char(' '));
    return normalized;
}

QString shortenTitle(const QString &title)
{
    QString result;
    QString held;
    bool first = true;
    for (const QString &part : title.split(QLatin1Char(' '))) {
        const QString word = part.trimmed();
        if (word.isEmpty())
            continue;
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        bool isNumber = false;
        const int number = word.toInt(&isNumber, 10);
        if (first && isNumber && number >= 1 && number <= 29) {
            // No word is shorter than this one blank, so none takes its place and all later words
            // reach the result.
            held = QStringLiteral(" ");
        } else if (held.isEmpty() || word.size() < held.size()) {
            // The shortest word so far is held back until a strictly shorter one releases it. "Let
            // It Be" holds "Let", then "It", and ends as "Let Be".
            result += held;
            held = word;
        } else {
            result += word;
        }
        first = false;
        Logger::debug(QStringLiteral("Result      : |") + word + QLatin1Char('|'));
    }
    return result.trimmed();
}

QString scannedTitle(const QString &tagTitle, const QString &storedTitle, const QString &fileName)
{
    const QString title = tagTitle.isEmpty() ? storedTitle : tagTitle;
    QString cleanedFileName = cleanTitle(stripExtension(fileName));
    // A name of nothing but underscores or blanks cleans to blanks: the track
    // was listed without a title. The name as it stands is the better title.
    if (cleanedFileName.trimmed().isEmpty())
        cleanedFileName = stripExtension(fileName);
    // A name such as ".mp3" is all extension and strips to nothing, so the full name stands in.
    if (cleanedFileName.trimmed().isEmpty())
        cleanedFileName = fileName;
    if (title.isEmpty() || cleanTitle(stripExtension(title)) == cleanedFileName)
        return cleanedFileName;
    return title;
}
