// Gapless runs: which tracks one joined stream plays, and the document that
// tells a player where each of them starts.

#include "zelmediaserverdelegate.h"

#include "logger.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelmediadb.h"
#include "zeltrack.h"

#include <QXmlStreamWriter>

#include <algorithm>

namespace {
// The most tracks one joined stream holds.
constexpr int maxGaplessTracks = 30;

// Turns the requested run length into a limit from 1 to maxGaplessTracks. A negative count or one
// above 30 gives 30, 0 gives 1, and 5 stays 5, so the track asked for fits in whatever the client
// sends.
int runLimit(int gaplessCount)
{
    if (gaplessCount < 0 || gaplessCount > maxGaplessTracks)
        return maxGaplessTracks;
    return qMax(gaplessCount, 1);
}
} // namespace

// Sorts the track's album by disc and number, walks it to the requested id and collects the tracks
// that follow on from there. The result is never empty, and its first entry carries the request's
// GaplessCount.
QList<ZelTrack> ZelMediaServerDelegate::getGaplessTracks(ZelMediaDb &db, ZelTrack track)
{
    QList<ZelTrack> album = db.getTrackFromAlbum(track.idAlbum, track.idLibrary, false).toList();
    // Equal numbers keep the database's order.
    std::stable_sort(album.begin(), album.end(), [](const ZelTrack &a, const ZelTrack &b) {
        // The disc decides first, or track 1 of disc 2 would land beside track 1 of disc 1 and
        // break up the consecutive numbers the walk below relies on.
        if (a.DiscNumber != b.DiscNumber)
            return a.DiscNumber < b.DiscNumber;
        return a.TrackNumber < b.TrackNumber;
    });

    // One joined stream has one sample format: a member that differs from
    // the first in it ends the run. The track records hold no channel count,
    // so the rate and the sample size are what can be compared.
    const auto sameFormat = [](const ZelTrack &first, const ZelTrack &other) {
        // Comparing with the first member is enough: each one accepted equals it, so all of them
        // equal each other.
        return other.SampleRate == first.SampleRate && other.BitsPerSample == first.BitsPerSample;
    };

    const int limit = runLimit(track.GaplessCount);
    QList<ZelTrack> run;
    for (const ZelTrack &candidate : std::as_const(album)) {
        if (run.size() >= limit)
            break;
        // A bad record is passed over without ending the run.
        if (candidate.id < 0) {
            Logger::debug(QStringLiteral(
                "QList<ZelTrack> getGaplessTracks(): getTrackFromAlbum returned bad ZelTrack."));
            continue;
        }
        // Tracks sorted before the requested one are dropped here. The requested track itself goes
        // in without a number or format test, as it sets both for the rest.
        if (run.isEmpty()) {
            if (candidate.id == track.id)
                run.append(candidate);
            continue;
        }
        // A repeated number is skipped, not taken as the end: starting at the first of 3, 3, 4, 6,
        // the run becomes 3, 4, since 6 is not 5.
        if (candidate.TrackNumber != run.last().TrackNumber + 1)
            continue;
        if (!sameFormat(run.first(), candidate)) {
            Logger::message(QStringLiteral(
                "QList<ZelTrack> getGaplessTracks(): Different BPS or SR. Stop making gapless."));
            break;
        }
        run.append(candidate);
    }
    // Reached when no album record has the requested id, as with a record whose id is -1. The
    // caller's own copy then forms a run of one, which also keeps run.first() below valid.
    if (run.isEmpty()) {
        Logger::error(QStringLiteral(
            "ZelMediaServerDelegate::getGaplessTracks(): Couldn't find track in album. Fix me!"));
        run.append(track);
    }
    // The records come from the database: the count belongs to the request.
    run.first().GaplessCount = track.GaplessCount;
    return run;
}

QList<ZelTrack> ZelMediaServerDelegate::getGaplessTracks(const ZelTrack &track)
{
    return getGaplessTracks(m_database.local(), track);
}

// Set track.GaplessCount before the call: it limits how many tracks the list holds.
QByteArray ZelMediaServerDelegate::gaplessAlbumXml(ZelMediaDb &db, const ZelTrack &track)
{
    const ZelAlbum album = db.getAlbum(track.idAlbum);
    const ZelArtist albumArtist = db.getAlbumArtist(track.idAlbum);

    QByteArray document;
    QXmlStreamWriter writer(&document);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral("<!DOCTYPE DrovanAudioGaplessAlbumInfo>"));
    writer.writeStartElement(QStringLiteral("DrovanAudioGaplessAlbumInfo"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));

    writer.writeStartElement(QStringLiteral("CurrentTrack"));
    writer.writeTextElement(QStringLiteral("title"), track.Title);
    writer.writeTextElement(QStringLiteral("trackNumber"), QString::number(track.TrackNumber));
    writer.writeTextElement(QStringLiteral("discNumber"), QString::number(track.DiscNumber));
    writer.writeEndElement();

    // serveGapless fills its stream from this same selection, so for equal counts both have the
    // same order, though a file that cannot be appended ends the stream sooner.
    const QList<ZelTrack> run = getGaplessTracks(db, track);

    writer.writeStartElement(QStringLiteral("Album"));
    writer.writeTextElement(QStringLiteral("album"), album.Name);
    writer.writeTextElement(QStringLiteral("albumArtist"), albumArtist.Name);
    writer.writeEndElement();

    writer.writeStartElement(QStringLiteral("TrackList"));
    // Start of the current member within the joined stream, in the unit of Duration. Durations of
    // 200, 180 and 240 give positions 0, 200 and 380.
    qint64 position = 0;
    for (const ZelTrack &member : run) {
        writer.writeStartElement(QStringLiteral("track"));
        writer.writeTextElement(QStringLiteral("title"), member.Title);
        QStringList artists;
        const QList<ZelArtist> slotArtists = db.getTrackArtists(member.id).toList();
        // Slots without a positive id are left out; if none remains, the artists element is still
        // written, but empty.
        for (const ZelArtist &artist : slotArtists)
            if (artist.id > 0)
                artists.append(artist.Name);
        writer.writeTextElement(QStringLiteral("artists"), artists.join(QStringLiteral(", ")));
        writer.writeTextElement(QStringLiteral("trackNumber"), QString::number(member.TrackNumber));
        writer.writeTextElement(QStringLiteral("discNumber"), QString::number(member.DiscNumber));
        writer.writeTextElement(QStringLiteral("duration"), QString::number(member.Duration));
        writer.writeTextElement(QStringLiteral("position"), QString::number(position));
        writer.writeEndElement();
        // Added only after the member is written, so that each position excludes the track's own
        // length.
        position += member.Duration;
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return document;
}

QByteArray ZelMediaServerDelegate::gaplessAlbumXml(const ZelTrack &track)
{
    return gaplessAlbumXml(m_database.local(), track);
}
