#include "audiofiles.h"
#include "edgefiles.h"
#include "imagebytes.h"
#include "libraryprogramfixture.h"
#include "processmemory.h"
#include "tagdump.h"
#include "taggedaudiofile.h"
#include "wavfixture.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

using LinkTest::payloadOf;

namespace {

// One field of a music file as TagLib reads it: "title", "year", or "album
// artist" (the custom field of MP3 files, the Xiph comment's field of FLAC
// and Ogg Vorbis files). Empty when the file or the field is missing.
QString fileField(const QString &path, const QString &field)
{
    const QByteArray name = QFile::encodeName(path);
    if (field == QLatin1String("album artist")) {
        if (path.endsWith(QLatin1String(".mp3"))) {
            TagLib::MPEG::File file(name.constData());
            TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
            auto *frame
                = tag ? TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "DVA Album Artist") : nullptr;
            return frame && frame->fieldList().size() > 1 ? TStringToQString(frame->fieldList()[1])
                                                          : QString();
        }
        if (path.endsWith(QLatin1String(".flac")) || path.endsWith(QLatin1String(".ogg"))) {
            const TagLib::FileRef file(name.constData());
            auto *comment = dynamic_cast<TagLib::Ogg::XiphComment *>(file.tag());
            if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file.file()))
                comment = flac->xiphComment();
            const TagLib::Ogg::FieldListMap fields
                = comment ? comment->fieldListMap() : TagLib::Ogg::FieldListMap();
            return fields.contains("ALBUMARTIST") ? TStringToQString(fields["ALBUMARTIST"].toString())
                                                  : QString();
        }
        return QString();
    }
    const TagLib::FileRef file(name.constData());
    if (file.isNull() || !file.tag())
        return QString();
    if (field == QLatin1String("title"))
        return TStringToQString(file.tag()->title());
    if (field == QLatin1String("year"))
        return QString::number(file.tag()->year());
    return QStringLiteral("?") + field;
}

// The album of the save tests, as other programs tag files: four tracks of
// "Neon Rivers" by "Old Band" in one folder, and a stray track beside them
// whose album name is misspelt ("Neon Rivres") and which has no year.
//  01 Glass.mp3  ID3v2.4, the full date 2021-05-12, track 1/4, genre
//                Glasswave, a front and a back cover
//  02 Tide.flac  the full date, track 2 of a total of 2 (on disc 1 of 2),
//                genre Riverrock with the sub-genre Mistgaze, a front cover
//  03 Static.ogg year 2021, track 3, the album artist named, no genre
//  04 Coda.mp3   ID3v2.3 without ID3v1, year 2021, track 4, genre Glasswave,
//                one front cover
//  05 Drift.mp3  ID3v2.4, album "Neon Rivres", no year, track 5
//  06 Ember.wav  an INFO list as ffmpeg writes one: the full date, genre
//                Glasswave, the track as "6/12" under the id ffmpeg writes
//                it (IPRT), a comment, a copyright and the encoder; no ID3
//                chunk
// As a compilation, the four files of the album before the WAV file say so in
// our own field, and there is no WAV file (ffmpeg writes none of our fields).
bool makeNeonRivers(const QString &folder, bool compilation = false)
{
    const QStringList names { "01 Glass.mp3", "02 Tide.flac", "03 Static.ogg", "04 Coda.mp3",
        "05 Drift.mp3" };
    if (!QDir().mkpath(folder))
        return false;
    for (const QString &name : names) {
        if (!makeAudioFile(folder + QLatin1Char('/') + name))
            return false;
    }
    const auto path
        = [&](int index) { return QFile::encodeName(folder + QLatin1Char('/') + names.at(index)); };
    const auto picture = [](TagLib::ID3v2::AttachedPictureFrame::Type type, const QColor &colour) {
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/jpeg");
        frame->setType(type);
        const QByteArray bytes = imageBytes(colour, "JPEG");
        frame->setPicture(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
        return frame;
    };
    const auto mp3 = [&](int index, const char *title, const char *album, const char *date, const char *track,
                         const char *genre, TagLib::ID3v2::Version version, bool twoPictures) {
        TagLib::MPEG::File file(path(index).constData());
        TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
        TagLib::PropertyMap properties;
        properties["TITLE"] = TagLib::String(title);
        properties["ARTIST"] = TagLib::String("Old Band");
        properties["ALBUM"] = TagLib::String(album);
        properties["TRACKNUMBER"] = TagLib::String(track);
        if (*date)
            properties["DATE"] = TagLib::String(date);
        if (*genre)
            properties["GENRE"] = TagLib::String(genre);
        tag->setProperties(properties);
        if (compilation && QByteArray(album) == "Neon Rivers") {
            auto *mark = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            mark->setDescription("DVA Compilation");
            mark->setText("1");
            tag->addFrame(mark);
        }
        if (twoPictures) {
            tag->addFrame(picture(TagLib::ID3v2::AttachedPictureFrame::FrontCover, Qt::red));
            tag->addFrame(picture(TagLib::ID3v2::AttachedPictureFrame::BackCover, Qt::blue));
        } else if (*genre) {
            tag->addFrame(picture(TagLib::ID3v2::AttachedPictureFrame::FrontCover, Qt::red));
        }
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version);
    };
    if (!mp3(0, "Glass", "Neon Rivers", "2021-05-12", "1/4", "Glasswave", TagLib::ID3v2::v4, true)
        || !mp3(3, "Coda", "Neon Rivers", "2021", "4", "Glasswave", TagLib::ID3v2::v3, false)
        || !mp3(4, "Drift", "Neon Rivres", "", "5", "", TagLib::ID3v2::v4, false))
        return false;
    {
        TagLib::FLAC::File file(path(1).constData());
        TagLib::Ogg::XiphComment *comment = file.xiphComment(true);
        for (const auto &[key, value] :
            std::initializer_list<std::pair<const char *, const char *>> { { "TITLE", "Tide" },
                { "ARTIST", "Old Band" }, { "ALBUM", "Neon Rivers" }, { "DATE", "2021-05-12" },
                { "TRACKNUMBER", "2" }, { "TRACKTOTAL", "2" }, { "DISCNUMBER", "1" }, { "DISCTOTAL", "2" },
                { "GENRE", "Riverrock" }, { "DVSG", "Mistgaze" } })
            comment->addField(key, TagLib::String(value, TagLib::String::UTF8));
        if (compilation)
            comment->addField("DVCP", "1");
        auto *front = new TagLib::FLAC::Picture;
        front->setType(TagLib::FLAC::Picture::FrontCover);
        front->setMimeType("image/jpeg");
        const QByteArray bytes = imageBytes(Qt::red, "JPEG");
        front->setData(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
        file.addPicture(front);
        if (!file.save())
            return false;
    }
    TagLib::Ogg::Vorbis::File file(path(2).constData());
    for (const auto &[key, value] : std::initializer_list<std::pair<const char *, const char *>> {
             { "TITLE", "Static" }, { "ARTIST", "Old Band" }, { "ALBUMARTIST", "Old Band" },
             { "ALBUM", "Neon Rivers" }, { "DATE", "2021" }, { "TRACKNUMBER", "3" } })
        file.tag()->addField(key, TagLib::String(value, TagLib::String::UTF8));
    if (compilation)
        file.tag()->addField("DVCP", "1");
    if (!file.save())
        return false;
    if (compilation)
        return true;
    return makeWavTaggedByFfmpeg(folder + QStringLiteral("/06 Ember.wav"),
        { { "title", "Ember" }, { "artist", "Old Band" }, { "album", "Neon Rivers" },
            { "date", "2021-05-12" }, { "track", "6/12" }, { "genre", "Glasswave" },
            { "comment", "Recorded at the pier" }, { "copyright", "2021 Old Band" } });
}

// Files, each with the fields of its dump that change.
using FileChanges = QMap<QString, QStringList>;
} // namespace

// Save Changes as a frontend meets it: the real server program, asked over
// its link, scans music folders made for each case, takes the tag editor's
// edits and writes them into the files, each read back afterwards by the
// tag library, a RIFF walk and ffprobe.
class TestLibrarySaveProgram : public LibraryProgramFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        QVERIFY(m_music.isValid());
        QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        connectToProgram();
    }

    void cleanupTestCase() { m_server.stop(10000); }

    void anEditOfOneTrackReachesTheFilesItChanges_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("rewritten");
        const QStringList all { "01 One.flac", "02 Two.mp3", "03 Three.ogg" };
        QTest::newRow("year changed from one track of a three-track album, then Save")
            << QStringLiteral("year") << QStringLiteral("2022") << all;
        QTest::newRow("album artist changed from one track")
            << QStringLiteral("album artist") << QStringLiteral("New Band") << all;
        QTest::newRow("a title changed")
            << QStringLiteral("title") << QStringLiteral("Renamed") << QStringList { "02 Two.mp3" };
    }

    // An edit of one track, made as the tag editor sends it, then saved: a
    // field the album holds (its year, its album artist) goes into the file
    // of every track of the album, which the library shows with it; a field
    // of the track alone goes into its own file. The write-back counts every
    // file it writes.
    void anEditOfOneTrackReachesTheFilesItChanges()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, rewritten);
        const QString folder
            = m_music.path() + QStringLiteral("/Shared %1/Album").arg(QTest::currentDataTag());
        const QStringList names { "01 One.flac", "02 Two.mp3", "03 Three.ogg" };
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(!makeTaggedAudioFile(folder + QLatin1Char('/') + names.at(i), [&](ZelTag &tag) {
                tag.setTitle(names.at(i).mid(3).section(QLatin1Char('.'), 0, 0));
                tag.setArtist(QStringLiteral("Old Band"));
                tag.setAlbum(QStringLiteral("Shared"));
                tag.setYear(2021);
                tag.setTrack(i + 1);
            }).isEmpty());
        }
        const QString libraryFolder = QFileInfo(folder).path();
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        const QList<ZelTrack> stored = tracks(library.id);
        QCOMPARE(stored.size(), 3);
        QVERIFY(std::all_of(stored.begin(), stored.end(),
            [&](const ZelTrack &track) { return track.idAlbum == stored.first().idAlbum; }));
        QMap<QString, QString> before;
        for (const QString &name : names)
            before.insert(name, fileField(folder + QLatin1Char('/') + name, field));

        ZelTrack edited;
        for (const ZelTrack &track : stored) {
            if (track.FileName == QLatin1String("02 Two.mp3"))
                edited = track;
        }
        Reply reply;
        QVERIFY(m_client.request(ttGetTrack, payloadOf(edited), &reply));
        ZelFullTrackInfo record = PayloadReader(reply.payload).read<ZelFullTrackInfo>();
        if (field == QLatin1String("year"))
            record.album.Year = value.toUInt();
        else if (field == QLatin1String("album artist"))
            record.albumArtist = ZelArtist(-1, value);
        else
            record.track.Title = value;
        QVERIFY(
            m_client.request(ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record }), &reply, 30000));
        QStringList due;
        for (const ZelTrack &track : tracksToUpdate(library))
            due.append(track.FileName);
        due.sort();
        QCOMPARE(due, rewritten);

        m_progress.clear();
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(updaterReport(report), qMakePair(QStringLiteral("TrackUpdater"), QStringList()));
        QString counted;
        for (const sProgressState &state : m_progress.states()) {
            if (state.state == 5)
                counted = state.text;
        }
        QCOMPARE(counted, QStringLiteral("%1: (%2 of %2)").arg(embedding).arg(rewritten.size()));
        QVERIFY(tracksToUpdate(library).isEmpty());

        for (const QString &name : names) {
            const QString path = folder + QLatin1Char('/') + name;
            const QString expected = rewritten.contains(name) ? value : before.value(name);
            QVERIFY2(fileField(path, field) == expected,
                qPrintable(QStringLiteral("%1: %2 \"%3\", not \"%4\"")
                               .arg(name, field, fileField(path, field), expected)));
        }
        QCOMPARE(hiddenFiles(libraryFolder), QStringList());
    }

    void aSaveWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("edit");
        // Each changed file with the keys of its dump that change; every
        // other file stays byte for byte.
        QTest::addColumn<FileChanges>("changes");
        const QStringList album { "01 Glass.mp3", "02 Tide.flac", "03 Static.ogg", "04 Coda.mp3" };
        const QString wav = QStringLiteral("06 Ember.wav");
        // A WAV file's INFO list keeps every item not changed, others' too,
        // in their place; an item of a field written goes where the field
        // was, an item new to the list at its end.
        QMap<QString, QStringList> year;
        for (const QString &name : album)
            year.insert(name, { "DATE" });
        year.insert(wav, { "INFO ICRD", "INFO YEAR", "INFO order" });
        QTest::newRow("year from one track, a WAV with a full date among them") << "year" << year;
        QTest::newRow("title of a WAV with a foreign INFO list")
            << "wav title"
            << QMap<QString, QStringList> { { wav, { "INFO INAM", "INFO TITL", "INFO order" } } };
        QTest::newRow("album name from one track")
            << "album" << QMap<QString, QStringList> { { "03 Static.ogg", { "ALBUM" } } };
        // The stray takes the album's year and totals (our own fields, as the
        // file had none).
        QTest::newRow("a stray track picked into an album")
            << "stray"
            << QMap<QString, QStringList> { { "05 Drift.mp3",
                   { "ALBUM", "DATE", "DVA TRACKS TOTAL", "DVA DISCS TOTAL" } } };
        // The compilation keeps its flag, which the stray takes; the other
        // files were all rewritten when the album took the stray's.
        QTest::newRow("a stray track picked into a compilation")
            << "stray into compilation"
            << QMap<QString, QStringList> { { "05 Drift.mp3",
                   { "ALBUM", "DATE", "DVA TRACKS TOTAL", "DVA DISCS TOTAL", "DVA COMPILATION" } } };
        QTest::newRow("sub-genre added under a parent") << "sub-genre" << QMap<QString, QStringList>();
        QTest::newRow("genre deleted")
            << "delete genre"
            << QMap<QString, QStringList> { { "01 Glass.mp3", { "GENRE" } }, { "04 Coda.mp3", { "GENRE" } },
                   { wav, { "INFO IGNR", "INFO order" } } };
        QTest::newRow("parent genre deleted over a sub-genre")
            << "delete parent" << QMap<QString, QStringList> { { "02 Tide.flac", { "GENRE", "DVSG" } } };
        QMap<QString, QStringList> artist;
        for (const QString &name : album + QStringList { "05 Drift.mp3" })
            artist.insert(name, { "ARTIST" });
        artist["03 Static.ogg"].append("ALBUMARTIST");
        artist.insert(wav, { "INFO IART" });
        QTest::newRow("artist renamed") << "artist" << artist;
        // The new front cover goes before the pictures kept, into the form
        // each file has for it; the ID3v2.3 tag stays 2.3.
        QTest::newRow("a new cover") << "cover"
                                     << QMap<QString, QStringList> { { "01 Glass.mp3", { "pictures" } },
                                            { "02 Tide.flac", { "pictures" } },
                                            { "04 Coda.mp3", { "pictures" } },
                                            { wav, { "INFO DVIM", "INFO order" } } };
    }

    // Save Changes writes into each file only what changed in it: the field
    // edited, into the files that hold it. A file whose values did not
    // change is not touched; a file written keeps every other field in its
    // own form (a full date, a total per disc), its pictures and its tag
    // layout, and gains no value the library made up for it (a genre
    // "Unknown"). Afterwards a scan of the files gives the library shown.
    void aSaveWritesOnlyWhatChanged()
    {
        QFETCH(QString, edit);
        QFETCH(FileChanges, changes);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Save %1").arg(QTest::currentDataTag());
        const QString folder = libraryFolder + QStringLiteral("/Neon Rivers");
        const bool stray = edit.startsWith(QLatin1String("stray"));
        const bool asCompilation = edit == QLatin1String("stray into compilation");
        QVERIFY(makeNeonRivers(folder, asCompilation));
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        QCOMPARE(tracks(library.id).size(), asCompilation ? 5 : 6);
        checkAFreshScanGivesTheLibrary(library);
        if (QTest::currentTestFailed())
            return;

        QMap<QString, QMap<QString, QString>> before;
        QMap<QString, QByteArray> bytes;
        for (const ZelTrack &track : tracks(library.id)) {
            before.insert(track.FileName, tagDump(pathOf(track)));
            bytes.insert(track.FileName, digest(pathOf(track)));
        }
        QVERIFY(before.value("01 Glass.mp3").value("DATE") == "2021-05-12");
        QVERIFY(before.value("02 Tide.flac").value("TRACKTOTAL") == "2");
        if (!asCompilation) {
            QCOMPARE(before.value("06 Ember.wav").value("INFO order"),
                QStringLiteral("IART ICMT ICOP ICRD IGNR INAM IPRD IPRT ISFT"));
            QCOMPARE(before.value("06 Ember.wav").value("chunks"), QStringLiteral("fmt  LIST data"));
        }

        Reply reply;
        const auto update = [&](const ZelFullTrackInfo &record) {
            return m_client.request(
                ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record }), &reply, 30000);
        };
        const auto entry = [](const QList<ZelEditedListItem> &items, const QString &name) {
            for (int i = 0; i < items.size(); ++i) {
                if (items.at(i).name == name)
                    return i;
            }
            return -1;
        };
        if (edit == QLatin1String("year")) {
            ZelFullTrackInfo record = fullTrack(trackNamed(library.id, "02 Tide.flac"));
            record.album.Year = 2022;
            QVERIFY(update(record));
        } else if (edit == QLatin1String("wav title")) {
            ZelFullTrackInfo record = fullTrack(trackNamed(library.id, "06 Ember.wav"));
            QCOMPARE(record.track.Title, QStringLiteral("Ember"));
            record.track.Title = QStringLiteral("Ember (Live)");
            QVERIFY(update(record));
        } else if (edit == QLatin1String("cover")) {
            // As the tag editor sends a cover chosen for the album.
            const ZelFullTrackInfo record = fullTrack(trackNamed(library.id, "01 Glass.mp3"));
            QImage image(40, 40, QImage::Format_RGB32);
            image.fill(Qt::green);
            QVERIFY(
                m_client.request(ttSetCoverArt, payloadOf(record.albumArtist, record.album, image), &reply));
        } else if (edit == QLatin1String("album")) {
            // As the tag editor sends a name typed for one track of several.
            ZelFullTrackInfo record = fullTrack(trackNamed(library.id, "03 Static.ogg"));
            record.album.id = -1;
            record.album.Name = QStringLiteral("Neon Rivers (Live)");
            QVERIFY(update(record));
        } else if (stray) {
            // The album picked from the list; the year, totals and
            // compilation boxes show the stray's own, untouched.
            const ZelFullTrackInfo other = fullTrack(trackNamed(library.id, "01 Glass.mp3"));
            ZelFullTrackInfo record = fullTrack(trackNamed(library.id, "05 Drift.mp3"));
            QCOMPARE(record.album.Year, 0u);
            const ZelAlbum own = record.album;
            record.album = other.album;
            record.album.Year = own.Year;
            record.album.TracksTotal = own.TracksTotal;
            record.album.DiscsTotal = own.DiscsTotal;
            record.album.Compilation = own.Compilation;
            record.album.Gapless = own.Gapless;
            record.track.idAlbum = other.album.id;
            QVERIFY(update(record));
            QCOMPARE(fullTrack(trackNamed(library.id, "01 Glass.mp3")).album.Year, 2021u);
        } else if (edit == QLatin1String("sub-genre")) {
            QList<ZelEditedListItem> items = listToEdit(QStringLiteral("genre"));
            const int rock = entry(items, QStringLiteral("Riverrock"));
            QVERIFY(rock >= 0);
            items.insert(rock + 1, ZelEditedListItem(0, QStringLiteral("Dreampop"), true));
            QVERIFY(applyList(QStringLiteral("genre"), items));
            QVERIFY(tracksToUpdate(library).isEmpty());
        } else if (edit == QLatin1String("delete genre") || edit == QLatin1String("delete parent")) {
            QList<ZelEditedListItem> items = listToEdit(QStringLiteral("genre"));
            const int index = entry(items,
                edit == QLatin1String("delete genre") ? QStringLiteral("Glasswave")
                                                      : QStringLiteral("Riverrock"));
            QVERIFY(index >= 0);
            items[index].toDelete = true;
            QVERIFY(applyList(QStringLiteral("genre"), items));
        } else {
            QList<ZelEditedListItem> items = listToEdit(QStringLiteral("artist"));
            const int index = entry(items, QStringLiteral("Old Band"));
            QVERIFY(index >= 0);
            items[index].name = QStringLiteral("New Band");
            QVERIFY(applyList(QStringLiteral("artist"), items));
        }
        // The Ogg file holds no picture here: the report names it.
        saveLibrary(library,
            edit == QLatin1String("cover")
                ? QStringList { QStringLiteral("Cover art not put into 1 file: their format holds no cover "
                                               "here: ")
                    + folder + QStringLiteral("/03 Static.ogg") }
                : QStringList());
        if (QTest::currentTestFailed())
            return;

        for (const ZelTrack &track : tracks(library.id)) {
            const QString name = track.FileName;
            const QMap<QString, QString> after = tagDump(pathOf(track));
            if (!changes.contains(name)) {
                QVERIFY2(digest(pathOf(track)) == bytes.value(name),
                    qPrintable(name + QStringLiteral(" was rewritten")));
                continue;
            }
            // Nothing else of the file changed, nor did a field come or go.
            const QStringList changed = changes.value(name);
            QCOMPARE(without(after, changed), without(before.value(name), changed));
            for (const QString &key : changed)
                QVERIFY2(after.value(key) != before.value(name).value(key),
                    qPrintable(name + QLatin1Char(' ') + key));
        }
        const auto field = [&](const QString &name, const QString &key) {
            return tagDump(folder + QLatin1Char('/') + name).value(key);
        };
        if (edit == QLatin1String("year")) {
            for (const QString &name : changes.keys()) {
                if (name.endsWith(QLatin1String(".wav"))) {
                    QCOMPARE(field(name, "INFO ICRD"), QString::fromLatin1("2022\0\0", 6));
                    QCOMPARE(field(name, "INFO YEAR"), QString::fromLatin1("2022\0\0", 6));
                } else {
                    QCOMPARE(field(name, "DATE"), QStringLiteral("2022"));
                }
            }
        } else if (edit == QLatin1String("wav title")) {
            QCOMPARE(field("06 Ember.wav", "INFO INAM"), QString::fromLatin1("Ember (Live)\0\0", 14));
            QCOMPARE(field("06 Ember.wav", "INFO order"),
                QStringLiteral("IART ICMT ICOP ICRD IGNR INAM IPRD IPRT ISFT TITL"));
            // Read by another program exactly as written, with no space
            // after it; the track number the file gives as ffmpeg wrote it.
            QCOMPARE(ffprobeTag(folder + QStringLiteral("/06 Ember.wav"), QStringLiteral("title")),
                QStringLiteral("Ember (Live)"));
            QCOMPARE(fullTrack(trackNamed(library.id, "06 Ember.wav")).track.TrackNumber, 6u);
        } else if (edit == QLatin1String("cover")) {
            // Named by its MIME type, as ID3v2.3 and 2.4 name a picture's
            // format; the back cover behind it.
            for (const QString name : { "01 Glass.mp3", "04 Coda.mp3" })
                QVERIFY2(field(name, "pictures").section(' ', 0, 0).endsWith(QLatin1String(":image/png")),
                    qPrintable(name + QStringLiteral(": ") + field(name, "pictures")));
            QVERIFY(field("01 Glass.mp3", "pictures").section(' ', 1).startsWith(QLatin1String("4:")));
            QCOMPARE(field("04 Coda.mp3", "ID3v2"), QStringLiteral("3"));
            QVERIFY(field("06 Ember.wav", "INFO order").endsWith(QLatin1String(" DVIM")));
            QVERIFY(!QImage::fromData(field("06 Ember.wav", "INFO DVIM").toLatin1()).isNull());
        } else if (stray) {
            QCOMPARE(field("05 Drift.mp3", "ALBUM"), QStringLiteral("Neon Rivers"));
            QCOMPARE(field("05 Drift.mp3", "DATE"), QStringLiteral("2021"));
            QCOMPARE(fullTrack(trackNamed(library.id, "01 Glass.mp3")).album.Year, 2021u);
            const bool compilation = edit == QLatin1String("stray into compilation");
            QCOMPARE(fullTrack(trackNamed(library.id, "01 Glass.mp3")).album.Compilation, compilation);
            if (compilation)
                QCOMPARE(field("05 Drift.mp3", "DVA COMPILATION"), QStringLiteral("1"));
        } else if (edit == QLatin1String("delete parent")) {
            QCOMPARE(field("02 Tide.flac", "GENRE"), QStringLiteral("Mistgaze"));
            QCOMPARE(field("02 Tide.flac", "DVSG"), QString());
        } else if (edit == QLatin1String("artist")) {
            for (const QString &name : changes.keys()) {
                if (!name.endsWith(QLatin1String(".wav")))
                    QCOMPARE(field(name, "ARTIST"), QStringLiteral("New Band"));
            }
            QCOMPARE(field("06 Ember.wav", "INFO IART"), QString::fromLatin1("New Band\0\0", 10));
            QCOMPARE(field("03 Static.ogg", "ALBUMARTIST"), QStringLiteral("New Band"));
        }
        checkAFreshScanGivesTheLibrary(library);
        QCOMPARE(hiddenFiles(libraryFolder), QStringList());
    }

    // A cover set for an album whose files take no picture here (Ogg
    // Vorbis) leaves the files alone: each was copied, saved anew (its
    // comment keys rewritten by the tag library) and renamed over itself,
    // still without the picture, and its mark was cleared as if the cover
    // had gone in. The report names them: the user was told nothing. The
    // files are made by ffmpeg: a file the tag library made saves again to
    // the same bytes, so only its inode and times would show.
    void aCoverForAnAlbumOfOggFilesLeavesThemAlone()
    {
        const QString libraryFolder = m_music.path() + QStringLiteral("/Ogg covers");
        const QString folder = libraryFolder + QStringLiteral("/Quiet Hours");
        QVERIFY(QDir().mkpath(folder));
        const QStringList names { "01 Dawn.ogg", "02 Dusk.ogg" };
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(!runAudioTool(QStringLiteral("ffmpeg"),
                { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-c:a",
                    "libvorbis", "-metadata", "title=" + names.at(i).mid(3).section('.', 0, 0), "-metadata",
                    "artist=Slow Lamp", "-metadata", "album=Quiet Hours", "-metadata",
                    QStringLiteral("track=%1").arg(i + 1), "-y", folder + QLatin1Char('/') + names.at(i) })
                         .isNull());
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        QCOMPARE(tracks(library.id).size(), 2);

        struct Seen
        {
            struct stat status;
            QByteArray bytes;
        };
        QMap<QString, Seen> before;
        for (const QString &name : names) {
            Seen seen {};
            QVERIFY(
                ::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &seen.status) == 0);
            seen.bytes = digest(folder + QLatin1Char('/') + name);
            before.insert(name, seen);
        }

        // As the tag editor sends a cover chosen for the album.
        const ZelFullTrackInfo record = fullTrack(trackNamed(library.id, names.first()));
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::green);
        Reply reply;
        QVERIFY(m_client.request(ttSetCoverArt, payloadOf(record.albumArtist, record.album, image), &reply));
        QCOMPARE(tracksToUpdate(library).size(), 2);
        saveLibrary(library,
            { QStringLiteral("Cover art not put into 2 files: their format holds no cover here: %1/%2, %1/%3")
                    .arg(folder, names.at(0), names.at(1)) });
        if (QTest::currentTestFailed())
            return;

        for (const QString &name : names) {
            struct stat after
            {
            };
            QVERIFY(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &after) == 0);
            const struct stat &was = before.value(name).status;
            QCOMPARE(quint64(after.st_ino), quint64(was.st_ino));
            QCOMPARE(qint64(after.st_mtim.tv_sec), qint64(was.st_mtim.tv_sec));
            QCOMPARE(qint64(after.st_mtim.tv_nsec), qint64(was.st_mtim.tv_nsec));
            QCOMPARE(qint64(after.st_ctim.tv_sec), qint64(was.st_ctim.tv_sec));
            QCOMPARE(qint64(after.st_ctim.tv_nsec), qint64(was.st_ctim.tv_nsec));
            QCOMPARE(digest(folder + QLatin1Char('/') + name), before.value(name).bytes);
        }
        QVERIFY(tracksToUpdate(library).isEmpty());
        QCOMPARE(hiddenFiles(libraryFolder), QStringList());
    }

    // A WAV file at the edge of the format is written whole or not at all:
    // what follows its RIFF chunk stays byte for byte (an ID3v1 tag, zero
    // bytes that round the file up, chunks after an ID3 chunk), an ID3 chunk
    // or an INFO list after it takes the edit, and a file whose sizes stop
    // short of its samples is left as it is, named in the report and still
    // due. An ID3 chunk appended right after odd data without its pad byte
    // is read and written as the one chunk it is. A ".riff" file is a WAV
    // file: its INFO list takes the edit, and it gets no ID3 chunk. Every
    // reader (the scan, the tag library, ffprobe) reads the title saved, and
    // no list or chunk holds the old one.
    void aWavFileIsWrittenWholeOrNotAtAll_data()
    {
        QTest::addColumn<QString>("kind");
        // The title the scan read; empty: not looked at.
        QTest::addColumn<QString>("titleBefore");
        // The report's line, with %1 for the file; empty: written.
        QTest::addColumn<QString>("line");
        // Of the file written: the RIFF chunk's chunks, its ID3 chunk's
        // version ("no" for none), and the bytes after the RIFF chunk.
        QTest::addColumn<QString>("chunks");
        QTest::addColumn<QString>("id3");
        QTest::addColumn<QByteArray>("after");
        const QByteArray trailer
            = "TAG" + QByteArray("Old title").leftJustified(30, '\0') + QByteArray(95, '\0');
        QTest::newRow("a WAV whose sizes stop short of its samples")
            << "short sizes"
            << "Old title"
            << "Track holds audio past the sizes in its WAV header: %1" << QString() << QString()
            << QByteArray();
        QTest::newRow("an ID3 chunk after the RIFF chunk") << "id3 after"
                                                           << "Old title" << QString() << "fmt  data id3 "
                                                           << "3" << QByteArray();
        QTest::newRow("an odd RIFF size and an ID3v1 trailer")
            << "trailer" << QString() << QString() << "fmt  data LIST"
            << "no" << trailer;
        QTest::newRow("a .riff file") << "riff"
                                      << "Old title" << QString() << "fmt  LIST data"
                                      << "no" << QByteArray();
        QTest::newRow("a WAV followed by two zero bytes")
            << "zeros" << QString() << QString() << "fmt  data LIST"
            << "no" << QByteArray(2, '\0');
        QTest::newRow("an ID3 chunk right after odd data without its pad byte")
            << "padless id3"
            << "Old title" << QString() << "fmt  data id3 "
            << "3" << QByteArray();
        QTest::newRow("an INFO list after the RIFF chunk") << "info after"
                                                           << "Old title" << QString() << "fmt  data LIST"
                                                           << "no" << QByteArray();
        QTest::newRow("an odd chunk and a trailer after a taken-in ID3 chunk")
            << "junk after id3"
            << "Old title" << QString() << "fmt  data id3 "
            << "3" << riffChunk("JUNK", "xyz", false) + trailer;
    }

    void aWavFileIsWrittenWholeOrNotAtAll()
    {
        QFETCH(QString, kind);
        QFETCH(QString, titleBefore);
        QFETCH(QString, line);
        QFETCH(QString, chunks);
        QFETCH(QString, id3);
        QFETCH(QByteArray, after);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Edge %1").arg(QTest::currentDataTag());
        const QString folder = libraryFolder + QStringLiteral("/Tide Pools");
        QVERIFY(QDir().mkpath(folder));
        const QString name
            = kind == QLatin1String("riff") ? QStringLiteral("01 Pool.riff") : QStringLiteral("01 Pool.wav");
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray trailer
            = "TAG" + QByteArray("Old title").leftJustified(30, '\0') + QByteArray(95, '\0');
        const auto le32 = [](quint32 value) {
            QByteArray bytes(4, '\0');
            qToLittleEndian(value, bytes.data());
            return bytes;
        };
        const auto append = [&path](const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
        };
        if (kind == QLatin1String("short sizes")) {
            // As a recorder leaves a file whose header it last wrote halfway:
            // the sizes add up and declare half the samples that follow.
            QVERIFY(makeWavTaggedByFfmpeg(path, { { "title", "Old title" } }));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            const qsizetype data = bytes.indexOf("data", 12);
            QVERIFY(data > 0);
            const quint32 half = (qFromLittleEndian<quint32>(bytes.constData() + data + 4) / 2) & ~3u;
            QVERIFY(file.seek(4) && file.write(le32(quint32(data + 8 + half - 8))) == 4);
            QVERIFY(file.seek(data + 4) && file.write(le32(half)) == 4);
        } else if (kind == QLatin1String("id3 after")) {
            // As some taggers append the tag, the RIFF size left as it was.
            QVERIFY(writeWavFile(path, 4410));
            QVERIFY(append(riffChunk("id3 ", id3v23Tag({ { "TIT2", "Old title" } }))));
        } else if (kind == QLatin1String("trailer")) {
            // 8-bit mono with an odd number of samples and no pad byte, so an
            // odd RIFF size, and an ID3v1 tag after it.
            QVERIFY(writeWavFile(path, 801, 1, 8000, 8));
            QVERIFY(append(trailer));
        } else if (kind == QLatin1String("zeros")) {
            // As writers that round a file up to a block leave it.
            QVERIFY(writeWavFile(path, 4410));
            QVERIFY(append(QByteArray(2, '\0')));
        } else if (kind == QLatin1String("padless id3")) {
            // Appended at once after odd data without its pad byte; the
            // chunk's size begins with a printable byte ('@'), so the tag
            // library takes "d3 @" for a chunk after a pad byte.
            QVERIFY(writeWavFile(path, 801, 1, 8000, 8));
            QVERIFY(append(riffChunk("id3 ", id3v23Tag({ { "TIT2", "Old title" } }, 64))));
        } else if (kind == QLatin1String("info after")) {
            QVERIFY(writeWavFile(path, 4410));
            QVERIFY(append(riffChunk("LIST",
                "INFO" + riffChunk("IART", QByteArray("Old Band\0", 9))
                    + riffChunk("INAM", QByteArray("Old title\0", 10))
                    + riffChunk("IPRD", QByteArray("Old Album\0", 10)))));
        } else if (kind == QLatin1String("junk after id3")) {
            // Odd data and its pad byte after the RIFF chunk, then the ID3
            // chunk, an odd chunk without a pad byte and an ID3v1 tag.
            QVERIFY(writeWavFile(path, 801, 1, 8000, 8));
            QVERIFY(append(
                QByteArray(1, '\0') + riffChunk("id3 ", id3v23Tag({ { "TIT2", "Old title" } })) + after));
        } else {
            const QString made = folder + QStringLiteral("/made.wav");
            QVERIFY(makeWavTaggedByFfmpeg(made, { { "title", "Old title" }, { "comment", "Kept" } }));
            QVERIFY(QFile::rename(made, path));
        }
        const QByteArray before = digest(path);
        const quint64 inode = inodeOf(path);
        const QMap<QString, QString> dumped = tagDump(path);

        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        ZelFullTrackInfo record = fullTrack(trackNamed(library.id, name));
        QVERIFY(record.track.id > 0);
        if (!titleBefore.isEmpty())
            QCOMPARE(record.track.Title, titleBefore);
        record.track.Title = QStringLiteral("New title");
        Reply reply;
        QVERIFY(
            m_client.request(ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record }), &reply, 30000));
        QCOMPARE(tracksToUpdate(library).size(), 1);

        m_progress.clear();
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const QStringList lines = updaterReport(waitForUpdaterReport()).second;
        QCOMPARE(hiddenFiles(libraryFolder), QStringList());
        if (!line.isEmpty()) {
            QCOMPARE(lines, QStringList { line.arg(path) });
            QCOMPARE(digest(path), before);
            QCOMPARE(inodeOf(path), inode);
            QCOMPARE(tracksToUpdate(library).size(), 1);
            return;
        }
        QCOMPARE(lines, QStringList());
        QVERIFY(tracksToUpdate(library).isEmpty());
        const QMap<QString, QString> written = tagDump(path);
        QCOMPARE(written.value("chunks"), chunks);
        QCOMPARE(written.value("ID3v2"), id3);
        if (id3 != QLatin1String("no"))
            QCOMPARE(written.value("ID3 TITLE"), QStringLiteral("New title"));
        else
            QCOMPARE(written.value("INFO INAM"), QString::fromLatin1("New title\0", 10));
        if (kind == QLatin1String("riff"))
            QCOMPARE(written.value("INFO ICMT"), dumped.value("INFO ICMT"));
        if (kind == QLatin1String("info after")) {
            QCOMPARE(written.value("INFO IART"), QString::fromLatin1("Old Band\0\0", 10));
            QCOMPARE(written.value("INFO IPRD"), QString::fromLatin1("Old Album\0", 10));
        }
        // The RIFF chunk holds all but what followed it, not one byte more,
        // and no old title.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const qsizetype riffEnd = 8 + qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 4));
        QCOMPARE(bytes.size(), riffEnd + after.size());
        QCOMPARE(bytes.mid(riffEnd), after);
        QVERIFY(!bytes.left(riffEnd).contains("Old title"));
        QCOMPARE(titleOf(path), QStringLiteral("New title"));
        QCOMPARE(ffprobeTag(path, QStringLiteral("title")), QStringLiteral("New title"));
    }

    // A recorder that stopped before it wrote its sizes leaves a RIFF size
    // of 36 and a data size of 0, the samples after them. Players play it to
    // its end; the scan left it out without a word (the tag library gives
    // such a file no length, rate or sample size).
    void aWavWhoseHeaderWasNeverFinishedIsListed()
    {
        const QString libraryFolder = m_music.path() + QStringLiteral("/Unfinished");
        const QString path = libraryFolder + QStringLiteral("/Field Notes/01 Take.wav");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // 16-bit mono at 8000 Hz, no INFO list: the data chunk's header at 36.
        QVERIFY(!runAudioTool(QStringLiteral("ffmpeg"),
            { "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=8000:duration=2.5", "-fflags", "+bitexact", "-flags:a",
                "+bitexact", "-c:a", "pcm_s16le", "-y", path })
                     .isNull());
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const QByteArray bytes = file.readAll();
            QCOMPARE(bytes.indexOf("data"), 36);
            QVERIFY(file.seek(4) && file.write(QByteArray("\x24\0\0\0", 4)) == 4);
            QVERIFY(file.seek(40) && file.write(QByteArray(4, '\0')) == 4);
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        const ZelTrack track = trackNamed(library.id, QStringLiteral("01 Take.wav"));
        QVERIFY(track.id > 0);
        QCOMPARE(track.Duration, 2u);
        QCOMPARE(track.SampleRate, 8000u);
        QCOMPARE(track.BitsPerSample, 16u);
    }

    // A WAV file's track number is one field wherever the file keeps it:
    // ffmpeg writes it as "IPRT" (which the tag library and ffprobe read),
    // our own items are "TRCK" and "ITRK", and an ID3 chunk has its own. A
    // number cleared in the tag editor stayed in "IPRT" (the save said it
    // saved, or said "not written" at every save, and the number came back
    // at the next scan); one set anew left "IPRT" with the old number.
    void aTrackNumberIsOneFieldWhereverAWavKeepsIt_data()
    {
        QTest::addColumn<QString>("track"); // as ffmpeg writes it
        QTest::addColumn<bool>("id3Chunk"); // an ID3 chunk appended with the same number
        QTest::addColumn<int>("number"); // the number set; 0 clears it
        QTest::addColumn<bool>("withTitle"); // a title edited in the same save
        QTest::addColumn<QString>("expected"); // every track item's text after; empty: none
        QTest::newRow("cleared, made by ffmpeg") << "3/12" << false << 0 << false << QString();
        QTest::newRow("cleared with a title, made by ffmpeg") << "3/12" << false << 0 << true << QString();
        QTest::newRow("set anew, made by ffmpeg") << "1/4" << false << 6 << false << "6/4";
        QTest::newRow("set anew, made by ffmpeg, with an ID3 chunk") << "5/9" << true << 7 << false << "7/9";
        QTest::newRow("cleared, made by ffmpeg, with an ID3 chunk")
            << "5/9" << true << 0 << false << QString();
    }

    void aTrackNumberIsOneFieldWhereverAWavKeepsIt()
    {
        QFETCH(QString, track);
        QFETCH(bool, id3Chunk);
        QFETCH(int, number);
        QFETCH(bool, withTitle);
        QFETCH(QString, expected);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Track %1").arg(QTest::currentDataTag());
        const QString path = libraryFolder + QStringLiteral("/Shore/01 Sea.wav");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(
            makeWavTaggedByFfmpeg(path, { { "title", "Sea" }, { "album", "Shore" }, { "track", track } }));
        if (id3Chunk) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            const QByteArray chunk
                = riffChunk("id3 ", id3v23Tag({ { "TIT2", "Sea" }, { "TRCK", track.toLatin1() } }));
            QCOMPARE(file.write(chunk), chunk.size());
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        ZelFullTrackInfo record = fullTrack(trackNamed(library.id, QStringLiteral("01 Sea.wav")));
        QCOMPARE(int(record.track.TrackNumber), ZelTag::numberPart(track, 0));
        record.track.TrackNumber = quint32(number);
        if (withTitle)
            record.track.Title = QStringLiteral("Sea (Live)");
        Reply reply;
        QVERIFY(
            m_client.request(ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record }), &reply, 30000));
        saveLibrary(library);
        if (QTest::currentTestFailed())
            return;

        // Each item's text up to its zero byte; none when the item is gone.
        const QMap<QString, QString> dump = tagDump(path);
        for (const char *id : { "INFO TRCK", "INFO ITRK", "INFO IPRT" }) {
            const QString key = QString::fromLatin1(id);
            QVERIFY2(dump.contains(key) == !expected.isEmpty(), id);
            QCOMPARE(dump.value(key).section(QChar(0), 0, 0), expected);
        }
        QCOMPARE(dump.value("ID3 TRACKNUMBER"), id3Chunk ? expected : QString());
        const QByteArray name = QFile::encodeName(path);
        TagLib::RIFF::WAV::File wav(name.constData());
        QCOMPARE(int(wav.InfoTag()->track()), number);
        QCOMPARE(int(wav.ID3v2Tag()->track()), id3Chunk ? number : 0);
        QCOMPARE(ffprobeTag(path, QStringLiteral("track")), expected);
        checkAFreshScanGivesTheLibrary(library);
    }

    // Files the save's writers mistook or believed: a WAV file named ".mp3"
    // whose samples hold "fLaC" got an ID3v2 tag in front of "RIFF" (read by
    // the MPEG reader, which its name gives and no other reader took from
    // it), and a damaged M4A file of 1.5 KB whose "free" atom claims 1.3 GB
    // was padded to that size, the program holding 2.6 GB meanwhile. The WAV
    // file is saved as one, read back by a RIFF walk and ffprobe; the M4A
    // file is kept as it was, named and due, and the program's memory stays
    // small.
    void aFileItsWriterWouldMistakeIsSavedSafely_data()
    {
        QTest::addColumn<QString>("name");
        // Empty: written.
        QTest::addColumn<QString>("line");
        QTest::newRow("a WAV named .mp3 holding fLaC") << "01 Cove.mp3" << QString();
        QTest::newRow("a damaged .m4a whose save would grow it")
            << "01 Cove.m4a"
            << "Track was not written, its sizes run past its end (a damaged file): %1";
    }

    void aFileItsWriterWouldMistakeIsSavedSafely()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Mistaken %1").arg(QTest::currentDataTag());
        const QString folder = libraryFolder + QStringLiteral("/Sea Caves");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray samples = samplesWithFlacMark(8000, 300);
        if (name.endsWith(QLatin1String(".mp3")))
            QVERIFY(writeBytes(path, wavFileBytes(samples)));
        else
            QVERIFY(writeM4aWithFreeAtomPastItsEnd(path));
        const QByteArray before = digest(path);
        const quint64 inode = inodeOf(path);

        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        ZelFullTrackInfo record = fullTrack(trackNamed(library.id, name));
        QVERIFY(record.track.id > 0);
        record.track.Title = QStringLiteral("New title");
        Reply reply;
        QVERIFY(
            m_client.request(ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record }), &reply, 30000));
        QCOMPARE(tracksToUpdate(library).size(), 1);

        m_progress.clear();
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const QStringList lines = updaterReport(waitForUpdaterReport()).second;
        QCOMPARE(hiddenFiles(libraryFolder), QStringList());
        const qint64 peak = statusBytes("VmHWM", m_server.serverPid());
        QVERIFY2(peak > 0 && peak < qint64(512) << 20,
            qPrintable(QStringLiteral("the program's peak: %1 MB").arg(peak >> 20)));
        if (!line.isEmpty()) {
            QCOMPARE(lines, QStringList { line.arg(path) });
            QCOMPARE(digest(path), before);
            QCOMPARE(inodeOf(path), inode);
            QCOMPARE(tracksToUpdate(library).size(), 1);
            return;
        }
        QCOMPARE(lines, QStringList());
        QVERIFY(tracksToUpdate(library).isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString fault = wavFault(file.readAll(), samples);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(ffprobeFormat(path), QStringLiteral("wav"));
        QCOMPARE(ffprobeTag(path, QStringLiteral("title")), QStringLiteral("New title"));
        QCOMPARE(titleOf(path), QStringLiteral("New title"));
    }
};

QTEST_GUILESS_MAIN(TestLibrarySaveProgram)
#include "tst_librarysaveprogram.moc"
