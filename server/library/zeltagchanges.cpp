#include "zeltagchanges.h"

#include "serversettings.h"
#include "zelcoverfiles.h"
#include "zelfulltrackinfo.h"
#include "zelscannedtags.h"
#include "zeltag.h"
#include "zeltagfields.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>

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
    changes.planFor(tag, record, fields, path);
    if (!changes.isEmpty())
        changes.m_before = tag.reading();
    return changes;
}

void ZelTagChanges::planFor(ZelTag &tag, const ZelFullTrackInfo &record, quint32 fields, const QString &path)
{
    ZelTagChanges &changes = *this;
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

    if (holdsCustom) {
        changes.m_custom = custom;
    } else {
        for (size_t i = 0; i < custom.size(); ++i) {
            if (custom[i])
                changes.m_fieldsLeftOut.append(QString::fromLatin1(customFieldTable[i].longName));
        }
    }

    if (due & ZelTagFields::Cover) {
        // The album's cover, unless the file holds those very bytes already.
        QFile cover(coverFilePath(
            record.albumArtist.Name, record.album, QStringLiteral("png"), CoverFolder::Existing));
        if (!tag.canEmbedPicture()) {
            changes.m_coverLeftOut = cover.exists();
        } else if (cover.open(QIODevice::ReadOnly) && cover.readAll() != tag.embeddedPicture()) {
            changes.m_cover = true;
            changes.m_coverBytes = cover.size();
            changes.m_coverAlbum = record.album;
            changes.m_coverArtist = record.albumArtist;
        }
    }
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

qint64 ZelTagChanges::growthAllowance() const
{
    // A text may go into two tags (a WAV file's ID3 chunk and INFO list, an
    // MP3 file's ID3v2 frame and its total in TRCK) as UTF-16, each with a
    // frame or item header and a long name; a cover into two places too.
    constexpr qint64 perText = 128;
    // The padding writers add to a tag that grows (ID3v2 1 KiB, FLAC 4 KiB,
    // an MP4 tag to a multiple of 1 KiB, Ogg pages' headers), with room.
    constexpr qint64 padding = 256 * 1024;
    qint64 texts = 0;
    const auto add = [&texts](const QString &text) { texts += perText + 2 * text.toUtf8().size(); };
    for (const std::optional<QString> *text : { &m_title, &m_artist, &m_album, &m_genre }) {
        if (*text)
            add(**text);
    }
    if (m_year)
        add(QString::number(*m_year));
    if (m_track)
        add(QString::number(*m_track));
    for (const std::optional<QString> &value : m_custom) {
        if (value)
            add(*value);
    }
    return 2 * texts + 2 * m_coverBytes + padding;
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

namespace {

constexpr qint64 compareBlock = 1 << 20;

// Whether length bytes of one file at one offset equal those of another at
// another, read a block at a time.
bool sameBytes(const QString &one, qint64 oneAt, const QString &other, qint64 otherAt, qint64 length)
{
    QFile a(one);
    QFile b(other);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || !a.seek(oneAt) || !b.seek(otherAt))
        return false;
    while (length > 0) {
        const qint64 block = std::min(length, compareBlock);
        const QByteArray left = a.read(block);
        if (left.size() != block || b.read(block) != left)
            return false;
        length -= block;
    }
    return true;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString audioText(const ZelTagReading &reading)
{
    return QStringLiteral("%1 ms, %2 Hz, %3 channels, %4 bits, %5 kb/s")
        .arg(reading.lengthMs)
        .arg(reading.sampleRate)
        .arg(reading.channels)
        .arg(reading.bitsPerSample)
        .arg(reading.bitrate);
}

// The same audio as far as its reader describes it. A bitrate the reader
// works out from the file's length (Ogg) moves a little when the tags take
// more pages.
bool sameAudioProperties(const ZelTagReading &before, const ZelTagReading &after)
{
    const int bitrateSlack = std::max(2, before.bitrate / 20);
    return before.lengthMs == after.lengthMs && before.sampleRate == after.sampleRate
        && before.channels == after.channels && before.bitsPerSample == after.bitsPerSample
        && std::abs(before.bitrate - after.bitrate) <= bitrateSlack;
}

// A number as a custom field holds it: "0" and no text are no value.
QString numberText(const QString &text)
{
    const int number = text.toInt();
    return number != 0 ? QString::number(number) : QString();
}

bool isNumberField(size_t index)
{
    return (index >= ZelTag::TracksTotalField && index <= ZelTag::DiscNumberField)
        || index == ZelTag::CompilationField || index == ZelTag::GaplessField;
}

} // namespace

QString ZelTagChanges::readBackProblem(const ZelFullTrackInfo &record, quint32 fields, const QString &path,
    const QString &copyPath, const QString &copyOpenPath, bool coverWritten) const
{
    ZelTag copy;
    if (!copy.openThrough(copyPath, copyOpenPath, ZelTag::WavInfo::Read))
        return QStringLiteral("it does not read as a music file");
    const ZelTagReading after = copy.reading();
    const ZelTagReading &before = m_before;
    if (after.format != before.format)
        return QStringLiteral("it reads as a file of another format (%1, not %2)")
            .arg(after.format, before.format);
    if (!sameAudioProperties(before, after))
        return QStringLiteral("its audio reads otherwise (%1, not %2)")
            .arg(audioText(after), audioText(before));
    if (before.audioOffset >= 0
        && (after.audioSize != before.audioSize
            || !sameBytes(path, before.audioOffset, copyOpenPath, after.audioOffset, before.audioSize)))
        return QStringLiteral("its audio data is not the file's");
    if (after.size - before.size > growthAllowance())
        return QStringLiteral("it grew by %1 bytes for the changes written").arg(after.size - before.size);

    QStringList wrong;
    // Every field saved reads as saved, as a scan reads it: planned again
    // on the copy, nothing is left to change.
    ZelTagChanges again;
    again.planFor(copy, record, fields, path);
    const auto saved = [&wrong](const char *name, const QString &reads, const QString &wanted) {
        wrong.append(QStringLiteral("%1 reads %2, not %3")
                         .arg(QString::fromLatin1(name), quoted(reads), quoted(wanted)));
    };
    if (again.m_title)
        saved("the title", copy.title(), *again.m_title);
    if (again.m_artist)
        saved("the artist", copy.artist(), *again.m_artist);
    if (again.m_album)
        saved("the album", copy.album(), *again.m_album);
    if (again.m_genre)
        saved("the genre", copy.genre(), *again.m_genre);
    if (again.m_year)
        saved("the year", QString::number(copy.year()), QString::number(*again.m_year));
    if (again.m_track)
        saved("the track number", QString::number(copy.track()), QString::number(*again.m_track));
    for (size_t i = 0; i < again.m_custom.size(); ++i) {
        if (again.m_custom[i])
            saved(customFieldTable[i].longName, copy.customField(int(i)), *again.m_custom[i]);
    }
    if (again.m_cover && coverWritten)
        wrong.append(QStringLiteral("its cover is not the album's"));

    // A reader that takes a WAV file's INFO list alone reads no other value
    // for a field saved.
    if (after.info.read) {
        const ZelTagReading::InfoList &list = after.info;
        const auto listed = [&wrong](const char *name, const QString &reads, const QString &wanted) {
            if (!reads.isEmpty() && reads != wanted)
                wrong.append(QStringLiteral("its INFO list reads %1 as %2, not %3")
                                 .arg(QString::fromLatin1(name), quoted(reads), quoted(wanted)));
        };
        const auto number = [](int value) { return value != 0 ? QString::number(value) : QString(); };
        if (m_title)
            listed("the title", list.title, *m_title);
        if (m_artist)
            listed("the artist", list.artist, *m_artist);
        if (m_album)
            listed("the album", list.album, *m_album);
        if (m_genre)
            listed("the genre", list.genre, *m_genre);
        if (m_year)
            listed("the year", number(list.year), number(*m_year));
        if (m_track)
            listed("the track number", number(list.track), number(*m_track));
        for (size_t i = 0; i < m_custom.size(); ++i) {
            if (!m_custom[i])
                continue;
            listed(customFieldTable[i].longName, list.custom[i],
                isNumberField(i) ? numberText(*m_custom[i]) : *m_custom[i]);
        }
    }

    // Every field not saved reads as it read before, in the INFO list too.
    const auto kept = [&wrong](bool changed, const QString &name, const QString &was, const QString &now) {
        if (!changed && was != now)
            wrong.append(QStringLiteral("%1 reads %2 where it read %3").arg(name, quoted(now), quoted(was)));
    };
    // A track number cleared takes the total with it where the format keeps
    // both in one field (ID3v2 "TRCK" 3/12).
    const bool trackCleared = m_track && *m_track <= 0;
    const auto keptAll = [&](const QString &prefix, const auto &was, const auto &now) {
        kept(bool(m_title), prefix + QStringLiteral("the title"), was.title, now.title);
        kept(bool(m_artist), prefix + QStringLiteral("the artist"), was.artist, now.artist);
        kept(bool(m_album), prefix + QStringLiteral("the album"), was.album, now.album);
        kept(bool(m_genre), prefix + QStringLiteral("the genre"), was.genre, now.genre);
        kept(bool(m_year), prefix + QStringLiteral("the year"), QString::number(was.year),
            QString::number(now.year));
        kept(bool(m_track), prefix + QStringLiteral("the track number"), QString::number(was.track),
            QString::number(now.track));
        for (size_t i = 0; i < m_custom.size(); ++i) {
            const bool changed = m_custom[i] || (i == ZelTag::TracksTotalField && trackCleared);
            kept(changed, prefix + QString::fromLatin1(customFieldTable[i].longName), was.custom[i],
                now.custom[i]);
        }
    };
    keptAll(QString(), before, after);
    if (before.info.read && after.info.read)
        keptAll(QStringLiteral("its INFO list: "), before.info, after.info);
    if ((!m_cover || !coverWritten) && before.picture != after.picture)
        wrong.append(QStringLiteral("its picture is not the one it held"));
    return wrong.join(QStringLiteral("; "));
}
