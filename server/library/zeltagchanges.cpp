#include "zeltagchanges.h"

#include "serversettings.h"
#include "zelcoverfiles.h"
#include "zelfulltrackinfo.h"
#include "zelscannedtags.h"
#include "zeltag.h"
#include "zeltagfields.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int slotCount = 4;

// A list's first four entries, empty texts after its end.
std::array<QString, slotCount> fourSlots(const QStringList &names)
{
    std::array<QString, slotCount> result;
    for (int i = 0; i < slotCount && i < names.size(); ++i)
        result[size_t(i)] = names.at(i);
    return result;
}

QStringList compacted(const std::array<QString, slotCount> &slotValues)
{
    QStringList names;
    for (const QString &name : slotValues) {
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// A value of the library's that the scan made up for a file without one is
// no value to write: the field is left empty, which the scan reads as it.
QString writable(const QString &value)
{
    return value == ZelScannedTags::unknown ? QString() : value;
}

} // namespace

ZelTagChanges ZelTagChanges::plan(const ZelFullTrackInfo &record, quint32 fields, const QString &path)
{
    ZelTagChanges changes;
    ZelTag tag;
    if (!tag.open(path))
        return changes;
    changes.m_readable = true;
    const quint32 due = ZelTagFields::expanded(fields);
    const QString folder
        = record.track.FilePath.isEmpty() ? QFileInfo(path).absolutePath() : record.track.FilePath;
    const QString fileName
        = record.track.FileName.isEmpty() ? QFileInfo(path).fileName() : record.track.FileName;
    const bool sameArtist = ServerSettings::makeAlbumArtistSameArtist();
    const ZelScannedTags scanned(tag, folder, fileName, QString(), sameArtist);
    // Only what the file has a place for is due in it: a field or a cover
    // the format cannot hold is written nowhere, and made the file be copied
    // and saved anew with nothing of the edit in it (an album's new cover
    // rewrote every Ogg file of the album).
    const bool holdsCustom = tag.canHoldCustomFields();
    decltype(changes.m_custom) custom;

    // A custom field set when the file reads otherwise.
    const auto setCustom = [&](int index, const QString &now, const QString &wanted) {
        if (now != wanted)
            custom[size_t(index)] = wanted;
    };
    const auto setNumber = [&](int index, int now, quint32 wanted) {
        if (now != int(wanted))
            custom[size_t(index)] = QString::number(wanted);
    };

    if ((due & ZelTagFields::Title) && !record.track.Title.isEmpty() && scanned.title != record.track.Title)
        changes.m_title = record.track.Title;

    // The artist slots as the file holds them, and as they are to be.
    std::array<QString, slotCount> artistSlots = { tag.artist(), tag.customField(ZelTag::Artist2Field),
        tag.customField(ZelTag::Artist3Field), tag.customField(ZelTag::Artist4Field) };
    const QStringList artists = ZelTagFields::artistNames(record);
    if ((due & ZelTagFields::Artists) && scanned.artists != artists) {
        const std::array<QString, slotCount> wanted
            = artists == QStringList { ZelScannedTags::unknown } ? fourSlots({}) : fourSlots(artists);
        if (artistSlots[0] != wanted[0])
            changes.m_artist = wanted[0];
        for (int i = 1; i < slotCount; ++i)
            setCustom(ZelTag::Artist2Field + i - 1, artistSlots[size_t(i)], wanted[size_t(i)]);
        artistSlots = wanted;
    }

    if (due & ZelTagFields::AlbumArtist) {
        // Judged after the artists are written: a file without the field
        // reads its artist as the album artist.
        const QString field = tag.customField(ZelTag::AlbumArtistField);
        const QStringList artistsAfter = compacted(artistSlots);
        QString readAs = field.isEmpty() ? artistSlots[0] : field;
        if (readAs.isEmpty() && artistsAfter.isEmpty())
            readAs = ZelScannedTags::unknown;
        else if (readAs.isEmpty() && sameArtist)
            readAs = artistsAfter.first();
        if (readAs != record.albumArtist.Name)
            setCustom(ZelTag::AlbumArtistField, field, writable(record.albumArtist.Name));
    }

    if ((due & ZelTagFields::Album) && scanned.album != record.album.Name)
        changes.m_album = record.album.Name;
    if ((due & ZelTagFields::Year) && qMax(tag.year(), 0) != int(record.album.Year))
        changes.m_year = int(record.album.Year);
    if ((due & ZelTagFields::TrackNumber) && qMax(tag.track(), 0) != int(record.track.TrackNumber))
        changes.m_track = int(record.track.TrackNumber);
    if (due & ZelTagFields::DiscNumber)
        setNumber(ZelTag::DiscNumberField, tag.discNumber(), record.track.DiscNumber);
    if (due & ZelTagFields::TracksTotal)
        setNumber(ZelTag::TracksTotalField, tag.tracksTotal(), record.album.TracksTotal);
    if (due & ZelTagFields::DiscsTotal)
        setNumber(ZelTag::DiscsTotalField, tag.discsTotal(), record.album.DiscsTotal);

    const QStringList genres = ZelTagFields::genreNames(record);
    if ((due & ZelTagFields::Genre) && scanned.genrePath() != genres) {
        const QString genre = writable(genres.value(0));
        if (tag.genre() != genre)
            changes.m_genre = genre;
        setCustom(ZelTag::SubGenreField, tag.subGenre(), genres.value(1));
    }

    if (due & ZelTagFields::Composer)
        setCustom(ZelTag::ComposerField, tag.composer(), record.composer.Name);
    if (due & ZelTagFields::Conductor)
        setCustom(ZelTag::ConductorField, tag.conductor(), record.conductor.Name);
    if (due & ZelTagFields::Orchestra)
        setCustom(ZelTag::OrchestraField, tag.orchestra(), record.orchestra.Name);
    if (due & ZelTagFields::Grouping)
        setCustom(ZelTag::GroupingField, tag.grouping(), record.grouping.Name);
    if ((due & ZelTagFields::Compilation) && tag.isCompilation() != record.album.Compilation)
        custom[ZelTag::CompilationField]
            = record.album.Compilation ? QStringLiteral("1") : QStringLiteral("0");
    const bool gapless = (record.album.Gapless & ZelAlbum::gfAlbumMask) != 0;
    if ((due & ZelTagFields::Gapless) && (tag.gapless() != 0) != gapless)
        custom[ZelTag::GaplessField] = gapless ? QStringLiteral("1") : QStringLiteral("0");

    if (due & ZelTagFields::Instruments) {
        const std::array<QString, slotCount> now
            = { tag.instrument1(), tag.instrument2(), tag.instrument3(), tag.instrument4() };
        const QStringList instruments = ZelTagFields::instrumentNames(record);
        if (compacted(now) != instruments) {
            const std::array<QString, slotCount> wanted = fourSlots(instruments);
            for (int i = 0; i < slotCount; ++i)
                setCustom(ZelTag::Instrument1Field + i, now[size_t(i)], wanted[size_t(i)]);
        }
    }

    if (holdsCustom)
        changes.m_custom = custom;

    if ((due & ZelTagFields::Cover) && tag.canEmbedPicture()) {
        // The album's cover, unless the file holds those very bytes already.
        QFile cover(coverFilePath(
            record.albumArtist.Name, record.album, QStringLiteral("png"), CoverFolder::Existing));
        if (cover.open(QIODevice::ReadOnly) && cover.readAll() != tag.embeddedPicture()) {
            changes.m_cover = true;
            changes.m_coverAlbum = record.album;
            changes.m_coverArtist = record.albumArtist;
        }
    }
    return changes;
}

bool ZelTagChanges::isEmpty() const
{
    return !m_cover && !changesFields();
}

bool ZelTagChanges::changesFields() const
{
    return m_title || m_artist || m_album || m_genre || m_year || m_track
        || std::any_of(m_custom.cbegin(), m_custom.cend(), [](const auto &value) { return bool(value); });
}

QStringList ZelTagChanges::fieldNames() const
{
    QStringList names;
    const std::pair<bool, const char *> generic[] = { { bool(m_title), "title" },
        { bool(m_artist), "artist" }, { bool(m_album), "album" }, { bool(m_genre), "genre" },
        { bool(m_year), "year" }, { bool(m_track), "track" }, { m_cover, "cover" } };
    for (const auto &[set, name] : generic) {
        if (set)
            names.append(QString::fromLatin1(name));
    }
    for (size_t i = 0; i < m_custom.size(); ++i) {
        if (m_custom[i])
            names.append(QString::fromLatin1(customFieldTable[i].longName));
    }
    return names;
}

int ZelTagChanges::applyTo(ZelTag &tag) const
{
    if (m_title)
        tag.setTitle(*m_title);
    if (m_artist)
        tag.setArtist(*m_artist);
    if (m_album)
        tag.setAlbum(*m_album);
    if (m_genre)
        tag.setGenre(*m_genre);
    if (m_year)
        tag.setYear(*m_year);
    if (m_track)
        tag.setTrack(*m_track);
    for (size_t i = 0; i < m_custom.size(); ++i) {
        if (m_custom[i])
            tag.setCustomField(int(i), *m_custom[i]);
    }
    return m_cover ? tag.insertImage(m_coverAlbum, m_coverArtist) : 0;
}
