#include "audiofiles.h"
#include "edgefiles.h"
#include "filesizelimit.h"
#include "filetreefixture.h"
#include "imagebytes.h"
#include "processmemory.h"
#include "readonlydatabase.h"
#include "serverprogram.h"
#include "tagdump.h"
#include "taggedaudiofile.h"
#include "taskrequests.h"
#include "wavfixture.h"
#include "zeleditedlistitem.h"
#include "zelfulltrackinfo.h"
#include "zellibrary.h"
#include "zelplaylist.h"
#include "zelscannedtags.h"
#include "zeltasktype.h"
#include "zeltrack.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::ProgressListener;
using LinkTest::Reply;
using LinkTest::TaskClient;

namespace {

const QString embedding = QStringLiteral("Embedding tags and images in the tracks");

// The program may not write files larger than this; the one larger music
// file of the fixture therefore cannot be rewritten, as on a full disk.
constexpr rlim_t programFileLimit = 16 << 20;
// How long a wait on the program's events may take: a loaded machine runs it
// several times slower than an idle one.
constexpr int waitMs = 120000;
constexpr int bigFileFrames = 5 << 20; // 20 MB of 16-bit stereo

// Copies in the batch library: enough that a cancel or a shut-down sent at
// the batch's first progress message finds tracks still waiting.
constexpr int batchTracks = 40;
constexpr int batchFileFrames = 750000; // 3 MB each

// The folder watcher ignores every change in its first five minutes and
// reports a change a quarter of a minute after the last one. The program's
// wall clock is moved on instead of waiting: this library adds an offset,
// read from a file at every look at the clock, to the wall clock only.
const QString fakeTimeLibrary = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1");

quint64 inodeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

QString titleOf(const QString &path)
{
    ZelTag tag;
    return tag.open(path) ? tag.title() : QString();
}

// Files whose names start with a dot: the write-back's copies in progress.
QStringList hiddenFiles(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
            names.append(path);
    }
    return names;
}

QString pathOf(const ZelTrack &track)
{
    return track.FilePath + QLatin1Char('/') + track.FileName;
}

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

// The library flow as a frontend meets it: the real server program, asked
// over its link, scans generated music folders, rescans and removes them,
// and writes edited tags back into the files.
class TestLibraryProgram : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    TaskClient m_client;
    ProgressListener m_progress;
    QTemporaryDir m_music;
    bool m_clockMovable = false;
    int m_clockOffset = 0;

    QString clockFile() const { return m_music.path() + QStringLiteral("/clock.rc"); }
    bool moveClock(int seconds)
    {
        m_clockOffset += seconds;
        QFile file(clockFile());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(QByteArray("+") + QByteArray::number(m_clockOffset) + "\n") > 0;
    }

    QString root() const { return m_music.path() + QStringLiteral("/Music"); }
    QString inner() const { return root() + QStringLiteral("/Inner"); }
    QString bigFile() const { return root() + QStringLiteral("/Big/Big.wav"); }
    QString batchRoot() const { return m_music.path() + QStringLiteral("/Batch"); }
    QString comeback() const { return m_music.path() + QStringLiteral("/Comeback"); }
    QString comebackAway() const { return m_music.path() + QStringLiteral("/Comeback moved"); }
    QString batchFile(int number) const
    {
        return batchRoot() + QStringLiteral("/Album C/%1 Batch.wav").arg(number, 2, 10, QLatin1Char('0'));
    }

    QList<ZelLibrary> libraries()
    {
        Reply reply;
        if (!m_client.request(ttGetLibraries, QByteArray(), &reply))
            return {};
        PayloadReader reader(reply.payload);
        return reader.read<QList<ZelLibrary>>();
    }

    ZelLibrary libraryAt(const QString &path)
    {
        for (const ZelLibrary &library : libraries()) {
            if (library.Path == path)
                return library;
        }
        return ZelLibrary();
    }

    // The tracks of the full dump (its first list).
    QList<ZelTrack> tracks(qint64 idLibrary)
    {
        Reply reply;
        if (!m_client.request(ttGetFullTrackInfos, QByteArray(), &reply, 30000))
            return {};
        PayloadReader reader(reply.payload);
        QList<ZelTrack> kept;
        for (const ZelTrack &track : reader.read<QList<ZelTrack>>()) {
            if (track.idLibrary == idLibrary)
                kept.append(track);
        }
        return kept;
    }

    QStringList fileNames(qint64 idLibrary)
    {
        QStringList names;
        for (const ZelTrack &track : tracks(idLibrary))
            names.append(track.FileName);
        names.sort();
        return names;
    }

    QList<ZelTrack> tracksToUpdate(const ZelLibrary &library)
    {
        Reply reply;
        if (!m_client.request(ttGetTracksForUpdate, payloadOf(library), &reply))
            return {};
        PayloadReader reader(reply.payload);
        return reader.read<QList<ZelTrack>>();
    }

    // Stores new titles for the tracks (the file name gives the number), as
    // the tag editor does; the tracks are then due for the write-back.
    bool editTitles(const QList<ZelTrack> &edited, const QString &prefix)
    {
        QList<ZelFullTrackInfo> records;
        for (const ZelTrack &track : edited) {
            Reply reply;
            if (!m_client.request(ttGetTrack, payloadOf(track), &reply))
                return false;
            ZelFullTrackInfo record = PayloadReader(reply.payload).read<ZelFullTrackInfo>();
            record.track.Title
                = prefix + QLatin1Char(' ') + record.track.FileName.section(QLatin1Char(' '), 0, 0);
            records.append(record);
        }
        Reply reply;
        return m_client.request(ttUpdateTracks, payloadOf(records), &reply, 30000);
    }

    ZelFullTrackInfo fullTrack(const ZelTrack &track)
    {
        Reply reply;
        if (!m_client.request(ttGetTrack, payloadOf(track), &reply))
            return ZelFullTrackInfo();
        return PayloadReader(reply.payload).read<ZelFullTrackInfo>();
    }

    ZelTrack trackNamed(qint64 idLibrary, const QString &fileName)
    {
        for (const ZelTrack &track : tracks(idLibrary)) {
            if (track.FileName == fileName)
                return track;
        }
        return ZelTrack();
    }

    QList<ZelEditedListItem> listToEdit(const QString &kind)
    {
        Reply reply;
        if (!m_client.request(ttGetListToEdit, payloadOf(kind), &reply))
            return {};
        return PayloadReader(reply.payload).read<QList<ZelEditedListItem>>();
    }

    // Applies the list as the list editor sends it: every entry, the changed
    // ones among the others.
    bool applyList(const QString &kind, const QList<ZelEditedListItem> &items)
    {
        Reply reply;
        return m_client.request(ttApplyEditedList, payloadOf(kind, items), &reply, 60000);
    }

    // File > Save Changes: the write-back of the library's tracks due, to
    // its report (none when no track is due), which holds the lines given.
    void saveLibrary(const ZelLibrary &library, const QStringList &lines = QStringList())
    {
        if (tracksToUpdate(library).isEmpty())
            return;
        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        QCOMPARE(updaterReport(waitForUpdaterReport()), qMakePair(QStringLiteral("TrackUpdater"), lines));
        QVERIFY(tracksToUpdate(library).isEmpty());
    }

    // The library a scan of the saved files afresh would make is the one the
    // program shows: names, album, year, track number and genre of every
    // track. A track the program files under no genre is one a scan files
    // under "Unknown".
    void checkAFreshScanGivesTheLibrary(const ZelLibrary &library)
    {
        for (const ZelTrack &track : tracks(library.id)) {
            const ZelFullTrackInfo shown = fullTrack(track);
            ZelTag tag;
            QVERIFY(tag.open(pathOf(track)));
            const ZelScannedTags scanned(tag, track.FilePath, track.FileName);
            // The link row's empty artist slots name no artist.
            QStringList artists;
            for (const ZelArtist &artist : shown.artists) {
                if (!artist.Name.isEmpty())
                    artists.append(artist.Name);
            }
            QStringList genres;
            for (const ZelGenre &genre : shown.genres)
                genres.append(genre.Name);
            if (genres.isEmpty())
                genres.append(ZelScannedTags::unknown);
            const QString name = track.FileName + QStringLiteral(": ");
            QCOMPARE(name + scanned.title, name + shown.track.Title);
            QCOMPARE(name + scanned.artists.join(','), name + artists.join(','));
            // A compilation has no album artist in the library.
            if (!shown.album.Compilation)
                QCOMPARE(name + scanned.albumArtist, name + shown.albumArtist.Name);
            QCOMPARE(name + scanned.album, name + shown.album.Name);
            QCOMPARE(name + QString::number(qMax(tag.year(), 0)), name + QString::number(shown.album.Year));
            QCOMPARE(name + QString::number(qMax(tag.track(), 0)),
                name + QString::number(shown.track.TrackNumber));
            QCOMPARE(name + scanned.genrePath().join('/'), name + genres.join('/'));
        }
    }

    // Asks for a scan of the folder. A scan request while another job runs is
    // ignored by the server, so it is asked again until it is taken.
    bool searchPath(const QString &path)
    {
        const QString taken = QStringLiteral("Add media path: ") + path;
        const int before = m_server.log().count(taken);
        return QTest::qWaitFor(
            [&] {
                const int handled = m_server.log().count(QStringLiteral("ttSearchPath."));
                m_client.send(ttSearchPath, payloadOf(path));
                (void)QTest::qWaitFor(
                    [&] { return m_server.log().count(QStringLiteral("ttSearchPath.")) > handled; }, 10000);
                return m_server.log().count(taken) > before;
            },
            waitMs);
    }

    // A scan's closing report: its kind and the libraries it touched.
    static QPair<QString, QSet<qint64>> scanReport(const sProgressState &state)
    {
        PayloadReader reader(state.data);
        const QString kind = reader.read<QString>();
        return { kind, reader.read<QSet<qint64>>() };
    }

    static QPair<QString, QStringList> updaterReport(const sProgressState &state)
    {
        PayloadReader reader(state.data);
        const QString tag = reader.read<QString>();
        return { tag, reader.read<QStringList>() };
    }

    sProgressState waitForScanReport()
    {
        return m_progress.waitFor(
            [](const sProgressState &s) { return s.state == 4 && !s.data.isEmpty(); }, 60000);
    }

    sProgressState waitForUpdaterReport()
    {
        return m_progress.waitFor(
            [](const sProgressState &s) {
                return s.state == 4 && s.data.startsWith(payloadOf(QStringLiteral("TrackUpdater")));
            },
            60000);
    }

    // Edits every track of the batch library, starts writing them back and,
    // at the write-back's first progress message, sends the request.
    void interruptBatch(const ZelLibrary &batch, const QString &prefix, int request)
    {
        const QList<ZelTrack> all = tracks(batch.id);
        QCOMPARE(all.size(), batchTracks);
        QVERIFY(editTitles(all, prefix));
        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(batch), &reply));
        QCOMPARE(m_progress.waitForState(5).state, 5);
        m_client.send(request, QByteArray());
    }

    // Every file of the batch is whole: either written, with the prefix's
    // title and no longer due, or as it was (no title, or one of an earlier
    // prefix) and still due. Some, not all, were written.
    void checkBatch(const QString &prefix, const QStringList &earlier, const QSet<QString> &due)
    {
        int written = 0;
        for (int number = 1; number <= batchTracks; ++number) {
            const QString path = batchFile(number);
            const QString title = titleOf(path);
            const bool rewritten = title.startsWith(prefix);
            const bool old = title.isEmpty()
                || std::any_of(
                    earlier.begin(), earlier.end(), [&](const QString &e) { return title.startsWith(e); });
            QVERIFY2(rewritten || old, qPrintable(path + QStringLiteral(": ") + title));
            QVERIFY2(rewritten != due.contains(path), qPrintable(path));
            written += rewritten ? 1 : 0;
        }
        qInfo("%d of %d tracks written before the request", written, batchTracks);
        QVERIFY2(written >= 1 && written < batchTracks, qPrintable(QString::number(written)));
        QCOMPARE(hiddenFiles(batchRoot()), QStringList());
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        QVERIFY(m_music.isValid());
        const auto tagged = [](const QString &title, const QString &album, int number) {
            return [=](ZelTag &tag) {
                tag.setTitle(title);
                tag.setArtist(QStringLiteral("Artist ") + album);
                tag.setAlbum(album);
                tag.setTrack(number);
            };
        };
        const QString albumA = root() + QStringLiteral("/Album A/");
        QVERIFY(!makeTaggedAudioFile(albumA + "01 First.mp3", tagged("First", "Album A", 1)).isEmpty());
        QVERIFY(!makeTaggedAudioFile(albumA + "02 Second.flac", tagged("Second", "Album A", 2)).isEmpty());
        QVERIFY(!makeTaggedAudioFile(albumA + "03 Third.m4a", tagged("Third", "Album A", 3)).isEmpty());
        QVERIFY(
            !makeTaggedAudioFile(inner() + "/Album B/01 Deep.mp3", tagged("Deep", "Album B", 1)).isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(bigFile()).path()));
        QVERIFY(writeWavFile(bigFile(), bigFileFrames));
        QVERIFY(QDir().mkpath(QFileInfo(batchFile(1)).path()));
        for (int number = 1; number <= batchTracks; ++number)
            QVERIFY(writeWavFile(batchFile(number), batchFileFrames));

        m_clockMovable = QFileInfo::exists(fakeTimeLibrary);
        if (m_clockMovable) {
            QVERIFY(moveClock(0));
            m_server.setEnvironment(QStringLiteral("LD_PRELOAD"), fakeTimeLibrary);
            m_server.setEnvironment(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), clockFile());
            m_server.setEnvironment(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
            m_server.setEnvironment(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
            m_server.setEnvironment(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        }
        {
            // Inherited by the program: its writes past the limit fail
            // instead of ending it.
            FileSizeLimit limit(programFileLimit);
            QVERIFY(limit.isActive());
            QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        }
        QVERIFY(m_server.waitUntilUp());
        QVERIFY(m_client.connect());
        QVERIFY(m_progress.listen());
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().contains(QStringLiteral("Add listener for thread")), waitMs);
    }

    void cleanupTestCase() { m_server.stop(10000); }

    // The folder becomes a library; the listener follows the scan to its
    // closing report, and the tracks come back in the full dump.
    void scanningAFolderMakesALibrary()
    {
        m_progress.clear();
        QVERIFY(searchPath(root()));
        const sProgressState report = waitForScanReport();
        QCOMPARE(report.state, 4);
        const ZelLibrary library = libraryAt(root());
        QVERIFY(library.id > 0);
        QCOMPARE(library.Name, QStringLiteral("Music"));
        QCOMPARE(
            scanReport(report), qMakePair(QStringLiteral("RefreshLibrary(es)"), QSet<qint64> { library.id }));

        QList<int> states;
        bool percentages = false;
        for (const sProgressState &state : m_progress.states()) {
            if (states.isEmpty() || states.constLast() != state.state)
                states.append(state.state);
            if (state.state == 5)
                percentages
                    = percentages || (state.progress > 0 && state.text.contains(QStringLiteral(" of 5)")));
        }
        QVERIFY2(states.indexOf(3) >= 0 && states.indexOf(3) < states.indexOf(5)
                && states.indexOf(5) < states.lastIndexOf(4),
            qPrintable(QDebug::toString(states)));
        QVERIFY(percentages);

        const QList<ZelTrack> stored = tracks(library.id);
        QMap<QString, QString> titles;
        for (const ZelTrack &track : stored)
            titles.insert(track.FileName, track.Title);
        const QMap<QString, QString> expected { { "01 First.mp3", "First" }, { "02 Second.flac", "Second" },
            { "03 Third.m4a", "Third" }, { "01 Deep.mp3", "Deep" }, { "Big.wav", "Big" } };
        QCOMPARE(titles, expected);

        // The library inside it gets a library of its own.
        m_progress.clear();
        QVERIFY(searchPath(inner()));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary nested = libraryAt(inner());
        QVERIFY(nested.id > library.id);
        QCOMPARE(fileNames(nested.id), QStringList { "01 Deep.mp3" });
        // Both folders are watched once their scans are done.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(root())), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.watchedInodes().contains(inodeOf(inner() + QStringLiteral("/Album B"))), waitMs);
    }

    void aPathThatIsNoNewFolderAddsNoLibrary_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("trailing slash") << root() + QStringLiteral("/");
        QTest::newRow("doubled slash") << m_music.path() + QStringLiteral("//Music");
        QTest::newRow("dot segment") << root() + QStringLiteral("/./Inner/.");
        QTest::newRow("parent segment") << inner() + QStringLiteral("/Album B/..");
        QTest::newRow("no such folder") << m_music.path() + QStringLiteral("/Nowhere");
        QTest::newRow("a music file") << root() + QStringLiteral("/Album A/01 First.mp3");
        QTest::newRow("relative") << QStringLiteral("Music");
    }

    // A folder that already is a library, written another way, and a path
    // that names no folder: the libraries stay as they were.
    void aPathThatIsNoNewFolderAddsNoLibrary()
    {
        QFETCH(QString, path);
        for (const QString &folder : { root(), inner() }) {
            if (libraryAt(folder).id < 0) {
                m_progress.clear();
                QVERIFY(searchPath(folder));
                QCOMPARE(waitForScanReport().state, 4);
            }
        }
        const auto listed = [this] {
            QStringList rows;
            for (const ZelLibrary &library : libraries())
                rows.append(QStringLiteral("%1 %2").arg(library.id).arg(library.Path));
            return rows;
        };
        const QStringList before = listed();
        const qsizetype tracksBefore = tracks(libraryAt(root()).id).size();

        QVERIFY(searchPath(path));
        // The scan asked for next ends after anything the path started.
        m_progress.clear();
        QVERIFY(searchPath(root()));
        QCOMPARE(waitForScanReport().state, 4);
        QCOMPARE(listed(), before);
        QCOMPARE(tracks(libraryAt(root()).id).size(), tracksBefore);
    }

    void rescanPicksUpAddedAndRemovedFiles()
    {
        const ZelLibrary library = libraryAt(root());
        QVERIFY(QFile::remove(root() + QStringLiteral("/Album A/03 Third.m4a")));
        QVERIFY(!makeTaggedAudioFile(root() + QStringLiteral("/Album A/04 Fourth.ogg"), [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Fourth"));
        }).isEmpty());
        m_progress.clear();
        m_client.send(ttRescanLibrary, payloadOf(library));
        QCOMPARE(waitForScanReport().state, 4);
        QCOMPARE(fileNames(library.id),
            (QStringList { "01 Deep.mp3", "01 First.mp3", "02 Second.flac", "04 Fourth.ogg", "Big.wav" }));
    }

    // Edited tags go into the files: the write-back's progress, its report
    // without problems, the titles read back from the files, no track left
    // due.
    void editedTagsAreWrittenIntoTheFiles()
    {
        const ZelLibrary library = libraryAt(root());
        QList<ZelTrack> edited;
        for (const ZelTrack &track : tracks(library.id)) {
            if (track.FilePath.endsWith(QStringLiteral("/Album A")))
                edited.append(track);
        }
        QCOMPARE(edited.size(), 3);
        QVERIFY(editTitles(edited, QStringLiteral("Edited")));
        QCOMPARE(tracksToUpdate(library).size(), 3);

        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(report.state, 4);
        QCOMPARE(updaterReport(report), qMakePair(QStringLiteral("TrackUpdater"), QStringList()));
        QList<sProgressState> written;
        for (const sProgressState &state : m_progress.states()) {
            if (state.state == 3 || state.state == 5)
                written.append(state);
        }
        QCOMPARE(written.size(), 4);
        QCOMPARE(written.at(0).text, embedding);
        for (int done = 1; done <= 3; ++done) {
            QCOMPARE(written.at(done).state, 5);
            QCOMPARE(written.at(done).progress, done * 100 / 3);
            QCOMPARE(written.at(done).text, QStringLiteral("%1: (%2 of 3)").arg(embedding).arg(done));
        }

        QCOMPARE(titleOf(root() + QStringLiteral("/Album A/01 First.mp3")), QStringLiteral("Edited 01"));
        QCOMPARE(titleOf(root() + QStringLiteral("/Album A/02 Second.flac")), QStringLiteral("Edited 02"));
        QCOMPARE(titleOf(root() + QStringLiteral("/Album A/04 Fourth.ogg")), QStringLiteral("Edited 04"));
        QVERIFY(tracksToUpdate(library).isEmpty());
        QCOMPARE(hiddenFiles(root()), QStringList());
    }

    // The program may not write a file as large as this one (as on a full
    // disk): the original stays byte for byte, the track stays due, and the
    // report names it with the system's word for the failure, not as write
    // protected.
    void aFailedWriteKeepsTheFileAndTheFlag()
    {
        const ZelLibrary library = libraryAt(root());
        QList<ZelTrack> big;
        for (const ZelTrack &track : tracks(library.id)) {
            if (track.FileName == QStringLiteral("Big.wav"))
                big.append(track);
        }
        QCOMPARE(big.size(), 1);
        const QByteArray before = digest(bigFile());
        QVERIFY(!before.isEmpty());
        QVERIFY(editTitles(big, QStringLiteral("Never")));

        m_progress.clear();
        Reply reply;
        QVERIFY(m_client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(report.state, 4);
        QCOMPARE(updaterReport(report),
            qMakePair(QStringLiteral("TrackUpdater"),
                QStringList { QStringLiteral("Track could not be written (%1): %2")
                                  .arg(QString::fromLocal8Bit(std::strerror(EFBIG)), bigFile()) }));
        QCOMPARE(digest(bigFile()), before);
        const QList<ZelTrack> due = tracksToUpdate(library);
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.first().id, big.first().id);
        QCOMPARE(hiddenFiles(root()), QStringList());
    }

    // Removing the outer library unwatches its folder by prefix; the library
    // inside it is watched again, and the category tree is rebuilt once.
    void removingALibraryKeepsTheOneInsideWatched()
    {
        const ZelLibrary library = libraryAt(root());
        const ZelLibrary nested = libraryAt(inner());
        QVERIFY(library.id > 0 && nested.id > 0);
        const QString rebuilt = QStringLiteral("Finished building of UPnP tree");
        const QString last = QStringLiteral("It was last deletion task.");
        const int rebuildsBefore = m_server.log().count(rebuilt);
        const int lastBefore = m_server.log().count(last);

        m_progress.clear();
        m_client.send(ttRemoveLibrary, payloadOf(library));
        const sProgressState done = m_progress.waitForState(4);
        QCOMPARE(done.state, 4);
        QVERIFY(done.data.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_server.log().count(rebuilt), rebuildsBefore + 1, waitMs);
        QCOMPARE(m_server.log().count(last), lastBefore + 1);

        QCOMPARE(libraries().size(), 1);
        QCOMPARE(libraries().first().id, nested.id);
        QVERIFY(tracks(library.id).isEmpty());
        QCOMPARE(fileNames(nested.id), QStringList { "01 Deep.mp3" });
        // The outer folders go; the inner ones are watched again.
        QTRY_VERIFY_WITH_TIMEOUT(
            !m_server.watchedInodes().contains(inodeOf(root() + QStringLiteral("/Album A"))), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(inner())), waitMs);
        QVERIFY(m_server.watchedInodes().contains(inodeOf(inner() + QStringLiteral("/Album B"))));
        QVERIFY(!m_server.watchedInodes().contains(inodeOf(root())));
        QCOMPARE(m_server.log().count(rebuilt), rebuildsBefore + 1);
    }

    // A cancel during a batch finishes the track in hand: every track is
    // either written with its flag cleared or untouched and still due.
    void cancelFinishesTheTrackInHand()
    {
        QVERIFY(searchPath(batchRoot()));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary batch = libraryAt(batchRoot());
        QVERIFY(batch.id > 0);
        interruptBatch(batch, QStringLiteral("Cancelled"), ttCancelCurrentProcess);
        if (QTest::currentTestFailed())
            return;
        const sProgressState report = waitForUpdaterReport();
        QCOMPARE(report.state, 4);
        QCOMPARE(updaterReport(report), qMakePair(QStringLiteral("TrackUpdater"), QStringList()));
        QVERIFY(m_server.log().contains(QStringLiteral("ZelTracksUpdater::cancelProcess")));

        QSet<QString> due;
        for (const ZelTrack &track : tracksToUpdate(batch))
            due.insert(pathOf(track));
        checkBatch(QStringLiteral("Cancelled"), {}, due);
    }

    // A file added to the library inside the removed one is seen by the
    // folder watcher and scanned in, once the watcher's first five minutes
    // are over and the folder has been quiet for a while.
    void aFileAddedToTheInnerLibraryIsPickedUp()
    {
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        const ZelLibrary nested = libraryAt(inner());
        const QString folder = inner() + QStringLiteral("/Album B");
        QVERIFY(m_server.watchedInodes().contains(inodeOf(folder)));
        QVERIFY(!makeTaggedAudioFile(folder + QStringLiteral("/02 Deeper.mp3"), [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Deeper"));
        }).isEmpty());
        // Past the first five minutes after the program's start: a further
        // change is taken.
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + folder;
        int nudges = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!moveClock(301))
                    return false;
                QFile nudge(folder + QStringLiteral("/nudge%1.txt").arg(++nudges));
                if (!nudge.open(QIODevice::WriteOnly))
                    return false;
                nudge.close();
                return QTest::qWaitFor([&] { return m_server.log().contains(noticed); }, 5000);
            },
            waitMs));
        // Quiet for long enough: the next round of the watcher reports it.
        m_progress.clear();
        QVERIFY(moveClock(20));
        const sProgressState report = waitForScanReport();
        QCOMPARE(report.state, 4);
        QVERIFY(m_server.log().contains(
            QStringLiteral("About to rescan 1 location(s) by ZelNativeMediaWatcher.")));
        QMap<QString, QString> titles;
        for (const ZelTrack &track : tracks(nested.id))
            titles.insert(track.FileName, track.Title);
        QCOMPARE(
            titles, (QMap<QString, QString> { { "01 Deep.mp3", "Deep" }, { "02 Deeper.mp3", "Deeper" } }));
    }

    // A library's folder that is gone, by a rename while the program runs
    // or found missing at a rescan (as an unmounted drive is), hides the
    // library with its tracks kept; added again once the folder is back, the
    // library returns with its tracks, an edited title and a playlist. The
    // folder watcher sees the rename without waiting for its first five
    // minutes, which an earlier test has passed.
    void aLibraryWhoseFolderIsGoneIsHiddenAndComesBack_data()
    {
        QTest::addColumn<bool>("rescan");
        QTest::newRow("moved while watched") << false;
        QTest::newRow("missing at a rescan") << true;
    }

    void aLibraryWhoseFolderIsGoneIsHiddenAndComesBack()
    {
        QFETCH(bool, rescan);
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        const QString album = comeback() + QStringLiteral("/Album R/");
        if (!QFileInfo::exists(comeback())) {
            QVERIFY(!makeTaggedAudioFile(album + "01 Rise.mp3", [](ZelTag &tag) {
                tag.setTitle(QStringLiteral("Rise"));
            }).isEmpty());
            QVERIFY(!makeTaggedAudioFile(album + "02 Return.flac", [](ZelTag &tag) {
                tag.setTitle(QStringLiteral("Return"));
            }).isEmpty());
            m_progress.clear();
            QVERIFY(searchPath(comeback()));
            QCOMPARE(waitForScanReport().state, 4);
        }
        const ZelLibrary library = libraryAt(comeback());
        QVERIFY(library.id > 0);
        QList<ZelTrack> stored = tracks(library.id);
        QCOMPARE(stored.size(), 2);
        std::sort(stored.begin(), stored.end(),
            [](const ZelTrack &a, const ZelTrack &b) { return a.FileName < b.FileName; });
        // An edit the files do not have, and a playlist of both tracks.
        QVERIFY(editTitles({ stored.first() }, QStringLiteral("Edited")));
        const QString edited = QStringLiteral("Edited 01");
        ZelPlaylist playlist(-1, rescan ? QStringLiteral("Rescanned") : QStringLiteral("Moved"));
        for (const ZelTrack &track : stored)
            playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track.id));
        Reply saved;
        QVERIFY(m_client.request(ttUpdatePlaylist, payloadOf(playlist), &saved));
        qint64 playlistId = -1;
        for (const ZelPlaylist &list : PayloadReader(saved.payload).read<QList<ZelPlaylist>>()) {
            if (list.Name == playlist.Name)
                playlistId = list.id;
        }
        QVERIFY(playlistId > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(comeback())), waitMs);

        const auto state = [&] {
            ReadOnlyDatabase db(m_server.databaseFile());
            QStringList rows;
            rows.append(
                QStringLiteral("deleted %1")
                    .arg(db.value(QStringLiteral("select Deleted from Library where id = %1").arg(library.id))
                             .toInt()));
            for (const QVariant &title :
                db.column(QStringLiteral("select Title from Track where idLibrary = %1 order by FileName")
                              .arg(library.id)))
                rows.append(title.toString());
            for (const QVariant &entry :
                db.column(QStringLiteral("select idEntry from PlaylistEntry where idPlaylist = %1 order by "
                                         "OrderKey")
                              .arg(playlistId)))
                rows.append(QStringLiteral("entry %1").arg(entry.toLongLong()));
            return rows;
        };
        const QStringList kept { QStringLiteral("entry %1").arg(stored.at(0).id),
            QStringLiteral("entry %1").arg(stored.at(1).id) };
        const QStringList shown
            = QStringList { QStringLiteral("deleted 0"), edited, QStringLiteral("Return") } + kept;
        const QStringList hidden
            = QStringList { QStringLiteral("deleted 1"), edited, QStringLiteral("Return") } + kept;
        QCOMPARE(state(), shown);

        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + comeback();
        const int notices = int(m_server.log().count(noticed));
        m_progress.clear();
        QVERIFY(QDir().rename(comeback(), comebackAway()));
        if (rescan) {
            m_client.send(ttRescanLibrary, payloadOf(library));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(noticed) > notices, waitMs);
            QVERIFY(moveClock(20));
        }
        QCOMPARE(waitForScanReport().state, 4);
        QTRY_COMPARE_WITH_TIMEOUT(state(), hidden, waitMs);
        QCOMPARE(libraryAt(comeback()).id, -1);

        QVERIFY(QDir().rename(comebackAway(), comeback()));
        m_progress.clear();
        QVERIFY(searchPath(comeback()));
        const sProgressState back = waitForScanReport();
        QCOMPARE(scanReport(back), qMakePair(QStringLiteral("UndeleteLibrary"), QSet<qint64> { library.id }));
        QCOMPARE(state(), shown);
        QCOMPARE(libraryAt(comeback()).id, library.id);
        QCOMPARE(tracks(library.id).size(), 2);
    }

    // Files renamed and moved to another folder of the library, and a
    // folder renamed, while the program runs: once the folder watcher has
    // reported them, the library holds one track per file, each where it now
    // is. The library's own folder changed along with the album folder
    // below it, and the album folder was folded into it: only the library's
    // new and vanished sub-folders and its own files were scanned again, and
    // the album kept a track for each file gone and none for the new name.
    void movesWhileWatchedLeaveOneTrackPerFile()
    {
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        const QString moves = m_music.path() + QStringLiteral("/Moves");
        for (const QString &name :
            { "Album M/01 One.mp3", "Album M/02 Two.mp3", "Album M/03 Three.mp3", "Album N/01 Four.mp3" }) {
            QVERIFY(!makeTaggedAudioFile(moves + QLatin1Char('/') + name, [&](ZelTag &tag) {
                tag.setTitle(QFileInfo(name).baseName());
            }).isEmpty());
        }
        m_progress.clear();
        QVERIFY(searchPath(moves));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(moves);
        QVERIFY(library.id > 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.watchedInodes().contains(inodeOf(moves + QStringLiteral("/Album N"))), waitMs);
        const auto paths = [&] {
            QStringList found;
            for (const ZelTrack &track : tracks(library.id))
                found.append(pathOf(track).mid(moves.size() + 1));
            found.sort();
            return found;
        };
        QCOMPARE(paths(),
            (QStringList {
                "Album M/01 One.mp3", "Album M/02 Two.mp3", "Album M/03 Three.mp3", "Album N/01 Four.mp3" }));

        QVERIFY(QFile::rename(
            moves + QStringLiteral("/Album M/01 One.mp3"), moves + QStringLiteral("/Album M/01 Uno.mp3")));
        QVERIFY(QFile::rename(
            moves + QStringLiteral("/Album M/02 Two.mp3"), moves + QStringLiteral("/Album N/02 Two.mp3")));
        QVERIFY(QDir().rename(moves + QStringLiteral("/Album N"), moves + QStringLiteral("/Album N2")));
        // A notice of the library's own folder once the watcher's first five
        // minutes are over.
        const QString noticed
            = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + moves + QLatin1Char('\n');
        int nudges = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (m_server.log().contains(noticed))
                    return true;
                if (!moveClock(301))
                    return false;
                QFile nudge(moves + QStringLiteral("/nudge%1.txt").arg(++nudges));
                if (!nudge.open(QIODevice::WriteOnly))
                    return false;
                nudge.close();
                return QTest::qWaitFor([&] { return m_server.log().contains(noticed); }, 5000);
            },
            waitMs));
        const QStringList expected { "Album M/01 Uno.mp3", "Album M/03 Three.mp3", "Album N2/01 Four.mp3",
            "Album N2/02 Two.mp3" };
        // The program's clock is moved past each quiet wait in turn until the
        // watcher's reports have been scanned.
        (void)QTest::qWaitFor(
            [&] {
                if (paths() == expected || !moveClock(20))
                    return true;
                return QTest::qWaitFor([&] { return paths() == expected; }, 12000);
            },
            waitMs);
        QCOMPARE(paths(), expected);
    }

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

    void anAlbumShowsItsFrontCover_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP3 with its back cover stored first") << "01 Two Sides.mp3";
        QTest::newRow("FLAC with its back cover stored first") << "01 Two Sides.flac";
    }

    // The album's picture taken from a file's tags is its front cover, in
    // whatever order the file stores its pictures: the server stores that one,
    // which the tag editor and Playing Now show.
    void anAlbumShowsItsFrontCover()
    {
        QFETCH(QString, file);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Covers %1").arg(QTest::currentDataTag());
        const QString path = libraryFolder + QStringLiteral("/Two Sides/") + file;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(makeAudioFile(path));
        const QByteArray name = QFile::encodeName(path);
        const QList<QPair<int, QByteArray>> pictures { { 4, imageBytes(Qt::blue) },
            { 3, imageBytes(Qt::red) } };
        if (file.endsWith(QLatin1String(".mp3"))) {
            TagLib::MPEG::File mp3(name.constData());
            TagLib::ID3v2::Tag *tag = mp3.ID3v2Tag(true);
            tag->setTitle("Two Sides");
            tag->setArtist("Mirror Band");
            tag->setAlbum("Two Sides");
            for (const auto &[type, bytes] : pictures) {
                auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setMimeType("image/png");
                frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
                frame->setPicture(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
                tag->addFrame(frame);
            }
            QVERIFY(mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4));
        } else {
            TagLib::FLAC::File flac(name.constData());
            TagLib::Ogg::XiphComment *comment = flac.xiphComment(true);
            comment->setTitle("Two Sides");
            comment->setArtist("Mirror Band");
            comment->setAlbum("Two Sides");
            for (const auto &[type, bytes] : pictures) {
                auto *picture = new TagLib::FLAC::Picture;
                picture->setMimeType("image/png");
                picture->setType(TagLib::FLAC::Picture::Type(type));
                picture->setData(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
                flac.addPicture(picture);
            }
            QVERIFY(flac.save());
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        const QList<ZelTrack> scanned = tracks(library.id);
        QCOMPARE(scanned.size(), 1);

        Reply reply;
        QVERIFY(m_client.request(ttGetCoverArt, payloadOf(scanned.first().idAlbum), &reply));
        const QImage cover = PayloadReader(reply.payload).read<QImage>();
        QVERIFY(!cover.isNull());
        QCOMPARE(cover.pixelColor(0, 0), QColor(Qt::red));
    }

    void aChangeWhereASaveWroteShowsAfterItsMinute_data()
    {
        QTest::addColumn<bool>("movedIn");
        QTest::addColumn<bool>("writtenAfter");
        QTest::newRow("a file moved in 10 s after the write-back wrote there") << true << false;
        QTest::newRow("a file moved into a folder while the write-back writes there") << true << true;
        QTest::newRow("only the write-back's own writes") << false << true;
    }

    // A file moved into a folder where Save Changes writes shows up once the
    // minute the write-back keeps the watcher away from its own writes is
    // over, and the quiet time after it, whether it came after the last
    // write there or between two of them (a download finished by a rename
    // while a large album is saved): each write took the folder's time as
    // its own, and a file moved in before one of them never showed. The
    // write-back's own writes make no rescan of the folder.
    void aChangeWhereASaveWroteShowsAfterItsMinute()
    {
        if (!m_clockMovable)
            QSKIP("libfaketime is not installed: the watcher's waits take minutes");
        QFETCH(bool, movedIn);
        QFETCH(bool, writtenAfter);
        const QString libraryFolder
            = m_music.path() + QStringLiteral("/Slow %1").arg(QTest::currentDataTag());
        const QString folder = libraryFolder + QStringLiteral("/Slow Brass");
        for (const QString &name : { QStringLiteral("01 Low.mp3"), QStringLiteral("02 Lower.mp3") }) {
            QVERIFY(!makeTaggedAudioFile(folder + QLatin1Char('/') + name, [&](ZelTag &tag) {
                tag.setTitle(name.mid(3).section(QLatin1Char('.'), 0, 0));
                tag.setAlbum(QStringLiteral("Slow Brass"));
            }).isEmpty());
        }
        const QString marker = libraryFolder + QStringLiteral("/marker.txt");
        {
            QFile file(marker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        m_progress.clear();
        QVERIFY(searchPath(libraryFolder));
        QCOMPARE(waitForScanReport().state, 4);
        const ZelLibrary library = libraryAt(libraryFolder);
        QVERIFY(library.id > 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_server.watchedInodes().contains(inodeOf(folder)), waitMs);
        const auto save = [&](const QString &fileName) {
            QVERIFY(editTitles({ trackNamed(library.id, fileName) }, QStringLiteral("Edited")));
            saveLibrary(library);
            QCOMPARE(
                titleOf(folder + QLatin1Char('/') + fileName), QStringLiteral("Edited ") + fileName.left(2));
        };
        save(QStringLiteral("01 Low.mp3"));
        if (QTest::currentTestFailed())
            return;

        // The library's folder noticed through each of the two ways the
        // program watches, once: a hidden file made there (which only the
        // folder's own notices tell of), and the close of a file written there
        // whose time is recent by the program's clock (which only the watch of
        // written files tells of). Once both are logged, every notice of the
        // folder below from before is taken.
        const QString markerNoticed
            = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + libraryFolder + QLatin1Char('\n');
        int barriers = 0;
        const auto catchUp = [&] {
            const int before = m_server.log().count(markerNoticed);
            QFile hidden(libraryFolder + QStringLiteral("/.barrier%1").arg(++barriers));
            if (!hidden.open(QIODevice::WriteOnly))
                return false;
            hidden.close();
            const QDateTime programNow = QDateTime::currentDateTimeUtc().addSecs(m_clockOffset);
            if (!FileTreeFixture::setModified(marker, programNow))
                return false;
            QFile file(marker);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
                return false;
            file.close();
            return QTest::qWaitFor([&] { return m_server.log().count(markerNoticed) >= before + 2; }, waitMs);
        };
        // The number of folders of the watcher's last report.
        const auto lastReportSize = [&] {
            static const QRegularExpression report(
                QStringLiteral("About to rescan (\\d+) location\\(s\\) by ZelNativeMediaWatcher"));
            QRegularExpressionMatchIterator matches = report.globalMatch(m_server.log());
            int size = -1;
            while (matches.hasNext())
                size = matches.next().captured(1).toInt();
            return size;
        };

        // Ten seconds later the new file is moved in, as a finished copy
        // lands; then, maybe, the write-back writes there again.
        const QString noticed = QStringLiteral("ZelNativeMediaWatcher: possibly changed: ") + folder;
        const QString rescanned = QStringLiteral("Directory changed: ") + folder + QLatin1Char('\n');
        const QString libraryRescanned
            = QStringLiteral("Directory changed: ") + libraryFolder + QLatin1Char('\n');
        QVERIFY(moveClock(10));
        if (movedIn) {
            const QString incoming
                = m_music.path() + QStringLiteral("/incoming %1/03 High.mp3").arg(QTest::currentDataTag());
            QVERIFY(!makeTaggedAudioFile(incoming, [](ZelTag &tag) {
                tag.setTitle(QStringLiteral("High"));
                tag.setAlbum(QStringLiteral("Slow Brass"));
            }).isEmpty());
            QVERIFY(QFile::rename(incoming, folder + QStringLiteral("/03 High.mp3")));
        }
        if (writtenAfter) {
            save(QStringLiteral("02 Lower.mp3"));
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY(catchUp());
        const int heldNotices = m_server.log().count(noticed);
        const int rescansBefore = m_server.log().count(rescanned);

        // The minute is over: the notices are looked at at the watcher's next
        // round, and the folder is rescanned the quiet time after it, in the
        // round that reports the library's folder noticed now.
        QVERIFY(moveClock(61));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(noticed) > heldNotices, waitMs);
        QVERIFY(catchUp());
        const int libraryRescansBefore = m_server.log().count(libraryRescanned);
        QVERIFY(moveClock(20));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(libraryRescanned) > libraryRescansBefore, waitMs);
        QCOMPARE(lastReportSize(), movedIn ? 2 : 1);
        QStringList expected { "01 Low.mp3", "02 Lower.mp3" };
        if (movedIn) {
            QTRY_COMPARE_WITH_TIMEOUT(m_server.log().count(rescanned), rescansBefore + 1, waitMs);
            expected.append(QStringLiteral("03 High.mp3"));
            QTRY_COMPARE_WITH_TIMEOUT(fileNames(library.id), expected, waitMs);
        } else {
            QCOMPARE(m_server.log().count(rescanned), rescansBefore);
            QCOMPARE(fileNames(library.id), expected);
        }
        QCOMPARE(hiddenFiles(folder), QStringList());
    }

    // A shut-down asked for while the batch is written waits for the track
    // in hand: the program ends normally, no file is left half written, and
    // the flags stored match the files.
    void shutdownWaitsForTheTrackInHand()
    {
        const ZelLibrary batch = libraryAt(batchRoot());
        interruptBatch(batch, QStringLiteral("Stopped"), ttShutdownServer);
        if (QTest::currentTestFailed())
            return;
        QProcess &process = m_server.process();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString log = m_server.log();
        QVERIFY(log.indexOf(QStringLiteral("Shutdown server task.")) >= 0);
        QVERIFY(log.indexOf(QStringLiteral("All tasks stopped."))
            > log.lastIndexOf(QStringLiteral("ZelTracksUpdater::cancelProcess")));

        QSet<QString> due;
        ReadOnlyDatabase db(m_server.databaseFile());
        QVERIFY(db.isOpen());
        for (const QVariant &path : db.column(QStringLiteral("select FilePath || '/' || FileName from Track "
                                                             "where NeedToUpdate <> 0 and idLibrary = %1")
                                                  .arg(batch.id)))
            due.insert(path.toString());
        checkBatch(QStringLiteral("Stopped"), { QStringLiteral("Cancelled") }, due);
    }
};

QTEST_GUILESS_MAIN(TestLibraryProgram)
#include "tst_libraryprogram.moc"
