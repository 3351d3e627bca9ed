#ifndef ZELMUSICBRAINZCLIENT_H
#define ZELMUSICBRAINZCLIENT_H

#include "zelsafexmlreader.h"

#include <QList>
#include <QString>

// One MusicBrainz web-service call at a time on the server named by
// ServerSettings (MusicBrainzHost, MusicBrainzPort). Calls block until the
// reply is read, within bounds: a reply that is not whole within the
// time-out, or that brings more than maxReplyBytes, is a failure. Look-up
// replies are read into records by libmusicbrainz5.
class ZelMusicBrainzClient
{
public:
    enum Outcome {
        Answered, // the reply was read (a search may still have found nothing)
        Busy, // 503: the service asks for fewer requests; try again later
        Failed, // no connection, another HTTP error, or an unreadable reply
    };

    struct Recording
    {
        QString id;
        QString title;
        int score = 0;
    };

    struct Details
    {
        QString title;
        QString artist; // the first credited artist
        QString firstTag; // empty without tags
        bool hasRelease = false;
        QString releaseTitle; // of the first release
        int trackCount = 0;
        int discCount = 0;
    };

    // Recordings whose title (and artist, unless empty) match, best first,
    // with the service's score. At most maxResults are kept.
    Outcome search(const QString &title, const QString &artist, QList<Recording> &results);
    // One recording with its tags, releases (and their media) and artists.
    Outcome lookUp(const QString &id, Details &details);

    QString lastError() const { return m_lastError; }

    static constexpr int maxResults = 100;
    // A search reply of 25 recordings is some tens of kilobytes, a look-up
    // of a recording on many releases a few megabytes.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;
    // A reply is about a dozen levels deep, with tens of bytes an element
    // and a few attributes on one.
    static constexpr int maxReplyDepth = 64;
    static constexpr int maxReplyElements = 512 * 1024;
    static constexpr int defaultTimeoutMs = 60000;

    // The longest a call waits for its whole reply.
    void setTimeout(int msecs) { m_timeoutMs = msecs; }

    // The recordings of a search reply; exposed for its test. False, with
    // no results, for a reply that is not XML or outgrows the reply limits.
    static bool parseSearchReply(const QByteArray &xml, QList<Recording> &results);
    // What every reply is read within: the look-up's as its library reads
    // it, without name spaces.
    static ZelSafeXmlReader::Limits replyLimits(ZelSafeXmlReader::Namespaces namespaces);

private:
    // GET of a path of the service: Answered with the body of a 200 reply.
    Outcome get(const QByteArray &pathAndQuery, QByteArray &body);

    QString m_lastError;
    int m_timeoutMs = defaultTimeoutMs;
};

#endif // ZELMUSICBRAINZCLIENT_H
