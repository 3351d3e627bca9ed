#ifndef ZELITUNESXMLPARSER_H
#define ZELITUNESXMLPARSER_H

#include "zelitunestrackentry.h"
#include "zelsafexmlreader.h"

#include <QList>
#include <QString>

class QIODevice;
class ZelMediaDb;

// Reads the tracks of an iTunes library file (an XML property list): a "key"
// element names the value that follows; a track is stored at the end of its
// "dict" inside the "Tracks" section, when it is a "File" track at a
// "file://localhost" location. The artists, album artists, genres and
// composers it names are found or created in the database.
class ZelITunesXMLParser
{
public:
    ZelITunesXMLParser(QList<ZelITunesTrackEntry> &records, ZelMediaDb &db);

    // A library of 100 000 tracks is some 150 MB of property list, five
    // levels deep (seven in its playlists), with one attribute.
    static constexpr qint64 maxLibraryBytes = 512 * 1024 * 1024;
    static constexpr int maxDepth = 16;
    static ZelSafeXmlReader::Limits limits();

    // False when the file is not well-formed XML or outgrows the limits,
    // with the reason in errorString(); the tracks read before the error
    // stay in the records.
    bool parse(QIODevice *device);
    QString errorString() const { return m_error; }

private:
    enum Key {
        Tracks,
        Playlists,
        TrackId,
        Name,
        Artist,
        AlbumArtist,
        Genre,
        Album,
        Composer,
        PersistentId,
        TrackType,
        Location,
        TrackNumber,
        TrackCount,
        DiscNumber,
        DiscCount,
        PartOfGaplessAlbum,
        OtherKey,
    };

    void resetTrack();
    void storeTrack();
    void setKey(const QString &key);
    void setValue(const QString &value);

    QList<ZelITunesTrackEntry> &m_records;
    ZelMediaDb &m_db;
    QString m_error;
    bool m_inTracks = false;
    Key m_key = OtherKey;

    struct Track
    {
        int trackId = 0;
        QString name;
        QString artist;
        QString albumArtist;
        QString genre;
        QString album;
        QString composer;
        QString trackType;
        QString location;
        QString persistentId;
        int trackNumber = 0;
        int trackCount = 0;
        int discNumber = 0;
        int discCount = 0;
        int partOfGaplessAlbum = 0;
    } m_track;
};

#endif // ZELITUNESXMLPARSER_H
