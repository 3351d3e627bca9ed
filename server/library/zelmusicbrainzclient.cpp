/*
 * Sends search and look-up requests to a MusicBrainz server and turns the XML replies into plain
 * records. Both calls build an encoded path and hand it to get(), which blocks in a local event
 * loop and sorts the result into answered, busy or failed. A search reply is then read token by
 * token by parseSearchReply(); a look-up reply is first checked against the limits, then parsed
 * into a tree for the library's records. Each failure leaves its reason in m_lastError, which a
 * later success does not clear.
 */
#include "zelmusicbrainzclient.h"

#include "appversion.h"
#include "serversettings.h"
#include "zelreplylimits.h"
#include "zelsafexmlreader.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

#include <musicbrainz5/Artist.h>
#include <musicbrainz5/ArtistCredit.h>
#include <musicbrainz5/Medium.h>
#include <musicbrainz5/MediumList.h>
#include <musicbrainz5/Metadata.h>
#include <musicbrainz5/NameCredit.h>
#include <musicbrainz5/NameCreditList.h>
#include <musicbrainz5/Recording.h>
#include <musicbrainz5/Release.h>
#include <musicbrainz5/ReleaseList.h>
#include <musicbrainz5/Tag.h>
#include <musicbrainz5/TagList.h>
#include <musicbrainz5/TrackList.h>
#include <musicbrainz5/xmlParser.h>

namespace {

constexpr int httpServiceUnavailable = 503;

// The service's search syntax (Lucene): a value in double quotes, with the
// characters that end or escape it escaped.
QString quoted(const QString &value)
{
    // Backslashes are doubled first; done second, this would also double those just put before the
    // quotes. The title Say "Hi" becomes "Say \"Hi\"" with its outer quotes.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

ZelSafeXmlReader::Limits ZelMusicBrainzClient::replyLimits(ZelSafeXmlReader::Namespaces namespaces)
{
    // Search and look-up share these bounds and differ only in the handling of name spaces.
    return { maxReplyBytes, maxReplyDepth, maxReplyElements, namespaces,
        ZelSafeXmlReader::Doctype::BareAccepted, ZelSafeXmlReader::maxAttributes };
}

bool ZelMusicBrainzClient::parseSearchReply(const QByteArray &xml, QList<Recording> &results)
{
    results.clear();
    // With name spaces processed: the score is known by its local name.
    ZelSafeXmlReader reader(xml, replyLimits(ZelSafeXmlReader::Namespaces::Processed));
    const QXmlStreamReader &r = reader.reader();
    // A depth of -1 means "not inside such an element". The end of a recording or title is
    // recognised by its depth being that of its start, so elements nested within need no tracking
    // of their own.
    int recordingDepth = -1;
    int titleDepth = -1;
    bool inList = false;
    Recording current;
    QList<Recording> found;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        const int depth = reader.depth();
        if (token == QXmlStreamReader::StartElement) {
            // A title is text only.
            if (titleDepth > 0)
                return false;
            const QStringView name = r.name();
            if (name == QLatin1String("recording-list")) {
                inList = true;
            } else if (inList && recordingDepth < 0 && name == QLatin1String("recording")) {
                // Set only while no recording is open, so a recording nested in another does not
                // replace the outer one's id and score.
                recordingDepth = depth;
                current = Recording();
                current.id = r.attributes().value(QLatin1String("id")).toString();
                // The score is an attribute of the service's extension name
                // space, whatever prefix the reply gives it.
                for (const QXmlStreamAttribute &attribute : r.attributes()) {
                    // A missing score, or one that is not a number, leaves 0.
                    if (attribute.name() == QLatin1String("score"))
                        current.score = attribute.value().toInt();
                }
            } else if (recordingDepth > 0 && depth == recordingDepth + 1 && name == QLatin1String("title")) {
                // Only a direct child counts: with the recording at depth 4, a title at depth 5 is
                // taken, while the title of a release listed further down is left alone.
                titleDepth = depth;
                current.title.clear();
            }
        } else if (token == QXmlStreamReader::Characters && titleDepth > 0) {
            // Appended rather than assigned, as the stream reader may deliver one text in several
            // pieces.
            current.title += r.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == titleDepth) {
                titleDepth = -1;
            } else if (depth == recordingDepth) {
                recordingDepth = -1;
                // A recording without an id could not be looked up later and is dropped. Past
                // maxResults the reading goes on without keeping more, so an XML error further
                // down still refuses the whole reply.
                if (!current.id.isEmpty() && found.size() < maxResults)
                    found.append(current);
            }
            if (r.name() == QLatin1String("recording-list"))
                inList = false;
        }
    }
    if (reader.hasError())
        return false;
    // Handed over only after the whole reply was read without error; until then the caller's list
    // stays empty.
    results = found;
    return true;
}

ZelMusicBrainzClient::Outcome ZelMusicBrainzClient::search(
    const QString &title, const QString &artist, QList<Recording> &results)
{
    results.clear();
    QString query = QStringLiteral("recording:") + quoted(title);
    if (!artist.isEmpty())
        query += QStringLiteral(" AND artist:") + quoted(artist);
    // The whole query is percent-encoded after the quoting, so an "&" or "#" in a title stays part
    // of the search value instead of ending the parameter.
    const QByteArray path = "/ws/2/recording?limit=25&query=" + QUrl::toPercentEncoding(query);

    QByteArray xml;
    const Outcome outcome = get(path, xml);
    if (outcome != Answered)
        return outcome;
    if (!parseSearchReply(xml, results)) {
        m_lastError = QStringLiteral("unreadable search reply");
        return Failed;
    }
    return Answered;
}

ZelMusicBrainzClient::Outcome ZelMusicBrainzClient::lookUp(const QString &id, Details &details)
{
    // The details are meaningful only with Answered: an exception during the reading below leaves
    // the fields filled up to then.
    details = Details();
    QByteArray xml;
    const Outcome outcome = get(
        "/ws/2/recording/" + QUrl::toPercentEncoding(id) + "?inc=tags+releases+artist-credits+media", xml);
    if (outcome != Answered)
        return outcome;
    // The library builds a whole tree of the reply before its records read
    // it, so the reply passes the limits of every document from outside
    // first: read as that parser reads it, without name spaces, and refused
    // on any XML error.
    QString refusal;
    if (!ZelSafeXmlReader::check(xml, replyLimits(ZelSafeXmlReader::Namespaces::Unprocessed), &refusal)) {
        m_lastError = QStringLiteral("unreadable look-up reply: ") + refusal;
        return Failed;
    }
    try {
        XMLResults results;
        // The parser hands over a tree on the heap, which the unique_ptr frees on every way out,
        // exceptions included.
        const std::unique_ptr<XMLNode> root(XMLRootNode::parseString(xml.toStdString(), &results));
        if (!root || results.code != eXMLErrorNone) {
            m_lastError = QStringLiteral("unreadable look-up reply");
            return Failed;
        }
        // The document's root element.
        const XMLNode &node = *root;
        if (node.isEmpty() || qstrcmp(node.getName(), "metadata") != 0) {
            m_lastError = QStringLiteral("no metadata in the reply");
            return Failed;
        }
        // The records reached through the pointers below belong to this object, so their texts are
        // copied into the details before it goes. Optional parts may be null and are tested before
        // use.
        const MusicBrainz5::CMetadata metadata(node);
        const MusicBrainz5::CRecording *recording = metadata.Recording();
        if (!recording) {
            m_lastError = QStringLiteral("no recording in the reply");
            return Failed;
        }
        details.title = text(recording->Title());
        if (const MusicBrainz5::CArtistCredit *credit = recording->ArtistCredit()) {
            const MusicBrainz5::CNameCreditList *names = credit->NameCreditList();
            if (names && names->NumItems() > 0 && names->Item(0)->Artist())
                details.artist = text(names->Item(0)->Artist()->Name());
        }
        const MusicBrainz5::CTagList *tags = recording->TagList();
        if (tags && tags->NumItems() > 0)
            details.firstTag = text(tags->Item(0)->Name());
        const MusicBrainz5::CReleaseList *releases = recording->ReleaseList();
        if (releases && releases->NumItems() > 0) {
            const MusicBrainz5::CRelease *release = releases->Item(0);
            details.hasRelease = true;
            details.releaseTitle = text(release->Title());
            if (const MusicBrainz5::CMediumList *media = release->MediumList()) {
                // Count() is the total the service states, NumItems() the number of entries
                // present in the reply; the stated total is preferred when there is one.
                details.discCount = media->Count() > 0 ? media->Count() : media->NumItems();
                for (int i = 0; i < media->NumItems(); ++i) {
                    const MusicBrainz5::CTrackList *tracks = media->Item(i)->TrackList();
                    // Summed over the media of the first release: one stating 10 tracks and one
                    // stating none but listing 8 give 18.
                    if (tracks)
                        details.trackCount += tracks->Count() > 0 ? tracks->Count() : tracks->NumItems();
                }
                // Without any count from the single media, the medium list's own total is used.
                if (details.trackCount == 0)
                    details.trackCount = media->TrackCount();
            }
        }
    } catch (const std::exception &error) {
        m_lastError = QString::fromUtf8(error.what());
        return Failed;
    }
    return Answered;
}

ZelMusicBrainzClient::Outcome ZelMusicBrainzClient::get(const QByteArray &pathAndQuery, QByteArray &body)
{
    body.clear();
    // Parsed as already encoded, so the escapes in the path are not encoded a second time. Host
    // and port are filled in from the settings afterwards.
    QUrl request = QUrl::fromEncoded("http://service" + pathAndQuery);
    request.setHost(ServerSettings::musicBrainzHost());
    request.setPort(ServerSettings::musicBrainzPort());

    // A manager of this call's own on the calling thread, which turns no
    // event loop but the one below.
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest networkRequest(request);
    networkRequest.setHeader(
        QNetworkRequest::UserAgentHeader, QStringLiteral("Corvane/%1").arg(ZelAppVersion()));
    // A redirect is not followed: its 3xx status comes back as the answer and ends as a failure
    // below.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network.get(networkRequest);
    ZelReplyLimits::apply(reply, m_timeoutMs, maxReplyBytes);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is entered only for an unfinished reply: if finished was emitted before, nothing
    // would be left to quit it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Outcome outcome = Answered;
    // The order matters. A reply cut off for size or time may already carry a status of 200, so
    // those two are asked first. An HTTP error status also sets the reply's error, so 503 is
    // picked out before it, and the error text is used only when no status arrived at all.
    if (ZelReplyLimits::tooLarge(reply)) {
        m_lastError = QStringLiteral("the reply is larger than %1 bytes").arg(maxReplyBytes);
        outcome = Failed;
    } else if (ZelReplyLimits::timedOut(reply)) {
        m_lastError = QStringLiteral("no complete reply within %1 ms").arg(m_timeoutMs);
        outcome = Failed;
    } else if (status == httpServiceUnavailable) {
        m_lastError = QStringLiteral("HTTP status %1").arg(status);
        outcome = Busy;
    } else if (reply->error() != QNetworkReply::NoError && status == 0) {
        m_lastError = reply->errorString();
        outcome = Failed;
    } else if (status != 200) {
        m_lastError = QStringLiteral("HTTP status %1").arg(status);
        outcome = Failed;
    } else {
        body = reply->readAll();
    }
    // Deleted directly and before its manager goes; deleteLater() would need an event loop, and
    // the one here has ended.
    delete reply;
    return outcome;
}
