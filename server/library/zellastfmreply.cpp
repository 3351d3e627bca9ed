/*
 * Parses one XML reply into a DOM tree and answers questions about it with tag-name searches
 * through the whole tree. setContent() comes first: it replaces the tree and clears the cached
 * release date and track count, which the non-const getters fill on demand. status() and
 * imageUrl() keep no cache and search again at each call.
 */
#include "zellastfmreply.h"

#include "logger.h"
#include "zelsafexmlreader.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QLocale>
#include <QStringList>

bool ZelLastFmReply::setContent(const QByteArray &body, QString *error)
{
    // Both caches are cleared before the parse, so that even after a refused body the getters
    // cannot answer with the date or count of an earlier reply.
    m_trackCount = 0;
    m_releaseDate = QDateTime();
    // Without name-space processing, as the reply has always been read. The
    // tree and the searches below go through every level, so a body nested
    // deeper than any real reply is refused before a tree is built.
    const ZelSafeXmlReader::Limits limits { maxBodyBytes, maxNesting, maxElements,
        ZelSafeXmlReader::Namespaces::Unprocessed, ZelSafeXmlReader::Doctype::BareAccepted };
    return ZelSafeXmlReader::readTree(body, limits, &m_document, error);
}

QString ZelLastFmReply::status() const
{
    const QDomNodeList roots = m_document.elementsByTagName(QStringLiteral("lfm"));
    if (roots.isEmpty())
        return QStringLiteral("none");
    return roots.at(0).toElement().attribute(QStringLiteral("status"));
}

bool ZelLastFmReply::isOk() const
{
    // A reply without the "lfm" element has the status "none" and so is not good either.
    return status().compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
}

QString ZelLastFmReply::imageUrl() const
{
    QDomElement taken;
    const QDomNodeList albums = m_document.elementsByTagName(QStringLiteral("album"));
    Logger::message(QStringLiteral("Count artist tag: %1").arg(albums.size()));
    if (!albums.isEmpty()) {
        Logger::message(QStringLiteral("amount album: %1").arg(albums.size()));
        taken = albums.at(0).toElement();
    }
    // Only a reply without an album falls back to the artist: an album that has no images gives an
    // empty address, even when an artist has some.
    if (taken.isNull()) {
        const QDomNodeList artists = m_document.elementsByTagName(QStringLiteral("artist"));
        Logger::message(QStringLiteral("Count artist tag: %1").arg(artists.size()));
        if (!artists.isEmpty())
            taken = artists.at(0).toElement();
    }
    const QDomNodeList images
        = taken.isNull() ? QDomNodeList() : taken.elementsByTagName(QStringLiteral("image"));
    Logger::message(QStringLiteral("Count URL to image: %1").arg(images.size()));
    QString candidate;
    // With the texts "a.png", "b.png" and "", the empty last one is passed over and "b.png" is
    // returned.
    for (int i = images.size() - 1; i >= 0; --i) {
        candidate = images.at(i).toElement().text();
        Logger::message(QStringLiteral("URL image: %1 , %2").arg(candidate).arg(i));
        if (candidate.size() > 4)
            break;
    }
    return candidate;
}

bool ZelLastFmReply::hasReleaseDate()
{
    // An invalid date also means "not looked up yet", so a reply without a usable date is searched
    // again at each call.
    if (!m_releaseDate.isValid()) {
        const QDomNodeList dates = m_document.elementsByTagName(QStringLiteral("releasedate"));
        if (!dates.isEmpty())
            m_releaseDate = parseReleaseDate(dates.at(0).toElement().text());
    }
    return m_releaseDate.isValid();
}

QDateTime ZelLastFmReply::releaseDate()
{
    hasReleaseDate();
    return m_releaseDate;
}

QDateTime ZelLastFmReply::parseReleaseDate(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return QDateTime();
    // A locale object of its own: the program's default locale is shared by
    // every thread and is never switched for a parse.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The part after the comma must be there but is not read: "05 March 2004, 13:30" gives
    // midnight of that day.
    const QDateTime result = english.toDateTime(parts.first().trimmed(), QStringLiteral("dd MMMM yyyy"));
    if (!result.isValid())
        Logger::message(QStringLiteral("Failure convert string date (%1) to QDateTime").arg(text));
    return result;
}

int ZelLastFmReply::trackCount()
{
    if (m_trackCount == 0)
        countTracks();
    return m_trackCount;
}

bool ZelLastFmReply::countTracks()
{
    if (m_trackCount == 0)
        m_trackCount = m_document.elementsByTagName(QStringLiteral("track")).size();
    return m_trackCount != 0;
}
