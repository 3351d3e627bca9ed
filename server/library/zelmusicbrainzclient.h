#ifndef ZELMUSICBRAINZCLIENT_H
#define ZELMUSICBRAINZCLIENT_H

#include <QList>
#include <QString>

// One MusicBrainz web-service call at a time, through libmusicbrainz5, on the
// server named by ServerSettings (MusicBrainzHost, MusicBrainzPort). Calls
// block until the reply is read; the library cannot abort them (its HTTP
// layer gives up after 60 s without data).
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

    // The recordings of a search reply; exposed for its test.
    static bool parseSearchReply(const QByteArray &xml, QList<Recording> &results);

private:
    QString m_lastError;
};

#endif // ZELMUSICBRAINZCLIENT_H
