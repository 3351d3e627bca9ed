/*
 * Runs the same bytes through a plain QDataStream and through ZelBufferReader and compares the two
 * outcomes as text. readRecords sets up the stream and gathers what a run left behind, readKinds
 * is the record loop both sides share, and the describe overloads turn the result into lines to
 * compare. Many rows cut or alter sample records at hand-counted offsets, so a change to the
 * record layout means counting again. Two further tests cover a reader made in mid-stream and the
 * stream states that leave it inactive.
 */
#include "streamhelpers.h"
#include "zelbufferreader.h"
#include "zelrecords.h"

#include <QBuffer>
#include <QtTest>

#include <functional>

// The buffer reader decodes what the data stream decodes: the same values,
// the same status and the same position afterwards, on whole records and on
// every way a peer's bytes can be cut short or broken.

namespace {

// A value read after the records, where both readers must have left the
// stream.
constexpr qint64 MARKER = 0x0102030405060708LL;

struct Outcome
{
    QList<ZelTrack> tracks;
    QList<ZelTrackLinks> links;
    QDataStream::Status status = QDataStream::Ok;
    qint64 pos = 0;
    qint64 after = 0;
};

// Reads the records in the order the kinds give ('t' a track, 'l' a links
// record), then one more qint64 through the stream itself.
template <typename Read> Outcome readRecords(const QByteArray &bytes, const QByteArray &kinds, Read read)
{
    Outcome outcome;
    QDataStream in(bytes);
    in.setVersion(ZEL_STREAM_VERSION);
    read(in, kinds, outcome);
    // Status and position are taken before the extra read, since that read moves the position on
    // and can itself run past the end.
    outcome.status = in.status();
    outcome.pos = in.device()->pos();
    in >> outcome.after;
    return outcome;
}

// A template so that both stream types go through one loop and can differ only in their operators.
// Any kind other than 't' is read as links. The status isn't checked between records: after a
// failed read the next record is still tried and appended, and both sides must agree on that too.
template <typename Stream> void readKinds(Stream &stream, const QByteArray &kinds, Outcome &outcome)
{
    for (const char kind : kinds) {
        if (kind == 't') {
            ZelTrack track;
            stream >> track;
            outcome.tracks.append(track);
        } else {
            ZelTrackLinks links;
            stream >> links;
            outcome.links.append(links);
        }
    }
}

Outcome readByStream(const QByteArray &bytes, const QByteArray &kinds)
{
    return readRecords(bytes, kinds,
        [](QDataStream &in, const QByteArray &order, Outcome &outcome) { readKinds(in, order, outcome); });
}

Outcome readByBuffer(const QByteArray &bytes, const QByteArray &kinds, bool *active)
{
    return readRecords(bytes, kinds, [active](QDataStream &in, const QByteArray &order, Outcome &outcome) {
        // The reader lives only inside this lambda, so it is destroyed before readRecords asks the
        // stream for its status and position. That is also why the flag goes out through a
        // pointer.
        ZelBufferReader reader(in);
        *active = reader.isActive();
        readKinds(reader, order, outcome);
    });
}

QString describe(const QString &text)
{
    // Qt's == treats a null and an empty string as equal, so comparing the texts directly would
    // miss a reader that gives one for the other.
    return text.isNull() ? QStringLiteral("<null>") : QLatin1Char('"') + text + QLatin1Char('"');
}

QString describe(const QDateTime &time)
{
    // QDateTime's == compares moments, so noon UTC equals 14:00 at an offset of two hours; written
    // out, they differ in kind, time and offset. The milliseconds of an invalid time are
    // undefined, hence the fixed 0.
    return QStringLiteral("null %1 valid %2 kind %3 date %4 time %5 offset %6 ms %7")
        .arg(time.isNull())
        .arg(time.isValid())
        .arg(int(time.timeSpec()))
        .arg(time.date().toJulianDay())
        .arg(time.time().msecsSinceStartOfDay())
        .arg(time.offsetFromUtc())
        .arg(time.isValid() ? time.toMSecsSinceEpoch() : 0);
}

QString describe(const QList<qint64> &ids)
{
    QStringList texts;
    for (const qint64 id : ids)
        texts << QString::number(id);
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Every streamed field, strings with their nullness, dates by every part a
// reader may have set differently.
QString describe(const ZelTrack &t)
{
    return QStringList { QString::number(t.id), QString::number(t.idLibrary), QString::number(t.idAlbum),
        describe(t.FilePath), describe(t.FileName), QString::number(t.Reserved), describe(t.Title),
        QString::number(t.Duration), QString::number(t.TrackNumber), QString::number(t.DiscNumber),
        QString::number(t.BPM), QString::number(t.SampleRate), QString::number(t.BitsPerSample),
        describe(t.Added), QString::number(t.Active), QString::number(t.Deleted), describe(t.Modified) }
        .join(QStringLiteral(" | "));
}

QString describe(const ZelTrackLinks &l)
{
    return QStringList { QString::number(l.idTrack), QString::number(l.idAlbum), QString::number(l.idLibrary),
        describe(l.artistIds), QString::number(l.albumArtistId), QString::number(l.composerId),
        describe(l.genrePathIds), QString::number(l.groupingId), describe(l.coverArtIds),
        describe(l.instrumentIds), QString::number(l.conductorId), QString::number(l.orchestraId) }
        .join(QStringLiteral(" | "));
}

QStringList describe(const Outcome &outcome)
{
    // Tracks come first and links after them, whatever order they were read in. With one line a
    // record, QCOMPARE can name the first index that differs.
    QStringList lines;
    for (const ZelTrack &track : outcome.tracks)
        lines << describe(track);
    for (const ZelTrackLinks &links : outcome.links)
        lines << describe(links);
    lines << QStringLiteral("status %1 pos %2 after %3")
                 .arg(outcome.status)
                 .arg(outcome.pos)
                 .arg(outcome.after);
    return lines;
}

ZelTrack sampleTrack()
{
    // Neighbouring numbers differ, so two fields read in the wrong order show up. The path has
    // letters outside ASCII, and the two dates are of different kinds, UTC and local.
    ZelTrack track(7);
    track.idLibrary = 2;
    track.idAlbum = 3;
    track.FilePath = QStringLiteral("/music/Ä/Ω");
    track.FileName = QStringLiteral("01 song.flac");
    track.Title = QStringLiteral("Song");
    track.Duration = 241;
    track.TrackNumber = 1;
    track.DiscNumber = 2;
    track.BPM = 120;
    track.SampleRate = 44100;
    track.BitsPerSample = 16;
    track.Added = QDateTime(QDate(2011, 1, 20), QTime(12, 0), Qt::UTC);
    track.Modified = QDateTime(QDate(2012, 7, 12), QTime(8, 30), Qt::LocalTime);
    track.Active = false;
    track.Deleted = true;
    return track;
}

ZelTrackLinks sampleLinks()
{
    // The id lists hold none, one, two and three ids, so a list read at the wrong length shifts
    // the fields after it. The grouping of -1 covers a negative id.
    ZelTrackLinks links;
    links.idTrack = 7;
    links.idAlbum = 5;
    links.idLibrary = 2;
    links.albumArtistId = 11;
    links.coverArtIds = { 41 };
    links.artistIds = { 11, 12 };
    links.composerId = 21;
    links.genrePathIds = { 1, 4, 9 };
    links.groupingId = -1;
    links.instrumentIds = {};
    links.conductorId = 61;
    links.orchestraId = 71;
    return links;
}

// A track's bytes up to its first date, with the given path text bytes.
ByteBuilder trackHead(const ByteBuilder &path)
{
    // Three ids of 8 bytes put the path's count at offset 24, the number the cut rows start from.
    // The path comes in as raw bytes so that a row can give it a count that doesn't fit its text.
    return ByteBuilder()
        .i64(7)
        .i64(2)
        .i64(3)
        .raw(path.bytes())
        .str(QStringLiteral("f.flac"))
        .b(false)
        .str(QStringLiteral("T"))
        .u32(1)
        .u32(2)
        .u32(3)
        .u32(4)
        .u32(5)
        .u32(6);
}

// A track with the given dates, each as day, time of day and the byte
// telling the kind of time.
QByteArray trackWithDates(quint32 day, quint32 time, quint8 kind)
{
    // Each date takes 4 + 4 + 1 = 9 bytes. With the two flags between them, the part after
    // trackHead is 20 bytes long, and the rows that cut a track near its end count back from
    // there.
    return trackHead(ByteBuilder().str(QStringLiteral("/p")))
        .u32(day)
        .u32(time)
        .u8(kind)
        .b(true)
        .b(false)
        .u32(day)
        .u32(time)
        .u8(kind)
        .bytes();
}

// Sets a stream over a buffer up in some way before a reader is made.
using Prepare = std::function<void(QDataStream &, QBuffer &)>;

} // namespace

// addColumn and QFETCH carry values as meta-types. The macro specialises a Qt template, so it has
// to stay outside the namespace above.
Q_DECLARE_METATYPE(Prepare)

class TestBufferReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerZelMetaTypes(); }

    void sameAsTheStream_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("kinds");

        const QByteArray track = streamBytes(sampleTrack());
        const QByteArray links = streamBytes(sampleLinks());
        const QByteArray marker = ByteBuilder().i64(MARKER).bytes();
        ZelTrack emptyTexts(9);
        emptyTexts.FilePath = QLatin1String("");
        emptyTexts.FileName = QLatin1String("");
        emptyTexts.Title = QLatin1String("");

        QTest::newRow("whole track") << track + marker << QByteArray("t");
        QTest::newRow("default track: null texts and dates")
            << streamBytes(ZelTrack()) + marker << QByteArray("t");
        QTest::newRow("empty texts") << streamBytes(emptyTexts) + marker << QByteArray("t");
        QTest::newRow("tracks and links in turn")
            << track + links + track + links + marker << QByteArray("tltl");
        QTest::newRow("default links") << streamBytes(ZelTrackLinks()) + marker << QByteArray("l");
        QTest::newRow("nothing at all") << QByteArray() << QByteArray("t");
        // Leaves 5 of the id's 8 bytes. The next two rows keep 2 of the 4 bytes of the path's
        // count, then the whole count and 3 bytes of text, which ends in the middle of a two-byte
        // character.
        QTest::newRow("cut inside the id") << track.left(5) << QByteArray("t");
        QTest::newRow("cut inside a text's count") << track.left(24 + 2) << QByteArray("t");
        QTest::newRow("cut inside a text") << track.left(24 + 4 + 3) << QByteArray("t");
        // Taking 13 of the last 20 bytes away leaves 7 of the first date's 9; taking 11 away, as
        // in the next row, leaves exactly that date. The second 't' asks for a whole track from a
        // stream that has already run out.
        QTest::newRow("cut inside the first date") << track.left(track.size() - 13) << QByteArray("tt");
        QTest::newRow("cut after the first date") << track.left(track.size() - 11) << QByteArray("t");
        QTest::newRow("cut inside the last date") << track.left(track.size() - 1) << QByteArray("t");
        // The second track repeats the first one's bytes and stops after 5 of the 9 bytes of its
        // last date: the whole day and one byte of the time.
        QTest::newRow("second track cut inside the same dates")
            << track + track.left(track.size() - 4) << QByteArray("tt");
        // Text is stored as a count of bytes, with two bytes a character, so a count of 3 can't be
        // right. The fields after it are still read, from wherever the failed text left the
        // stream.
        QTest::newRow("odd text length, the rest read on")
            << trackHead(ByteBuilder().u32(3).raw("abc")).bytes() + marker << QByteArray("t");
        // 0xFFFFFFFE is even and one below the mark for null, so it is taken as a length, of
        // nearly 4 GiB, with only a few bytes behind it.
        QTest::newRow("text longer than the data")
            << trackHead(ByteBuilder().u32(0xFFFFFFFE).raw("abcd")).bytes() << QByteArray("t");
        QTest::newRow("text count 0xFFFFFFFF is null")
            << trackHead(ByteBuilder().u32(0xFFFFFFFF)).bytes() + marker << QByteArray("t");
        // Day 2455582 is the Julian day of 20 January 2011, and 3600000 ms is 01:00. This row and
        // the four after it differ only in the kind byte.
        QTest::newRow("date kind UTC") << trackWithDates(2455582, 3600000, 1) + marker << QByteArray("t");
        QTest::newRow("date kind offset") << trackWithDates(2455582, 3600000, 2) + marker << QByteArray("t");
        QTest::newRow("date kind zone") << trackWithDates(2455582, 3600000, 3) + marker << QByteArray("t");
        QTest::newRow("date kind local")
            << trackWithDates(2455582, 3600000, 0xFF) + marker << QByteArray("t");
        QTest::newRow("date kind unknown")
            << trackWithDates(2455582, 3600000, 0x41) + marker << QByteArray("t");
        QTest::newRow("date without a day") << trackWithDates(0, 3600000, 1) + marker << QByteArray("t");
        QTest::newRow("date without a time")
            << trackWithDates(2455582, 0xFFFFFFFF, 1) + marker << QByteArray("t");
        // 0x7FFFFFFF is 2147483647 ms, while a day has 86400000.
        QTest::newRow("time past the day's end")
            << trackWithDates(2455582, 0x7FFFFFFF, 0) + marker << QByteArray("t");
        QTest::newRow("furthest day") << trackWithDates(0xFFFFFFFF, 0, 1) + marker << QByteArray("t");
        QTest::newRow("id list count 0xFFFFFFFF")
            << ByteBuilder().i64(7).i64(5).i64(2).u32(0xFFFFFFFF).i64(11).i64(12).bytes() << QByteArray("l");
        // Three ids and a 4-byte count come before the first list's ids. Adding 8 + 3 ends 3 bytes
        // into its second id; adding 16, as in the next row, ends right behind it, where the next
        // field is missing.
        QTest::newRow("id list cut inside an id") << links.left(24 + 4 + 8 + 3) << QByteArray("l");
        QTest::newRow("links cut at the end of a list") << links.left(24 + 4 + 16) << QByteArray("l");
        QTest::newRow("id list count cut short") << links.left(24 + 2) << QByteArray("l");
    }

    void sameAsTheStream()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, kinds);
        bool active = false;
        const Outcome byBuffer = readByBuffer(bytes, kinds, &active);
        QVERIFY(active);
        QCOMPARE(describe(byBuffer), describe(readByStream(bytes, kinds)));
    }

    // The reader starts where the stream stands and leaves the stream where
    // it stopped, so a stream can be read partly by each.
    void takesOverMidStream()
    {
        const QByteArray bytes
            = ByteBuilder().i64(MARKER).raw(streamBytes(sampleTrack())).i64(MARKER).bytes();
        QDataStream in(bytes);
        in.setVersion(ZEL_STREAM_VERSION);
        qint64 first = 0;
        in >> first;
        ZelTrack track;
        {
            // The inner block ends the reader's life before the stream is used again. The next
            // number comes out as the marker only if the stream then stands right behind the
            // track's last byte.
            ZelBufferReader reader(in);
            QVERIFY(reader.isActive());
            reader >> track;
        }
        qint64 last = 0;
        in >> last;
        QCOMPARE(first, MARKER);
        QCOMPARE(describe(track), describe(sampleTrack()));
        QCOMPARE(last, MARKER);
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
    }

    void onlyOverABufferAtTheSystemsForm_data()
    {
        QTest::addColumn<Prepare>("prepare");
        QTest::addColumn<bool>("active");
        // Changes nothing, which shows that the setup by itself gives an active reader; the rows
        // below then turn it inactive by their one change.
        QTest::newRow("buffer at the system's form") << Prepare([](QDataStream &, QBuffer &) {}) << true;
        QTest::newRow("other version")
            << Prepare([](QDataStream &in, QBuffer &) { in.setVersion(QDataStream::Qt_6_0); }) << false;
        QTest::newRow("little-endian")
            << Prepare([](QDataStream &in, QBuffer &) { in.setByteOrder(QDataStream::LittleEndian); })
            << false;
        QTest::newRow("failed already")
            << Prepare([](QDataStream &in, QBuffer &) { in.setStatus(QDataStream::ReadPastEnd); }) << false;
        QTest::newRow("transaction started")
            << Prepare([](QDataStream &in, QBuffer &) { in.startTransaction(); }) << false;
        // A device's open mode is chosen when it is opened, so the buffer is closed and opened
        // again. The stream keeps pointing to the same buffer.
        QTest::newRow("text mode") << Prepare([](QDataStream &, QBuffer &buffer) {
            buffer.close();
            buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        }) << false;
        QTest::newRow("no device") << Prepare([](QDataStream &in, QBuffer &) { in.setDevice(nullptr); })
                                   << false;
    }

    void onlyOverABufferAtTheSystemsForm()
    {
        QFETCH(Prepare, prepare);
        QFETCH(bool, active);
        QByteArray bytes = streamBytes(sampleTrack());
        // QBuffer works on the caller's array and the stream on the caller's buffer, so both are
        // declared before the stream and outlive it.
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QDataStream in(&buffer);
        in.setVersion(ZEL_STREAM_VERSION);
        prepare(in, buffer);
        const ZelBufferReader reader(in);
        QCOMPARE(reader.isActive(), active);
    }
};

QTEST_GUILESS_MAIN(TestBufferReader)
#include "tst_bufferreader.moc"
