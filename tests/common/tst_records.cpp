/*
 * Checks how the records are written to and read from a QDataStream. The round-trip rows pair a
 * record's bytes with a function that knows its type, so one test body serves them all. A reader
 * and writer can agree on a wrong layout, so byteForms compares the output with bytes spelled out
 * by hand. Further tests cover fields that are not streamed, lists whose count claims more than
 * the data holds, and values the constructors adjust. initTestCase registers the meta types first,
 * and the streams opened here use ZEL_STREAM_VERSION, as the stored form of some Qt types depends
 * on it.
 */
#include "streamhelpers.h"
#include "zelrecords.h"

#include <QtTest>

#include <functional>

namespace {

// Reads one value of T from the bytes and writes it again: a reader and a
// writer that agree give back the same bytes, and the reader must take
// exactly what the writer wrote.
using Rewriter = std::function<QByteArray(const QByteArray &, bool *)>;

template <typename T>
QByteArray rewrite(const QByteArray &bytes, bool *consumedExactly)
{
    QDataStream in(bytes);
    in.setVersion(ZEL_STREAM_VERSION);
    // A reader that wants too many bytes spoils the stream's status, and one that takes too few
    // leaves it short of its end; either makes the flag false.
    T value;
    in >> value;
    *consumedExactly = in.status() == QDataStream::Ok && in.atEnd();
    return streamBytes(value);
}

QDateTime utc(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC);
}

// Neighbouring numbers differ, so two swapped fields would change the bytes. One date is in UTC
// and the other in local time because the two are marked differently on the wire, and the path
// holds a letter outside ASCII. The expected bytes in byteForms_data repeat these values, so a
// change here needs one there.
ZelTrack sampleTrack()
{
    ZelTrack track(7);
    track.idLibrary = 2;
    track.idAlbum = 3;
    track.FilePath = QStringLiteral("C:/Music/Ä");
    track.FileName = QStringLiteral("01 song.flac");
    track.Title = QStringLiteral("Song");
    track.Duration = 241;
    track.TrackNumber = 1;
    track.DiscNumber = 2;
    track.BPM = 120;
    track.SampleRate = 44100;
    track.BitsPerSample = 16;
    track.Added = utc(2011, 1, 20, 12, 0);
    track.Modified = QDateTime(QDate(2012, 7, 12), QTime(8, 30), Qt::LocalTime);
    track.Active = false;
    track.Deleted = true;
    return track;
}

// The year passed, 1998, differs from the 1999 of the release date. The constructor takes the year
// from the date only when it is given 0, so 1998 stays.
ZelAlbum sampleAlbum()
{
    return ZelAlbum(5, 2, QStringLiteral("Album"), QStringLiteral("C:/Music"), utc(1999, 3, 1, 0, 0), 12, 2, 1998,
                    true, 5);
}

// Fills the nested records as well as the lists. Artists and genres get two entries each, so that
// reading has to find where one element ends and the next begins.
ZelFullTrackInfo sampleFullTrackInfo()
{
    ZelFullTrackInfo info;
    info.track = sampleTrack();
    info.album = sampleAlbum();
    info.library = ZelLibrary(2, QStringLiteral("Main"), QStringLiteral("C:/Music"), false);
    info.albumArtist = ZelArtist(11, QStringLiteral("Band"));
    info.artists = {ZelArtist(11, QStringLiteral("Band")), ZelArtist(12, QStringLiteral("Guest"))};
    info.composer = ZelComposer(21, QStringLiteral("Composer"));
    info.genres = {ZelGenre(1, -1, QStringLiteral("Rock")), ZelGenre(4, 1, QStringLiteral("Punk"))};
    info.grouping = ZelGrouping(31, QStringLiteral("Group"));
    info.coverArts = {ZelCoverArt(41, QStringLiteral("a.jpg"), QStringLiteral("s.jpg"), QStringLiteral("b.bmp"), 5)};
    info.instruments = {ZelInstrument(51, QStringLiteral("Piano"))};
    info.conductor = ZelConductor(61, QStringLiteral("Conductor"));
    info.orchestra = ZelOrchestra(71, QStringLiteral("Orchestra"));
    return info;
}

QImage sampleImage()
{
    QImage image(3, 2, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without the fill the bytes could differ from run to run.
    image.fill(QColor(10, 20, 30));
    return image;
}

} // namespace

// addColumn<Rewriter> needs the type declared to the meta-type system. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Rewriter)

class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerZelMetaTypes(); }

    // A row streams its value at once and keeps only the bytes, so the record's type survives
    // nowhere but in the template argument of rewrite. The two must name the same type; the
    // compiler doesn't compare them.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rewriter>("rewriter");

        ZelPlaylist playlist(8, QStringLiteral("Party"), QStringLiteral("party.m3u"));
        playlist.entries = {ZelPlaylistEntry(1, 7), ZelPlaylistEntry(2, 9)};
        ZelRadio radio;
        radio.id = 9;
        radio.Title = QStringLiteral("Station");
        radio.Url = QStringLiteral("http://radio.invalid/stream");
        radio.genre = ZelGenre(4, 1, QStringLiteral("Punk"));
        ZelRadioInfo radioInfo;
        radioInfo.idRadio = 9;
        radioInfo.MediaFormat = QStringLiteral("mp3");
        radioInfo.SampleRate = 44100;
        radioInfo.Channels = 2;
        radioInfo.Bitrate = 128.5;
        radioInfo.Name = QStringLiteral("Name");
        radioInfo.Description = QStringLiteral("Description");
        radioInfo.Genre = QStringLiteral("Genre");
        radioInfo.Server = QStringLiteral("Server");
        radioInfo.Url = QStringLiteral("http://radio.invalid/");
        ZelTrackLinks links;
        links.idTrack = 7;
        links.idAlbum = 5;
        links.idLibrary = 2;
        links.albumArtistId = 11;
        links.coverArtIds = {41, 42};
        links.artistIds = {11, 12};
        links.composerId = 21;
        links.genrePathIds = {1, 4};
        links.groupingId = 31;
        links.instrumentIds = {51};
        links.conductorId = 61;
        links.orchestraId = 71;
        ZelTrackFailure failure(7, QStringLiteral("cannot decode"));
        failure.fileName = QStringLiteral("01 song.flac");
        // The length is given because the content ends in two zero bytes, at which a plain C
        // string would stop.
        failure.content = QByteArray("fLaC\0\0", 6);
        failure.size = 6;
        // The second half of the pair gets another title, so halves that changed places would not
        // give the same bytes.
        ZelFullTrackInfo after = sampleFullTrackInfo();
        after.track.Title = QStringLiteral("Song (cleaned)");

        QTest::newRow("ZelTrack") << streamBytes(sampleTrack()) << Rewriter(&rewrite<ZelTrack>);
        QTest::newRow("ZelTrack default") << streamBytes(ZelTrack()) << Rewriter(&rewrite<ZelTrack>);
        QTest::newRow("ZelAlbum") << streamBytes(sampleAlbum()) << Rewriter(&rewrite<ZelAlbum>);
        QTest::newRow("ZelLibrary") << streamBytes(ZelLibrary(2, QStringLiteral("Main"), QStringLiteral("C:/"), false))
                                    << Rewriter(&rewrite<ZelLibrary>);
        QTest::newRow("ZelArtist") << streamBytes(ZelArtist(1, QStringLiteral("A"))) << Rewriter(&rewrite<ZelArtist>);
        QTest::newRow("ZelComposer") << streamBytes(ZelComposer(2, QStringLiteral("C")))
                                     << Rewriter(&rewrite<ZelComposer>);
        QTest::newRow("ZelConductor") << streamBytes(ZelConductor(3, QStringLiteral("D")))
                                      << Rewriter(&rewrite<ZelConductor>);
        QTest::newRow("ZelOrchestra") << streamBytes(ZelOrchestra(4, QStringLiteral("O")))
                                      << Rewriter(&rewrite<ZelOrchestra>);
        QTest::newRow("ZelInstrument") << streamBytes(ZelInstrument(5, QStringLiteral("I")))
                                       << Rewriter(&rewrite<ZelInstrument>);
        QTest::newRow("ZelGrouping") << streamBytes(ZelGrouping(6, QStringLiteral("G")))
                                     << Rewriter(&rewrite<ZelGrouping>);
        QTest::newRow("ZelGenre") << streamBytes(ZelGenre(4, 1, QStringLiteral("Punk"))) << Rewriter(&rewrite<ZelGenre>);
        QTest::newRow("ZelCoverArt")
            << streamBytes(ZelCoverArt(41, QStringLiteral("a.jpg"), QStringLiteral("s.jpg"), QStringLiteral("b.bmp"), 5))
            << Rewriter(&rewrite<ZelCoverArt>);
        QTest::newRow("ZelPlaylistEntry") << streamBytes(ZelPlaylistEntry(2, 9)) << Rewriter(&rewrite<ZelPlaylistEntry>);
        QTest::newRow("ZelPlaylist") << streamBytes(playlist) << Rewriter(&rewrite<ZelPlaylist>);
        QTest::newRow("ZelRadio") << streamBytes(radio) << Rewriter(&rewrite<ZelRadio>);
        QTest::newRow("ZelRadioInfo") << streamBytes(radioInfo) << Rewriter(&rewrite<ZelRadioInfo>);
        QTest::newRow("ZelFullTrackInfo") << streamBytes(sampleFullTrackInfo()) << Rewriter(&rewrite<ZelFullTrackInfo>);
        QTest::newRow("ZelFullTrackInfo default") << streamBytes(ZelFullTrackInfo())
                                                  << Rewriter(&rewrite<ZelFullTrackInfo>);
        QTest::newRow("ZelTrackLinks") << streamBytes(links) << Rewriter(&rewrite<ZelTrackLinks>);
        QTest::newRow("sProgressState") << streamBytes(sProgressState(3, 42, QStringLiteral("Scanning"), "report"))
                                        << Rewriter(&rewrite<sProgressState>);
        QTest::newRow("ZelAuthToken") << streamBytes(ZelAuthToken(QStringLiteral("user"), QStringLiteral("secret")))
                                      << Rewriter(&rewrite<ZelAuthToken>);
        QTest::newRow("ZelTracksQuery")
            << streamBytes(ZelTracksQuery(ZelTracksQuery::qfArtist | ZelTracksQuery::qfGenre, {1, -1},
                                          ZelLibrary(2, QStringLiteral("Main"), QStringLiteral("C:/"))))
            << Rewriter(&rewrite<ZelTracksQuery>);
        QTest::newRow("ZelDbItemsQuery") << streamBytes(ZelDbItemsQuery(8, ZelLibrary(), true))
                                         << Rewriter(&rewrite<ZelDbItemsQuery>);
        QTest::newRow("ZelEditedListItem") << streamBytes(ZelEditedListItem(4, QStringLiteral("Punk"), true, false))
                                           << Rewriter(&rewrite<ZelEditedListItem>);
        QTest::newRow("ZelCoverImage") << streamBytes(ZelCoverImage(5, QStringLiteral("Band"), QStringLiteral("Album"),
                                                                    sampleImage(), QStringLiteral("cover.png")))
                                       << Rewriter(&rewrite<ZelCoverImage>);
        // A null string is written as the length 0xFFFFFFFF and an empty one as 0, so a null that
        // came back as merely empty would change the bytes.
        QTest::newRow("ZelCoverImage null image") << streamBytes(ZelCoverImage(5, QString(), QString(), QImage(), QString()))
                                                  << Rewriter(&rewrite<ZelCoverImage>);
        QTest::newRow("ZelTrackFailure") << streamBytes(failure) << Rewriter(&rewrite<ZelTrackFailure>);
        // The second element is mostly defaults, unlike the first, so it is read correctly only if
        // the first one ended at the right byte.
        QTest::newRow("list of ZelTrack") << streamBytes(QList<ZelTrack>{sampleTrack(), ZelTrack(8)})
                                          << Rewriter(&rewrite<QList<ZelTrack>>);
        QTest::newRow("list of ZelTrackFailure") << streamBytes(QList<ZelTrackFailure>{failure, ZelTrackFailure()})
                                                 << Rewriter(&rewrite<QList<ZelTrackFailure>>);
        QTest::newRow("list of full track pairs")
            << streamBytes(QList<ZelFullTrackInfoPair>{{sampleFullTrackInfo(), after}})
            << Rewriter(&rewrite<QList<ZelFullTrackInfoPair>>);
    }

    // Equal bytes alone don't prove a proper read. If a writer left out a last field that the
    // reader asks for, the reader would get zeros from the ended stream and the output would still
    // match; the flag catches that.
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Rewriter, rewriter);
        bool consumedExactly = false;
        QCOMPARE(rewriter(bytes, &consumedExactly), bytes);
        QVERIFY(consumedExactly);
    }

    // Field order and widths, spelled out byte by byte.
    void byteForms_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");

        ZelTrack track = sampleTrack();
        track.Size = 123456789012LL; // not on the wire
        track.NeedToUpdate = true;   // not on the wire
        // Added stands before the two flags and Modified after them. A date takes nine bytes: the
        // day, the milliseconds (noon is 43200000, half past eight 30600000) and one byte for the
        // kind of time, 2 for UTC and 0xFF, which is -1 as a signed byte, for local time. The two
        // fields set above leave no trace.
        QTest::newRow("ZelTrack") << streamBytes(track)
                                  << ByteBuilder()
                                         .i64(7)
                                         .i64(2)
                                         .i64(3)
                                         .str(QStringLiteral("C:/Music/Ä"))
                                         .str(QStringLiteral("01 song.flac"))
                                         .b(false) // Reserved
                                         .str(QStringLiteral("Song"))
                                         .u32(241)
                                         .u32(1)
                                         .u32(2)
                                         .u32(120)
                                         .u32(44100)
                                         .u32(16)
                                         // Added: Julian day, msecs since midnight, UTC
                                         .u32(2455582)
                                         .u32(12 * 3600 * 1000)
                                         .u8(2)
                                         .b(false) // Active
                                         .b(true)  // Deleted
                                         // Modified: local time
                                         .u32(2456121)
                                         .u32((8 * 60 + 30) * 60 * 1000)
                                         .u8(0xFF)
                                         .bytes();

        // The last argument, Deleted, has no byte of its own. The path is a null string, so it is
        // the bare marker 0xFFFFFFFF; an empty one would be four zero bytes.
        QTest::newRow("ZelLibrary without Deleted")
            << streamBytes(ZelLibrary(-1, QStringLiteral("L"), QString(), true, true))
            << ByteBuilder().i64(-1).str(QStringLiteral("L")).u32(0xFFFFFFFF).b(true).bytes();

        // The constructor takes the album id last, but on the wire it follows the record's own id:
        // 1, then 2. A string's length counts bytes, not letters, and a letter takes two in
        // UTF-16, so "f" is a 2 followed by 0066.
        QTest::newRow("ZelCoverArt album id second")
            << streamBytes(ZelCoverArt(1, QStringLiteral("f"), QStringLiteral("s"), QStringLiteral("b"), 2))
            << QByteArray::fromHex("0000000000000001"
                                   "0000000000000002"
                                   "00000002"
                                   "0066"
                                   "00000002"
                                   "0073"
                                   "00000002"
                                   "0062"
                                   "00000000");

        // The two flags take one byte each, in the order the constructor takes them.
        QTest::newRow("ZelEditedListItem id first")
            << streamBytes(ZelEditedListItem(3, QStringLiteral("x"), true, false))
            << QByteArray::fromHex("0000000000000003"
                                   "00000002"
                                   "0078"
                                   "01"
                                   "00");

        ZelRadio radio;
        radio.id = 9;
        radio.Title = QStringLiteral("T");
        radio.Url = QStringLiteral("u");
        radio.genre = ZelGenre(4, 1, QStringLiteral("g"));
        // Set to true although the expected bytes hold nothing for it, which shows that the field
        // is not written. The genre is written in place, its three fields without any marker
        // around them.
        radio.Autopopulated = true;
        QTest::newRow("ZelRadio genre before Url") << streamBytes(radio)
                                                   << ByteBuilder()
                                                          .i64(9)
                                                          .str(QStringLiteral("T"))
                                                          .i64(4)
                                                          .i64(1)
                                                          .str(QStringLiteral("g"))
                                                          .str(QStringLiteral("u"))
                                                          .bytes();

        ZelTrackFailure failure(5, QStringLiteral("d"));
        failure.fileName = QStringLiteral("f");
        failure.content = QByteArray("\x01\x02", 2);
        // One more than 32 bits can hold, so a size cut to 32 bits would appear as 0 instead of 1
        // followed by eight hex zeros. The content before it is raw bytes, so its length 2 means
        // two bytes, where in the strings it means one letter.
        failure.size = 0x100000000LL;
        QTest::newRow("ZelTrackFailure") << streamBytes(failure)
                                         << QByteArray::fromHex("0000000000000005"
                                                                "00000002"
                                                                "0064"
                                                                "00000002"
                                                                "0066"
                                                                "00000002"
                                                                "0102"
                                                                "0000000100000000");

        // Progress 50 is 0x32. The closing byte array has length 1 for its one byte, while the
        // one-letter text before it has length 2.
        QTest::newRow("sProgressState") << streamBytes(sProgressState(1, 50, QStringLiteral("a"), QByteArray("z")))
                                        << QByteArray::fromHex("00000001"
                                                               "00000032"
                                                               "00000002"
                                                               "0061"
                                                               "00000001"
                                                               "7a");

        // An empty list is a 32-bit count of zero and nothing more.
        QTest::newRow("empty list") << streamBytes(QList<ZelTrack>()) << QByteArray::fromHex("00000000");
        // After the flags, 8, come the count 2 and the ids 5 and -1. The third -1 already belongs
        // to the default library: its id, two null strings and a true flag, in the same order as
        // in the ZelLibrary row above.
        QTest::newRow("id list in ZelTracksQuery")
            << streamBytes(ZelTracksQuery(8, {5, -1}, ZelLibrary()))
            << ByteBuilder().u64(8).u32(2).i64(5).i64(-1).i64(-1).u32(0xFFFFFFFF).u32(0xFFFFFFFF).b(true).bytes();
    }

    void byteForms()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        // Compared as hex text with spaces, so that a mismatch is printed as readable bytes.
        QCOMPARE(actual.toHex(' '), expected.toHex(' '));
    }

    void notStreamedFieldsKeepTheTargetsValues()
    {
        ZelTrack written = sampleTrack();
        written.Size = 99;
        written.NeedToUpdate = true;
        // readBytes returns a newly made record, so a field that isn't streamed shows its default:
        // 0 and false here, not the 99 and true that were set before writing.
        const ZelTrack read = readBytes<ZelTrack>(streamBytes(written));
        QCOMPARE(read.Size, qint64(0));
        QCOMPARE(read.NeedToUpdate, false);
        QCOMPARE(read.Title, written.Title);
        QCOMPARE(read.Added, written.Added);
        QCOMPARE(read.Modified, written.Modified);

        QCOMPARE(readBytes<ZelLibrary>(streamBytes(ZelLibrary(1, "n", "p", true, true))).Deleted, false);

        ZelRadio radio;
        radio.Autopopulated = true;
        QCOMPARE(readBytes<ZelRadio>(streamBytes(radio)).Autopopulated, false);

        // A reader overwrites only streamed fields.
        ZelTrack target;
        // 5 is neither the default 0 nor the 99 in the written record, so a reader that reset the
        // field or filled it from elsewhere would be noticed.
        target.Size = 5;
        QDataStream in(streamBytes(written));
        in.setVersion(ZEL_STREAM_VERSION);
        in >> target;
        QCOMPARE(target.Size, qint64(5));
        QCOMPARE(target.id, written.id);
    }

    // Each row is a list of artists, a 32-bit count and then the elements, whose count may claim
    // more than follows. An artist here takes 14 bytes: 8 for the id, 4 for the length of the name
    // and 2 for its one letter.
    void listReading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint64>>("expectedIds");

        const QByteArray three = ByteBuilder().i64(1).str("a").i64(2).str("b").i64(3).str("c").bytes();
        // The data ends exactly after the third artist, and reading stops there without adding a
        // fourth made of zeros.
        QTest::newRow("count 10, three elements") << ByteBuilder().u32(10).raw(three).bytes()
                                                  << QList<qint64>{1, 2, 3};
        QTest::newRow("count 0xFFFFFFFF, three elements") << ByteBuilder().u32(0xFFFFFFFF).raw(three).bytes()
                                                          << QList<qint64>{1, 2, 3};
        // The one element read past the end holds the zeros the stream yields.
        QTest::newRow("count 0xFFFFFFFF, nothing else") << ByteBuilder().u32(0xFFFFFFFF).bytes()
                                                        << QList<qint64>{0};
        // These 26 bytes are the first artist's 14 and 12 of the second's: its id and the length
        // of its name, but not the name. The artist cut short stays in the list with the id
        // already read, 2.
        QTest::newRow("last element cut short") << ByteBuilder().u32(2).raw(three.left(18 + 8)).bytes()
                                                << QList<qint64>{1, 2};
        QTest::newRow("empty") << ByteBuilder().u32(0).bytes() << QList<qint64>{};
    }

    void listReading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint64>, expectedIds);
        QDataStream in(bytes);
        in.setVersion(ZEL_STREAM_VERSION);
        // Starts with an element in it, so a reader that appended without clearing the list first
        // would leave 99 in front of the expected ids.
        QList<ZelArtist> list{ZelArtist(99, "stale")};
        in >> list;
        QList<qint64> ids;
        for (const ZelArtist &artist : list)
            ids << artist.id;
        QCOMPARE(ids, expectedIds);
        // A count from a peer must not decide how much is allocated.
        QVERIFY(list.capacity() <= qsizetype(ZEL_MAX_LIST_RESERVE));
    }

    void idListsStopAtTheEnd()
    {
        // Track links whose id list claims far more than the payload holds.
        const QByteArray bytes = ByteBuilder().i64(7).i64(5).i64(2).u32(0xFFFFFFFF).i64(11).bytes();
        const ZelTrackLinks links = readBytes<ZelTrackLinks>(bytes);
        QCOMPARE(links.idTrack, qint64(7));
        // The list begins after three single ids, and 11 is the last value in the payload. Reading
        // therefore ends with that one id, whatever the count says.
        QCOMPARE(links.artistIds, QList<qint64>{11});
        // Reserving room for all the 4294967295 ids claimed, at 8 bytes each, would ask for some
        // 34 GB.
        QVERIFY(links.artistIds.capacity() <= qsizetype(ZEL_MAX_LIST_RESERVE));
    }

    void progressIsClamped_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("held");
        QTest::newRow("below") << -5 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("inside") << 42 << 42;
        QTest::newRow("hundred") << 100 << 100;
        QTest::newRow("above") << 150 << 100;
    }

    void progressIsClamped()
    {
        QFETCH(int, given);
        QFETCH(int, held);
        // The constructor does the limiting, so the value is checked on a newly made object. Both
        // ends of 0 to 100 are kept; -5 becomes 0 and 150 becomes 100.
        QCOMPARE(sProgressState(1, given, QString()).progress, held);
    }

    void albumYearFromReleaseDate_data()
    {
        QTest::addColumn<QDateTime>("releaseDate");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("expectedYear");
        QTest::newRow("year given") << utc(1999, 3, 1, 0, 0) << 1998 << 1998;
        // A year of 0 means none was given, so 1999 is taken from the date. In the row below there
        // is no valid date either, and the year stays 0.
        QTest::newRow("year from date") << utc(1999, 3, 1, 0, 0) << 0 << 1999;
        QTest::newRow("no date, no year") << QDateTime() << 0 << 0;
    }

    void albumYearFromReleaseDate()
    {
        QFETCH(QDateTime, releaseDate);
        QFETCH(int, year);
        QFETCH(int, expectedYear);
        const ZelAlbum album(1, 1, QString(), QString(), releaseDate, 0, 0, quint32(year));
        QCOMPARE(int(album.Year), expectedYear);
    }

    void recordsTravelThroughQVariant()
    {
        // Looking a type up by name finds only what has been registered, so this relies on
        // initTestCase having run.
        const QMetaType type = QMetaType::fromName("QList<ZelTrack>");
        QVERIFY(type.isValid());
        // The meta-type system streams the record with the record's own form.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            const ZelTrack track = sampleTrack();
            // save returns false for a type without a stream operator; the comparison below then
            // shows that the operator it used is the record's own.
            QVERIFY(QMetaType::fromType<ZelTrack>().save(out, &track));
        }
        QCOMPARE(bytes, streamBytes(sampleTrack()));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
