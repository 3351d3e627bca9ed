#include "zellastfmreply.h"

#include "logger.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QLocale>
#include <QStringList>
#include <QXmlStreamReader>

namespace {

// The DOM builder slows down with the square of the nesting: a body of a
// few hundred kilobytes that only opens elements keeps the thread busy for
// minutes. A real reply is a handful of levels deep.
constexpr int maxNesting = 64;

bool nestedTooDeep(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > maxNesting)
                return true;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace

bool ZelLastFmReply::setContent(const QByteArray &body)
{
    m_trackCount = 0;
    m_releaseDate = QDateTime();
    if (!nestedTooDeep(body) && m_document.setContent(body, false))
        return true;
    m_document = QDomDocument();
    return false;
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
