/*
 * Checks how ZelGaplessXmlParser turns a gapless album document into a track list, and how it maps
 * between the time of one continuous stream and the time within a track. A small writer builds
 * documents from a few members, and the tests pass them in as text or let the parser fetch them
 * from a loopback HTTP server. The stream begins at the document's current track, so the start
 * offset links both directions of the mapping. The tests share constant data but no parser;
 * several load a valid document first, so that anything left over from it would show.
 */
#include "zelgaplessxmlparser.h"

#include "hostilexml.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "zelmediainfo.h"
#include "zeltrackpositioninfo.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QXmlStreamWriter>
#include <QtTest>

namespace {
// One entry of the track list to be written. Track number, disc number and artists are not held
// here, because the writer derives or fixes them.
struct Member
{
    QString title;
    qint64 duration;
    // Where the track begins in the whole run, that is the sum of the durations before it: after
    // 200 and 180 the third track begins at 380. The writer copies the value unchecked, so a new
    // row has to keep the sums right itself.
    qint64 position;
};

// A document in the form the media server writes: its type line, the
// version attribute, indented elements, the current track first.
QByteArray gaplessDocument(const QList<Member> &members, const QStringList &currentTitles)
{
    // The stream writer fills this array with UTF-8, so callers that want text decode it with
    // fromUtf8() while the HTTP tests send the bytes as they are.
    QByteArray document;
    QXmlStreamWriter writer(&document);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    // A bare document type without declarations must be accepted; the refused documents further
    // down differ by declaring entities inside theirs.
    writer.writeDTD(QStringLiteral("<!DOCTYPE DrovanAudioGaplessAlbumInfo>"));
    writer.writeStartElement(QStringLiteral("DrovanAudioGaplessAlbumInfo"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    // One CurrentTrack element per title: an empty list leaves the current track out, and two
    // titles make it ambiguous.
    for (const QString &title : currentTitles) {
        writer.writeStartElement(QStringLiteral("CurrentTrack"));
        // A null string leaves the title element out altogether, while an empty but non-null one
        // would still write an empty element.
        if (!title.isNull())
            writer.writeTextElement(QStringLiteral("title"), title);
        // The number stays 2 whatever the title is. A test that names "Three" and expects index 2
        // therefore shows that the title picks the current track, not this number.
        writer.writeTextElement(QStringLiteral("trackNumber"), QStringLiteral("2"));
        writer.writeTextElement(QStringLiteral("discNumber"), QStringLiteral("1"));
        writer.writeEndElement();
    }
    writer.writeStartElement(QStringLiteral("Album"));
    writer.writeTextElement(QStringLiteral("album"), QStringLiteral("An Album"));
    writer.writeTextElement(QStringLiteral("albumArtist"), QStringLiteral("Someone"));
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("TrackList"));
    int number = 0;
    for (const Member &member : members) {
        writer.writeStartElement(QStringLiteral("track"));
        writer.writeTextElement(QStringLiteral("title"), member.title);
        writer.writeTextElement(QStringLiteral("artists"),
            member.title + QStringLiteral(" A, ") + member.title + QStringLiteral(" B"));
        // Numbers count from 1 in list order, so the entry at index 2 carries track number 3.
        writer.writeTextElement(QStringLiteral("trackNumber"), QString::number(++number));
        writer.writeTextElement(QStringLiteral("discNumber"), QStringLiteral("1"));
        writer.writeTextElement(QStringLiteral("duration"), QString::number(member.duration));
        writer.writeTextElement(QStringLiteral("position"), QString::number(member.position));
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return document;
}

// The tracks begin at 0, 200 and 380 and the run lasts 620. Most expected times below are worked
// out from these numbers, so a change here means working them out again.
const QList<Member> threeTracks = { { QStringLiteral("One"), 200, 0 }, { QStringLiteral("Two"), 180, 200 },
    { QStringLiteral("Three"), 240, 380 } };

// The album of three played from its second track.
QString fromSecondTrack()
{
    // This makes the current index 1 and the start offset 200: a stream time t lies at t + 200 in
    // the run.
    return QString::fromUtf8(gaplessDocument(threeTracks, { QStringLiteral("Two") }));
}

// Builds the position as a renderer would give it for the whole stream. The duration 999 matches
// neither a track nor the run of 620, so a test can tell whether the parser replaced it or left it
// alone.
ZelTrackPositionInfo streamPosition(qint64 seconds)
{
    ZelTrackPositionInfo info;
    info.position = seconds;
    info.duration = 999;
    return info;
}

// Kept percent-encoded, since the same bytes serve as the path the loopback server answers and as
// the tail of the address given to the parser.
const QByteArray documentPath = "/%20!!All%20Tracks/12.3.gapless.xml";
} // namespace

// Qt Test runs the private slots, and one with a partner ending in _data runs once per row. QFETCH
// finds a column by its name and type, so both must agree with the addColumn() call. The class has
// no members, which keeps one test's parser from influencing the next.
class TestZelGaplessXmlParser : public QObject
{
    Q_OBJECT

private slots:
    void readsTheServersDocument()
    {
        LogCapture log;
        ZelGaplessXmlParser parser;
        parser.initFromXml(fromSecondTrack());

        const QList<ZelGaplessTrackEntry> tracks = parser.tracks();
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks.at(2).title, QStringLiteral("Three"));
        QCOMPARE(tracks.at(2).artists, QStringLiteral("Three A, Three B"));
        QCOMPARE(tracks.at(2).trackNumber, 3);
        QCOMPARE(tracks.at(2).discNumber, 1);
        QCOMPARE(tracks.at(2).duration, 240);
        QCOMPARE(tracks.at(2).position, 380);
        QCOMPARE(parser.currentIndex(), 1);
        // The start offset is the current track's own position, here that of "Two".
        QCOMPARE(parser.startOffset(), 200);
        // The layout's white space and the elements around the list are no
        // track fields.
        QCOMPARE(log.errors(), QStringList());
        // The whole document goes to the log.
        QVERIFY(log.anyContains(QStringLiteral("<title>Three</title>")));
    }

    void fieldsConvertAsTheirTypes()
    {
        LogCapture log;
        ZelGaplessXmlParser parser;
        // One entry holds the awkward values together: a number that does not parse, a duration
        // beyond 32 bits, a negative position, an unknown child and a repeated title. The second
        // track is an empty element.
        parser.initFromXml(QStringLiteral("<list><track><title>A</title><trackNumber>x7</trackNumber>"
                                          "<discNumber>2</discNumber><duration>4294967295</duration>"
                                          "<position>-5</position><rating>5</rating><title>B</title></track>"
                                          "<track/></list>"));
        const QList<ZelGaplessTrackEntry> tracks = parser.tracks();
        QCOMPARE(tracks.size(), 2);
        // Of two title elements in one track the later one wins.
        QCOMPARE(tracks.at(0).title, QStringLiteral("B"));
        // Text that is no number gives 0 and does not drop the entry.
        QCOMPARE(tracks.at(0).trackNumber, 0);
        QCOMPARE(tracks.at(0).discNumber, 2);
        // 4294967295 is 2^32 - 1, too large for a signed 32-bit integer, so the duration has to be
        // converted and kept as 64 bits.
        QCOMPARE(tracks.at(0).duration, Q_INT64_C(4294967295));
        QCOMPARE(tracks.at(0).position, -5);
        // An empty track element still takes a place in the list, with fields left at their
        // defaults; dropping it would shift the index of the tracks after it.
        QCOMPARE(tracks.at(1).title, QString());
        // The unknown child is logged and skipped; the entry stays.
        QCOMPARE(log.errors(),
            QStringList { QStringLiteral("ZelGaplessXmlParser::initFromXml(): error in parsing") });
        QVERIFY(log.contains(
            QStringLiteral("ZelGaplessXmlParser::initFromXml(): No or a lot of current tracks")));
        // With no CurrentTrack element the first entry becomes the current one.
        QCOMPARE(parser.currentIndex(), 0);
    }

    void currentTrack_data()
    {
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<QStringList>("currentTitles");
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("startOffset");
        // An empty string here means that the row makes no statement about the log.
        QTest::addColumn<QString>("logged");

        const QString none
            = QStringLiteral("ZelGaplessXmlParser::initFromXml(): No or a lot of current tracks");
        QTest::newRow("named") << threeTracks << QStringList { QStringLiteral("Three") } << 2 << qint64(380)
                               << QString();
        // Titles are compared from the start of the list, so "Same" finds index 1 at position 10
        // and not index 2 at position 30.
        QTest::newRow("two equal titles: the first")
            << QList<Member> { { QStringLiteral("Intro"), 10, 0 }, { QStringLiteral("Same"), 20, 10 },
                   { QStringLiteral("Same"), 30, 30 } }
            << QStringList { QStringLiteral("Same") } << 1 << qint64(10) << QString();
        QTest::newRow("no current track") << threeTracks << QStringList() << 0 << qint64(0) << none;
        // Two candidates are not resolved in favour of either: the parser goes back to index 0,
        // although both titles exist in the list.
        QTest::newRow("two current tracks")
            << threeTracks << QStringList { QStringLiteral("Two"), QStringLiteral("Three") } << 0 << qint64(0)
            << none;
        // A CurrentTrack element is present but names nothing, so the result is the same fallback
        // to index 0 as for a title that matches no track.
        QTest::newRow("current track without a title")
            << threeTracks << QStringList { QString() } << 0 << qint64(0) << QString();
        QTest::newRow("title of no track")
            << threeTracks << QStringList { QStringLiteral("Four") } << 0 << qint64(0) << QString();
        // Without tracks there is no index to fall back to, so the current index is NoEntry; code
        // that uses it to reach into the list has to check for that first.
        QTest::newRow("no tracks") << QList<Member>() << QStringList() << int(ZelGaplessXmlParser::NoEntry)
                                   << qint64(0)
                                   << QStringLiteral(
                                          "ZelGaplessXmlParser::initFromXml(): no songs in tracklist");
        QTest::newRow("no tracks, one current")
            << QList<Member>() << QStringList { QStringLiteral("Two") } << int(ZelGaplessXmlParser::NoEntry)
            << qint64(0) << QString();
    }

    void currentTrack()
    {
        QFETCH(QList<Member>, members);
        QFETCH(QStringList, currentTitles);
        QFETCH(int, current);
        QFETCH(qint64, startOffset);
        QFETCH(QString, logged);

        LogCapture log;
        ZelGaplessXmlParser parser;
        // A document read before leaves nothing behind.
        parser.initFromXml(fromSecondTrack());
        // The second document replaces the first completely. Leftovers would show as index 1 and
        // offset 200, the values of the document read just before.
        parser.initFromXml(QString::fromUtf8(gaplessDocument(members, currentTitles)));
        QCOMPARE(parser.tracks().size(), members.size());
        QCOMPARE(parser.currentIndex(), current);
        QCOMPARE(parser.startOffset(), startOffset);
        if (!logged.isEmpty())
            QVERIFY(log.contains(logged));

        // Every mapping works from there, whatever the list holds.
        ZelTrackPositionInfo info = streamPosition(5);
        // Both directions run on the same record, also with an empty list, where neither may index
        // into it. Then the 5 has to come through unchanged.
        parser.adjustPositionInfo(info);
        parser.streamTimeFromTrackTime(info);
        if (members.isEmpty())
            QCOMPARE(info.position, 5);
    }

    void streamTimeToTrackTime_data()
    {
        QTest::addColumn<qint64>("streamTime");
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("trackTime");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("changed");

        // Rows assume the stream begun at the second track, offset 200. Time 179 is 379 in the
        // run, still the second track; time 180 is 380, where the third begins, so a boundary
        // belongs to the track that starts there. Time 185 is 385, thus 5 into the third.
        QTest::newRow("start of the stream: the current track")
            << qint64(0) << 1 << qint64(0) << qint64(180) << false;
        QTest::newRow("within the current track") << qint64(179) << 1 << qint64(179) << qint64(180) << false;
        QTest::newRow("exactly at the next track") << qint64(180) << 2 << qint64(0) << qint64(240) << true;
        QTest::newRow("into the next track") << qint64(185) << 2 << qint64(5) << qint64(240) << true;
        // Past the end of the run: the last track, at its end.
        QTest::newRow("past the run") << qint64(500) << 2 << qint64(240) << qint64(240) << true;
    }

    void streamTimeToTrackTime()
    {
        QFETCH(qint64, streamTime);
        QFETCH(int, current);
        QFETCH(qint64, trackTime);
        QFETCH(qint64, duration);
        QFETCH(bool, changed);

        ZelGaplessXmlParser parser;
        parser.initFromXml(fromSecondTrack());
        // For the last row, 500 + 200 = 700 lies beyond the run's 620, so the expected position is
        // held at the last track's duration of 240 rather than growing to 320.
        ZelTrackPositionInfo info = streamPosition(streamTime);
        parser.adjustPositionInfo(info);
        QCOMPARE(parser.currentIndex(), current);
        QCOMPARE(info.position, trackTime);
        QCOMPARE(info.duration, duration);
        // Taking the flag also clears it, which is why the second call gives false even after a
        // change.
        QCOMPARE(parser.takeTrackChanged(), changed);
        QCOMPARE(parser.takeTrackChanged(), false);
        // The bar shows a time within the track and none left to play.
        QVERIFY(info.position <= info.duration);
    }

    void trackChangeIsReportedOncePerMove()
    {
        ZelGaplessXmlParser parser;
        parser.initFromXml(fromSecondTrack());
        QList<bool> changes;
        // With the offset of 200 these times fall at 210, 385, 390, 400 and 210 in the run. The
        // track moves from the second to the third at 185 and back at the final 10, so a step
        // backwards counts as a change too.
        for (const qint64 streamTime : { 10, 185, 190, 200, 10 }) {
            ZelTrackPositionInfo info = streamPosition(streamTime);
            parser.adjustPositionInfo(info);
            changes.append(parser.takeTrackChanged());
        }
        QCOMPARE(changes, (QList<bool> { false, true, false, false, true }));
    }

    void trackTimeToStreamTime()
    {
        ZelGaplessXmlParser parser;
        parser.initFromXml(fromSecondTrack());
        // The reverse mapping works from the current entry, so a position has to move the parser
        // to the third track first; without this step the 30 would be read as a time within the
        // second track.
        ZelTrackPositionInfo info = streamPosition(185);
        parser.adjustPositionInfo(info);
        QCOMPARE(parser.currentIndex(), 2);

        ZelTrackPositionInfo seek;
        seek.position = 30;
        parser.streamTimeFromTrackTime(seek);
        // 30 into the third track is 380 + 30 = 410 in the run, and less the start offset of 200
        // that is 210 in the stream.
        QCOMPARE(seek.position, 210);
        // The duration becomes that of the whole run, 200 + 180 + 240 = 620, without taking off
        // the offset.
        QCOMPARE(seek.duration, 620);

        // Without a list a time stays as it is.
        parser.reset();
        ZelTrackPositionInfo plain = streamPosition(30);
        parser.streamTimeFromTrackTime(plain);
        parser.adjustPositionInfo(plain);
        QCOMPARE(plain.position, 30);
        QCOMPARE(plain.duration, 999);
    }

    void mediaInfoNamesThePlayingTrack()
    {
        ZelGaplessXmlParser parser;
        ZelMediaInfo info;
        info.track.track.Title = QStringLiteral("Kept");
        // No document has been read yet, so the record must keep the title it came with.
        parser.adjustMediaInfo(info, 185);
        QCOMPARE(info.track.track.Title, QStringLiteral("Kept"));

        parser.initFromXml(fromSecondTrack());
        // Stream time 185 falls 5 into the third track, as in the position tests, and this call
        // moves the current index there as well.
        parser.adjustMediaInfo(info, 185);
        QCOMPARE(info.track.track.Title, QStringLiteral("Three"));
        // The track's artists text ends up in the album artist's name.
        QCOMPARE(info.track.albumArtist.Name, QStringLiteral("Three A, Three B"));
        // Titles may repeat within a run; the numbers tell the tracks apart.
        QCOMPARE(info.track.track.TrackNumber, 3u);
        QCOMPARE(info.track.track.DiscNumber, 1u);
        QCOMPARE(parser.currentIndex(), 2);
        // Moving there through the media record raises no track change.
        QCOMPARE(parser.takeTrackChanged(), false);
    }

    void refusedDocuments_data()
    {
        QTest::addColumn<QString>("xml");

        const QString valid = fromSecondTrack();
        QTest::newRow("empty") << QString();
        QTest::newRow("not XML") << QStringLiteral("<html><body>Not Found</body>");
        QTest::newRow("plain text") << QStringLiteral("404 Not Found");
        QTest::newRow("entity declaration")
            << QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"Two\">]>"
                              "<a><CurrentTrack><title>&e;</title></CurrentTrack>"
                              "<track><title>&e;</title><duration>5</duration></track></a>");
        QTest::newRow("entities that multiply")
            << QStringLiteral("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                              "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                              "<a><track><title>&c;</title></track></a>");
        // A comment as long as the size limit is put into an otherwise valid document, so its
        // length is the sole reason to refuse it.
        QString padded = valid;
        padded.insert(padded.indexOf(QLatin1String("<TrackList>")),
            QStringLiteral("<!--") + QString(ZelGaplessXmlParser::MaxDocumentSize, QLatin1Char('x'))
                + QStringLiteral("-->"));
        QTest::newRow("longer than a document may be") << padded;
        // Under the size cap; reading the title's text would recurse once
        // per level.
        const int levels = 100000;
        // Seven characters per level make about 700000 in all, so the refusal has to come from the
        // depth and not from the length.
        const QString deep = QStringLiteral("<a><track><title>") + QStringLiteral("<b>").repeated(levels)
            + QStringLiteral("x") + QStringLiteral("</b>").repeated(levels)
            + QStringLiteral("</title></track></a>");
        QVERIFY(deep.size() < ZelGaplessXmlParser::MaxDocumentSize);
        QTest::newRow("nested 100000 deep") << deep;
        // The title one level below the deepest allowed.
        QTest::newRow("nested one level too deep")
            << QStringLiteral("<a>").repeated(ZelGaplessXmlParser::MaxDocumentDepth - 1)
                + QStringLiteral("<track><title>Two</title></track>")
                + QStringLiteral("</a>").repeated(ZelGaplessXmlParser::MaxDocumentDepth - 1);
        // The root counts as an element too, so MaxDocumentElements tracks inside it make one too
        // many.
        QTest::newRow("more elements than a document has") << QStringLiteral("<a>")
                + QStringLiteral("<track/>").repeated(ZelGaplessXmlParser::MaxDocumentElements)
                + QStringLiteral("</a>");
    }

    void refusedDocuments()
    {
        QFETCH(QString, xml);

        LogCapture log;
        ZelGaplessXmlParser parser;
        // A valid list is loaded first, so the empty result below shows that a refusal discards
        // the old tracks instead of keeping them.
        parser.initFromXml(fromSecondTrack());
        parser.initFromXml(xml);
        QCOMPARE(parser.tracks().size(), 0);
        QCOMPARE(parser.currentIndex(), int(ZelGaplessXmlParser::NoEntry));
        QCOMPARE(parser.startOffset(), 0);
        QVERIFY(log.errors().contains(
            QStringLiteral("ZelGaplessXmlParser::initFromXml(): string is not an XML")));

        // After a refusal the mapping has to act as if there were no list: 185 and 999 pass
        // through untouched.
        ZelTrackPositionInfo info = streamPosition(185);
        parser.adjustPositionInfo(info);
        QCOMPARE(info.position, 185);
        QCOMPARE(info.duration, 999);
    }

    // A start tag with more attributes than a document carries is refused
    // before Qt's parser compares each with every earlier one: 100 000 on
    // one element took it half a minute of the GUI thread.
    void attributes_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("tracks"); // 0: refused

        const QByteArray real = gaplessDocument(threeTracks, { QStringLiteral("Two") });
        QTest::newRow("the real shape") << QString::fromUtf8(real) << 3;
        // The helper decides for each row whether its attribute count may still be read; a
        // document that is read yields the usual three tracks.
        for (const HostileXml::Case &row : HostileXml::attributeCases())
            QTest::newRow(row.name) << QString::fromUtf8(HostileXml::withAttributes(real, "track", row.count))
                                    << (row.read ? 3 : 0);
        const QString full = QString::fromUtf8(
            HostileXml::filledWithAttributes(real, "track", ZelGaplessXmlParser::MaxDocumentSize));
        // The document is exactly as long as allowed, so the size check lets it pass and the
        // attribute limit has to refuse it.
        QCOMPARE(full.size(), ZelGaplessXmlParser::MaxDocumentSize);
        QTest::newRow("attributes up to the size limit") << full << 0;
    }

    void attributes()
    {
        QFETCH(QString, xml);
        QFETCH(int, tracks);
        ZelGaplessXmlParser parser;
        QElapsedTimer clock;
        clock.start();
        parser.initFromXml(xml);
        // The time is checked before the result, because a correct refusal that comes too late
        // would still block the calling thread.
        QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(parser.tracks().size(), tracks);
        // A document that is read keeps "Two" as its current track, hence index 1.
        QCOMPARE(parser.currentIndex(), tracks > 0 ? 1 : int(ZelGaplessXmlParser::NoEntry));
    }

    // The document is read as a plain DOM document, without name-space
    // processing: a prefix nobody declared is part of an element's name, as
    // it always was, and the limits count every level behind it.
    void undeclaredPrefixes_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("tracks"); // 0: refused

        QString shallow = fromSecondTrack();
        // The search text starts with the angle bracket, so the name in the document type line
        // stays as it is and just the root's start tag changes. The end tag needs its own
        // replacement, or the document would no longer be well formed.
        shallow.replace(QLatin1String("<DrovanAudioGaplessAlbumInfo"), QLatin1String("<x:album"));
        shallow.replace(QLatin1String("</DrovanAudioGaplessAlbumInfo>"), QLatin1String("</x:album>"));
        // Guards the row against a replacement that finds nothing, which would leave it testing
        // the ordinary document.
        QVERIFY(shallow.contains(QLatin1String("<x:album")));
        QTest::newRow("undeclared prefix, shallow") << shallow << 3;
        const int levels = 100000;
        const QString deep = QStringLiteral("<x:album>") + QStringLiteral("<b>").repeated(levels)
            + QStringLiteral("</b>").repeated(levels) + QStringLiteral("</x:album>");
        QVERIFY(deep.size() < ZelGaplessXmlParser::MaxDocumentSize);
        QTest::newRow("undeclared prefix, then 100 000 deep") << deep << 0;
        // The prefixed root, MaxDocumentDepth - 3 inner levels, the track and its title add up to
        // exactly MaxDocumentDepth, the deepest document that is still read.
        QTest::newRow("undeclared prefix on a track, as deep as allowed") << QStringLiteral("<x:album>")
                + QStringLiteral("<a>").repeated(ZelGaplessXmlParser::MaxDocumentDepth - 3)
                + QStringLiteral("<track><title>Two</title></track>")
                + QStringLiteral("</a>").repeated(ZelGaplessXmlParser::MaxDocumentDepth - 3)
                + QStringLiteral("</x:album>") << 1;
    }

    void undeclaredPrefixes()
    {
        QFETCH(QString, xml);
        QFETCH(int, tracks);

        LogCapture log;
        ZelGaplessXmlParser parser;
        QElapsedTimer clock;
        clock.start();
        parser.initFromXml(xml);
        // A ceiling only: a refusal comes within the first levels.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(parser.tracks().size(), tracks);
        // The track count alone cannot show a refusal, because the deep document has no track in
        // it anyway; the log tells a refused document from an empty one.
        const bool refused = log.errors().contains(
            QStringLiteral("ZelGaplessXmlParser::initFromXml(): string is not an XML"));
        QCOMPARE(refused, tracks == 0);
        if (refused)
            QVERIFY(
                log.anyContains(QStringLiteral("ZelGaplessXmlParser::initFromXml(): document refused: ")));
    }

    void downloadsTheDocument()
    {
        LogCapture log;
        LoopbackHttp http;
        http.setHttp(documentPath, 200, "text/xml", fromSecondTrack().toUtf8());
        ZelGaplessXmlParser parser;
        const QString url = http.base() + QString::fromLatin1(documentPath);
        // The download runs in the background, so the list is filled once the event loop turns,
        // which the waiting comparison below takes care of.
        parser.initFromUrl(url);
        QTRY_COMPARE_WITH_TIMEOUT(parser.tracks().size(), 3, 30000);
        QCOMPARE(parser.url(), url);
        QCOMPARE(parser.currentIndex(), 1);
        QVERIFY(log.contains(
            QStringLiteral("ZelGaplessXmlParser::initFromUrl(): network configuration: default: Unknown")));
        QVERIFY(log.contains(QStringLiteral("ZelGaplessXmlParser::initFromUrl(): networkManagerState: 1")));

        // The same address again: nothing is fetched.
        parser.initFromUrl(url);
        QCOMPARE(parser.tracks().size(), 3);
        // After a reset the same address is fetched again.
        parser.reset();
        // A reset clears the list and the remembered address at once; a remembered address would
        // make the next call count as a repeat.
        QCOMPARE(parser.tracks().size(), 0);
        QCOMPARE(parser.url(), QString());
        parser.initFromUrl(url);
        QTRY_COMPARE_WITH_TIMEOUT(parser.tracks().size(), 3, 30000);
        QCOMPARE(http.requests(documentPath), 2);
        // No reply object outlives its reading.
        QTRY_COMPARE_WITH_TIMEOUT(parser.findChildren<QNetworkReply *>().size(), 0, 30000);
    }

    void refusedDownloads_data()
    {
        QTest::addColumn<QByteArray>("raw");

        QTest::newRow("not found") << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // The document is valid and merely padded with spaces past the limit, so its length is
        // what gets it refused.
        QTest::newRow("over a mebibyte, announced") << LoopbackHttp::answer(
            "text/xml", fromSecondTrack().toUtf8() + QByteArray(ZelGaplessXmlParser::MaxDocumentSize, ' '));
        // This answer has no Content-Length, so the body lasts until the connection closes and its
        // size shows only while the data arrives. A limit that looked at the header alone would
        // miss it.
        QByteArray unannounced
            = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + fromSecondTrack().toUtf8();
        unannounced.append(QByteArray(2 * ZelGaplessXmlParser::MaxDocumentSize, ' '));
        QTest::newRow("over a mebibyte, unannounced") << unannounced;
    }

    void refusedDownloads()
    {
        QFETCH(QByteArray, raw);

        LogCapture log;
        LoopbackHttp http;
        http.setRaw(documentPath, raw);
        ZelGaplessXmlParser parser;
        // A list read before stays only until the new document is refused.
        parser.initFromXml(fromSecondTrack());
        // The spy needs the parser's own network manager, found among its child objects, and has
        // to be in place before the request starts so that the end of the reply is not missed.
        auto *manager = parser.findChild<QNetworkAccessManager *>();
        QVERIFY(manager);
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);
        parser.initFromUrl(http.base() + QString::fromLatin1(documentPath));
        QVERIFY(finished.wait(30000));
        QCOMPARE(parser.tracks().size(), 0);
        // A failed or oversized download ends with the same log line as text that is not XML.
        QVERIFY(log.errors().contains(
            QStringLiteral("ZelGaplessXmlParser::initFromXml(): string is not an XML")));
    }

    void documentOfAnAddressGivenUpIsNotUsed()
    {
        LoopbackHttp http;
        // Both answers are held back until released, which lets the test fix the order in which
        // requests, resets and answers happen. The two documents differ in their current track, so
        // the result shows which one was used.
        http.setHeld(documentPath, LoopbackHttp::answer("text/xml", fromSecondTrack().toUtf8()));
        const QByteArray otherPath = "/%20!!All%20Tracks/14.1.gapless.xml";
        http.setHeld(otherPath, LoopbackHttp::answer("text/xml", gaplessDocument(threeTracks, { "Three" })));
        ZelGaplessXmlParser parser;
        auto *manager = parser.findChild<QNetworkAccessManager *>();
        QSignalSpy finished(manager, &QNetworkAccessManager::finished);

        // The next track is no gapless one: its document never comes.
        parser.initFromUrl(http.base() + QString::fromLatin1(documentPath));
        // The request has to reach the server before the reset, or the test would not cover a
        // download already under way.
        QTRY_COMPARE_WITH_TIMEOUT(http.heldCount(documentPath), 1, 30000);
        parser.reset();
        http.release(documentPath);
        // The finished signal is awaited first; checking the empty list earlier would pass merely
        // because nothing had come back yet.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(parser.tracks().size(), 0);

        // Another gapless track follows before the first one's document came.
        parser.initFromUrl(http.base() + QString::fromLatin1(documentPath));
        QTRY_COMPARE_WITH_TIMEOUT(http.heldCount(documentPath), 1, 30000);
        parser.initFromUrl(http.base() + QString::fromLatin1(otherPath));
        QTRY_COMPARE_WITH_TIMEOUT(http.heldCount(otherPath), 1, 30000);
        // The abandoned document is released first, so it gets the chance to fill the list before
        // the wanted one.
        http.release(documentPath);
        http.release(otherPath);
        // One reply finished in the first half and two more belong to this one, so a count of 3
        // means that none is still open.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 30000);
        QCOMPARE(parser.tracks().size(), 3);
        // Index 2 and offset 380 belong to the second address, whose current track is "Three"; the
        // abandoned document would have given 1 and 200.
        QCOMPARE(parser.currentIndex(), 2);
        QCOMPARE(parser.startOffset(), 380);
    }
};

// Runs the tests with a core application and no GUI, which still provides the event loop the
// downloads need. The moc include below it is required because the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestZelGaplessXmlParser)
#include "tst_zelgaplessxmlparser.moc"
