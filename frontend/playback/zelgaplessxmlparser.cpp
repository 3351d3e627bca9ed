/*
 * Track times are translated between a continuous stream and the tracks of an album run. A
 * document arrives by download or directly as text, and both ways end in initFromXml(), which
 * fills the list, the current index and the start offset. The conversions all rest on one sum:
 * stream time plus start offset is the time within the run. Position and media adjustments also
 * move the current index, which streamTimeFromTrackTime() then relies on. A non-empty list has a
 * valid current index.
 */
#include "zelgaplessxmlparser.h"

#include "logger.h"
#include "zelmediainfo.h"
#include "zelsafexmlreader.h"
#include "zeltrackpositioninfo.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Marks a reply that was aborted for its size, so that the finished handler can tell.
const char *const tooLongProperty = "zelGaplessDocumentTooLong";

// The document's numbers: a text that is no number reads as 0.
int toInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Negative text such as "-5" also fails to convert and gives 0, so a duration read this way is not
// negative.
quint32 toUInt(const QString &text)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok);
    return ok ? value : 0;
}
} // namespace

ZelGaplessXmlParser::ZelGaplessXmlParser(QObject *parent)
    : QObject(parent)
    , m_networkManager(new QNetworkAccessManager(this))
{
    // The manager reports every reply it made through this one connection, including aborted ones,
    // so the slot has to sort out which reply counts.
    const bool connected = connect(
        m_networkManager, &QNetworkAccessManager::finished, this, &ZelGaplessXmlParser::onXmlReplySlot);
    Q_ASSERT(connected);
    Q_UNUSED(connected);
}

ZelGaplessXmlParser::~ZelGaplessXmlParser() = default;

void ZelGaplessXmlParser::initFromUrl(const QString &url)
{
    // Only reset() clears m_url, so asking again for the same address has no effect until then.
    if (url == m_url)
        return;
    m_url = url;
    // Qt 6 has no bearer management: the session is always the system's
    // default configuration, which counts as accessible.
    Logger::message(QStringLiteral("ZelGaplessXmlParser::initFromUrl(): network configuration: ")
        + QStringLiteral("default") + QStringLiteral(": ") + QStringLiteral("Unknown"));
    Logger::message(QStringLiteral("ZelGaplessXmlParser::initFromUrl(): networkManagerState: %1").arg(1));

    // The pointer is cleared before abort(), because abort() emits finished() and so enters
    // onXmlReplySlot() at once. With the order reversed, the old reply would still pass there as
    // the awaited one.
    if (m_pendingReply) {
        QNetworkReply *previous = m_pendingReply;
        m_pendingReply = nullptr;
        previous->abort();
    }
    QNetworkReply *reply = m_networkManager->get(QNetworkRequest(QUrl(url)));
    m_pendingReply = reply;
    // Stop a body that outgrows any document as soon as it does, rather than
    // buffering all of it first.
    const auto checkSize = [reply] {
        // Without a length header this is 0, and the received bytes decide. Nothing is read from
        // the reply before it finishes, so bytesAvailable() counts the whole body so far. Exactly
        // 1048576 bytes are accepted; one more is not.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > MaxDocumentSize || reply->bytesAvailable() > MaxDocumentSize) {
            // Set before abort(), whose finished() signal makes onXmlReplySlot() read the
            // property.
            reply->setProperty(tooLongProperty, true);
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, checkSize);
    connect(reply, &QNetworkReply::readyRead, this, checkSize);
}

void ZelGaplessXmlParser::onXmlReplySlot(QNetworkReply *reply)
{
    // Deletion is deferred because the reply is still emitting its signal, and it comes before the
    // check below so that dropped replies are freed too.
    reply->deleteLater();
    // A reply for an address given up since (a reset, a newer address) must
    // not fill the list of the track that plays now.
    if (reply != m_pendingReply)
        return;
    m_pendingReply = nullptr;

    // One byte beyond the limit is requested, so a body that is too long can be told from one that
    // just fits.
    const QByteArray body = reply->read(MaxDocumentSize + 1);
    if (reply->property(tooLongProperty).toBool() || body.size() > MaxDocumentSize) {
        m_tracks.clear();
        m_current = NoEntry;
        m_startOffset = 0;
        Logger::error(QStringLiteral("ZelGaplessXmlParser::initFromXml(): string is not an XML"));
        return;
    }
    initFromXml(QString::fromUtf8(body));
}

void ZelGaplessXmlParser::initFromXml(const QString &xml)
{
    // Cleared before parsing, so a refused document cannot leave entries of the previous run
    // behind.
    m_tracks.clear();
    m_current = NoEntry;
    m_startOffset = 0;
    Logger::debug(QStringLiteral("\n===  ===  ===\nZelGaplessXmlParser::initFromXml():\n") + xml
        + QStringLiteral("\n=== === ==="));

    // Read as a plain DOM document, without name-space processing; the
    // server's document names its type and declares nothing.
    const ZelSafeXmlReader::Limits limits { MaxDocumentSize, MaxDocumentDepth, MaxDocumentElements,
        ZelSafeXmlReader::Namespaces::Unprocessed, ZelSafeXmlReader::Doctype::BareAccepted };
    QDomDocument document;
    QString refusal;
    if (!ZelSafeXmlReader::readTree(xml, limits, &document, &refusal)) {
        Logger::message(QStringLiteral("ZelGaplessXmlParser::initFromXml(): document refused: ") + refusal);
        Logger::error(QStringLiteral("ZelGaplessXmlParser::initFromXml(): string is not an XML"));
        return;
    }

    // The entries keep document order. entryAt() depends on it, as it takes the first track whose
    // end lies after the given time.
    const QDomNodeList trackElements = document.elementsByTagName(QStringLiteral("track"));
    for (int i = 0; i < trackElements.size(); ++i) {
        ZelGaplessTrackEntry entry;
        // Children may come in any order; a missing one leaves its default, and a repeated one
        // overwrites the earlier value. An unknown child is logged, but the track is still added.
        const QDomNodeList children = trackElements.at(i).childNodes();
        for (int c = 0; c < children.size(); ++c) {
            const QDomNode child = children.at(c);
            const QString name = child.nodeName();
            const QString text = child.toElement().text();
            if (name == QLatin1String("title"))
                entry.title = text;
            else if (name == QLatin1String("artists"))
                entry.artists = text;
            else if (name == QLatin1String("trackNumber"))
                entry.trackNumber = toInt(text);
            else if (name == QLatin1String("discNumber"))
                entry.discNumber = toInt(text);
            else if (name == QLatin1String("duration"))
                entry.duration = qint64(toUInt(text));
            else if (name == QLatin1String("position"))
                entry.position = qint64(toInt(text));
            else
                Logger::error(QStringLiteral("ZelGaplessXmlParser::initFromXml(): error in parsing"));
        }
        m_tracks.append(entry);
    }

    const QDomNodeList currentElements = document.elementsByTagName(QStringLiteral("CurrentTrack"));
    // Without exactly one CurrentTrack the stream is taken to begin at the start of the run: first
    // entry, offset 0.
    if (currentElements.size() != 1) {
        Logger::message(QStringLiteral("ZelGaplessXmlParser::initFromXml(): No or a lot of current tracks"));
        if (m_tracks.isEmpty())
            Logger::message(QStringLiteral("ZelGaplessXmlParser::initFromXml(): no songs in tracklist"));
        else
            m_current = 0;
        return;
    }

    // The first entry plays unless the current track's title names another,
    // also when the element has no title at all.
    if (!m_tracks.isEmpty())
        m_current = 0;
    const QDomNodeList children = currentElements.at(0).childNodes();
    for (int c = 0; c < children.size(); ++c) {
        const QDomNode child = children.at(c);
        if (child.nodeName() != QLatin1String("title"))
            continue;
        const QString title = child.toElement().text();
        // The first track with the title wins. Say A, B and C start at 0, 200 and 380 and last
        // 200, 180 and 240 seconds: with B current, the index becomes 1 and the offset 200. If no
        // title matches, the offset stays 0.
        for (int i = 0; i < m_tracks.size(); ++i) {
            if (m_tracks.at(i).title == title) {
                m_current = i;
                m_startOffset = m_tracks.at(i).position;
                break;
            }
        }
    }
}

void ZelGaplessXmlParser::reset()
{
    m_tracks.clear();
    m_url.clear();
    m_current = NoEntry;
    // As in initFromUrl(), the pointer is cleared first so that the finished() signal from abort()
    // is ignored.
    if (m_pendingReply) {
        QNetworkReply *pending = m_pendingReply;
        m_pendingReply = nullptr;
        pending->abort();
    }
}

qint64 ZelGaplessXmlParser::trackTimeFromStreamTime(qint64 streamTime)
{
    // Unlike entryAt(), this makes the entry it finds the current one.
    qint64 trackTime = 0;
    if (!m_tracks.isEmpty())
        m_current = entryAt(streamTime, &trackTime);
    return trackTime;
}

int ZelGaplessXmlParser::entryAt(qint64 streamTime, qint64 *trackTime) const
{
    if (trackTime)
        *trackTime = 0;
    if (m_tracks.isEmpty())
        return NoEntry;
    // With A, B and C at 0, 200 and 380, lasting 200, 180 and 240, and offset 200, stream time 190
    // is 390 in the run: past B's end at 380, before C's at 620, so C plays at 10 seconds.
    const qint64 albumTime = streamTime + m_startOffset;
    for (int i = 0; i < m_tracks.size(); ++i) {
        const ZelGaplessTrackEntry &entry = m_tracks.at(i);
        // The end is exclusive: a time of exactly 200 belongs to the track that starts there, not
        // to the one that ends there.
        if (albumTime < entry.position + entry.duration) {
            if (trackTime)
                *trackTime = albumTime - entry.position;
            return i;
        }
    }
    // Past the end of the run: the last track, at its end. A time within
    // that track, so the transport bar shows it as played through.
    if (trackTime)
        *trackTime = m_tracks.last().duration;
    return int(m_tracks.size()) - 1;
}

void ZelGaplessXmlParser::adjustPositionInfo(ZelTrackPositionInfo &info)
{
    if (m_tracks.isEmpty())
        return;
    // Read before the conversion moves m_current. The duration is taken after it, so that it
    // belongs to the new track.
    const int previous = m_current;
    info.position = trackTimeFromStreamTime(info.position);
    info.duration = m_tracks.at(m_current).duration;
    // The flag is only ever raised here; later calls within the same track do not lower it, so a
    // change waits until takeTrackChanged() collects it.
    if (m_current != previous)
        m_trackChanged = true;
}

void ZelGaplessXmlParser::adjustMediaInfo(ZelMediaInfo &info, qint64 streamTime)
{
    if (m_tracks.isEmpty())
        return;
    // Called to move m_current to the track at streamTime; the time it returns is not needed.
    trackTimeFromStreamTime(streamTime);
    const ZelGaplessTrackEntry &entry = m_tracks.at(m_current);
    info.track.albumArtist.Name = entry.artists;
    info.track.track.Title = entry.title;
    // Tracks of a run may share a title ("Untitled", "Interlude"): the
    // numbers tell the queue which of them plays.
    info.track.track.TrackNumber = quint32(qMax(0, entry.trackNumber));
    // Clamped at zero because a negative number would wrap: -1 would become 4294967295.
    info.track.track.DiscNumber = quint32(qMax(0, entry.discNumber));
}

void ZelGaplessXmlParser::streamTimeFromTrackTime(ZelTrackPositionInfo &info)
{
    if (m_tracks.isEmpty())
        return;
    const ZelGaplessTrackEntry &current = m_tracks.at(m_current == NoEntry ? 0 : m_current);
    // The inverse of the sum in entryAt(): 10 seconds into a track at 380, with offset 200, is 380
    // + 10 - 200 = 190 in the stream.
    info.position = current.position + info.position - m_startOffset;
    info.duration = m_tracks.last().position + m_tracks.last().duration;
}

bool ZelGaplessXmlParser::takeTrackChanged()
{
    // Reading clears the flag, so each change is reported to one caller only.
    const bool changed = m_trackChanged;
    m_trackChanged = false;
    return changed;
}
