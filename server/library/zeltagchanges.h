#ifndef ZELTAGCHANGES_H
#define ZELTAGCHANGES_H

#include "zelalbum.h"
#include "zelartist.h"
#include "zeltagreading.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class ZelFullTrackInfo;
class ZelTag;

// What the tag write-back changes in one music file: the fields of a track's
// record that are due (ZelTagFields) and that the file does not give yet.
//
// A field is judged by what a scan of the file reads from it (ZelScannedTags):
// one that already reads as the library's value is left exactly as the file
// has it (a full date for the year, a total per disc, several values in one
// field), so the file keeps its own form; a value the scan makes up for a
// file that has none (the "Unknown" artist or genre, the file name as title,
// the folder as album, the artist as album artist) is not written, it is
// what the scan reads anyway. Every other tag and picture of the file stays.
class ZelTagChanges
{
public:
    // The changes for the file at path (the record's own, or the path it was
    // read under when the file is written elsewhere). Without a readable
    // file, isReadable() is false and nothing is changed.
    static ZelTagChanges plan(const ZelFullTrackInfo &record, quint32 fields, const QString &path);

    bool isReadable() const { return m_readable; }
    // True when the file already reads as the record in every field due
    // that it can hold.
    bool isEmpty() const;
    // Whether the album's cover was due and the file's format holds no
    // picture here, and the custom fields due that it holds no place for
    // (their long names): due, not written, and not to be.
    bool coverLeftOut() const { return m_coverLeftOut; }
    QStringList fieldsLeftOut() const { return m_fieldsLeftOut; }
    // Whether anything besides the cover picture is to change.
    bool changesFields() const;
    // Names of the fields changed, for the log.
    QStringList fieldNames() const;

    // Makes the changes in a tag opened on the file or on a copy of it;
    // they reach the file with ZelTag::save(). 0, or the failure of
    // ZelTag::insertImage when the cover due cannot go in (the other changes
    // are made; the file keeps its pictures).
    int applyTo(ZelTag &tag) const;

    // The most bytes a save of these changes may add to the file: what is
    // written, in the widest form a format keeps it (UTF-16 texts, a WAV
    // file's two tags), with the padding the formats' writers add.
    qint64 growthAllowance() const;

    // Why a saved copy of the file does not read as these changes saved it,
    // as a scan of it and a reader of a WAV file's INFO list read it; empty
    // when it does. The copy, at copyPath and reached through copyOpenPath
    // (ZelStagingCopy), must read as a file of the same format with the
    // same audio, every field saved reading as saved and every other as it
    // read before, and be no larger than growthAllowance() allows. path is
    // the file's own (unchanged), coverWritten false when the cover due
    // could not go in (the file keeps its pictures). Reads both files in
    // blocks, never whole.
    QString readBackProblem(const ZelFullTrackInfo &record, quint32 fields, const QString &path,
        const QString &copyPath, const QString &copyOpenPath, bool coverWritten) const;

private:
    // The changes for the file tag is open on, named path.
    void planFor(ZelTag &tag, const ZelFullTrackInfo &record, quint32 fields, const QString &path);

    bool m_readable = false;
    std::optional<QString> m_title;
    std::optional<QString> m_artist;
    std::optional<QString> m_album;
    std::optional<QString> m_genre;
    std::optional<int> m_year;
    std::optional<int> m_track;
    // By custom-field index (ZelTag::CustomField).
    std::array<std::optional<QString>, 18> m_custom;
    bool m_cover = false;
    qint64 m_coverBytes = 0;
    ZelAlbum m_coverAlbum;
    ZelArtist m_coverArtist;
    bool m_coverLeftOut = false;
    QStringList m_fieldsLeftOut;
    // The file as it read before the changes.
    ZelTagReading m_before;
};

#endif // ZELTAGCHANGES_H
