/*
 * Checks how a track record is turned into the DIDL-Lite text sent to a UPnP renderer, and how
 * such text is read back. Three static functions are under test: didlFromTrackInfo() writes,
 * trackInfoFromDidl() reads, and trackIdFromUri() finds the track id in an address. Each test has
 * a _data slot that fills a table, and Qt Test runs the slot of the same name once per row. The
 * records and address helpers at the top supply the rows, while LogCapture shows what the
 * functions logged. It is text in and text out, with no renderer or network involved.
 */
#include "zelupnpcontroller.h"

#include "logcapture.h"

#include <QtTest>

namespace {
// Ends in a slash, so paths are appended directly. The track, cover and gapless document addresses
// expected below start with it, except where a row names a foreign host.
const QString base = QStringLiteral("http://10.0.0.2:56565/");
// The written document is compared character by character, so attribute order, the empty ids and
// the missing line breaks are all part of the expectation.
const QString opening = QStringLiteral(
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\""
    " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">"
    "<container id=\"\" parentID=\"\" restricted=\"1\" searchable=\"0\">");
// The empty class element follows the res element and closes the container, which the opening text
// started.
const QString closing = QStringLiteral("<upnp:class></upnp:class></container></DIDL-Lite>");
// Ends the protocolInfo attribute for every type in the table. The MP3 row has a profile name in
// front of it, the other rows do not.
const QString audioFlags = QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");

// Joined with + instead of arg(), which would take the "%20" escapes for markers.
QString trackUrl(const QString &name)
{
    return base + QStringLiteral("%20!!All%20Tracks/") + name;
}

// Numbers the artists 100, 101 and so on in the order given. Empty names are kept, as one row
// tests that the writer skips them.
QList<ZelArtist> artistsNamed(const QStringList &names)
{
    QList<ZelArtist> artists;
    qint64 id = 100;
    for (const QString &name : names)
        artists.append(ZelArtist(id++, name));
    return artists;
}

// A single track of an album that is not gapless, without cover and without
// any artist.
ZelFullTrackInfo plainTrack()
{
    ZelFullTrackInfo info;
    info.track.id = 12;
    info.track.Title = QStringLiteral("Plain Song");
    info.track.FileName = QStringLiteral(".mp3");
    // In seconds: 245 is 4 * 60 + 5 and is written as "0:04:05.000".
    info.track.Duration = 245;
    info.track.SampleRate = 44100;
    info.track.BitsPerSample = 16;
    info.album = ZelAlbum(7, 1, QStringLiteral("Album"));
    return info;
}

// A track of a gapless album with two covers, an album artist and two track
// artists; the run from it holds four tracks.
ZelFullTrackInfo gaplessTrack()
{
    ZelFullTrackInfo info;
    info.track.id = 5127;
    info.track.Title = QStringLiteral("Intro");
    info.track.FileName = QStringLiteral(".flac");
    // Chosen to fill hours, minutes and seconds: 3725 is 3600 + 2 * 60 + 5, written as
    // "1:02:05.000".
    info.track.Duration = 3725;
    // Written to and read from the bitrate attribute of the res element, so 128 appears there as
    // bitrate="128".
    info.track.BPM = 128;
    info.track.SampleRate = 96000;
    info.track.BitsPerSample = 24;
    // Becomes the second number in the name of the gapless document, "5127.4.gapless.xml", once
    // the album is marked gapless below.
    info.track.GaplessCount = 4;
    info.album = ZelAlbum(8, 1, QStringLiteral("Live"));
    info.album.Gapless = 1;
    info.albumArtist = ZelArtist(3, QStringLiteral("Alpha"));
    info.artists = artistsNamed({ QStringLiteral("Beta"), QStringLiteral("Gamma") });
    // The first cover alone is written, by its id: "31.cover" under the base address. The file
    // names given here do not appear in the document.
    info.coverArts = { ZelCoverArt(31, QStringLiteral("a.jpg")), ZelCoverArt(32, QStringLiteral("b.jpg")) };
    return info;
}

// Title and artists that need every one of the five escapes.
ZelFullTrackInfo escapedTrack()
{
    ZelFullTrackInfo info;
    info.track.id = 640;
    // Holds &, <, >, the double quote and the apostrophe, each of which must become an entity in
    // the text.
    info.track.Title = QStringLiteral("Rock & Roll <\"Live\"> 'n' more");
    info.track.FileName = QStringLiteral(".wav");
    info.track.Duration = 59;
    info.track.SampleRate = 48000;
    info.track.BitsPerSample = 16;
    info.albumArtist = ZelArtist(4, QStringLiteral("\"Q\" & 'A'"));
    info.artists = artistsNamed({ QStringLiteral("<Duo> & 'Friends'") });
    return info;
}

// An internet radio station: an extension the media server has no type for.
ZelFullTrackInfo radioStation()
{
    ZelFullTrackInfo info;
    // The fields not set here show what the writer does with zeros: a duration of "0:00:00.000"
    // and 0 for the sample values.
    info.track.id = 3;
    info.track.Title = QStringLiteral("Station");
    info.track.FileName = QStringLiteral(".radio");
    return info;
}

// A DIDL-Lite document around the objects, as a renderer would write it.
QString rendererDocument(const QString &objects)
{
    // Holds the given objects directly, without the container that the controller's own documents
    // have, so the rows supply the items themselves. The prefixes must be declared here, since an
    // undeclared one is an XML error.
    return QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                          "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                          "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                          "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">")
        + objects + QStringLiteral("</DIDL-Lite>");
}

// Reduces the covers to their names, so that a row can state them as a plain string list.
QStringList coverNames(const ZelFullTrackInfo &info)
{
    QStringList names;
    for (const ZelCoverArt &cover : info.coverArts)
        names.append(cover.FileName);
    return names;
}

// Used to pick the writer's gapless lines out of the log; the address of the document follows it.
const QString gaplessPrefix = QStringLiteral("ZelUPnPController::didlFromTrackInfo(): gapless: ");
// The complete line the reader logs when the id in the address overrides the number in the
// document. Tests count it to tell a replaced id from one that simply matched.
const QString replacedLine = QStringLiteral(
    "ZelUPnPController::trackInfoFromDidl(): UriId != OriginalTrackNumber. Replacing trackId with UriId");
} // namespace

class TestZelUPnPController : public QObject
{
    Q_OBJECT

private slots:
    void documents_data();
    void documents();
    void combinedArtists_data();
    void combinedArtists();
    void trackIds_data();
    void trackIds();
    void trackIdFromUri_data();
    void trackIdFromUri();
    void roundTrip_data();
    void roundTrip();
    void rendererDocuments_data();
    void rendererDocuments();
    void unreadableDocuments_data();
    void unreadableDocuments();
};

// The last column is the log line expected for a gapless document, empty when there should be
// none. The rows differ in extension, since that decides the type in protocolInfo.
void TestZelUPnPController::documents_data()
{
    QTest::addColumn<ZelFullTrackInfo>("record");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("gaplessLine");

    // What stays when there is nothing to say: the creator and genre become "Unknown", the artist
    // element is written empty, and the album art and album artist elements are left out.
    QTest::newRow("not gapless, no cover, no artists")
        << plainTrack() << trackUrl(QStringLiteral("12.0.track.mp3"))
        << opening
            + "<dc:title>Plain Song</dc:title><dc:creator>Unknown</dc:creator><upnp:artist></upnp:artist>"
              "<upnp:genre>Unknown</upnp:genre><upnp:longDescription>.mp3</upnp:longDescription>"
              "<upnp:originalTrackNumber>12</upnp:originalTrackNumber>"
              "<res duration=\"0:04:05.000\" size=\"0\" bitrate=\"0\" bitsPerSample=\"16\" "
              "sampleFrequency=\"44100\" protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;"
            + audioFlags + "\">http://10.0.0.2:56565/%20!!All%20Tracks/12.0.track.mp3</res>" + closing
        << QString();

    // For a gapless album dc:creator carries the address of the gapless document in place of a
    // name. The album artist appears twice, at the head of the combined text and alone in an
    // element with a role.
    QTest::newRow("gapless album, cover, album artist")
        << gaplessTrack() << trackUrl(QStringLiteral("5127.0.track.flac"))
        << opening
            + "<dc:title>Intro</dc:title>"
              "<dc:creator>http://10.0.0.2:56565/%20!!All%20Tracks/5127.4.gapless.xml</dc:creator>"
              "<upnp:artist>Alpha; Beta, Gamma</upnp:artist><upnp:artist "
              "role=\"AlbumArtist\">Alpha</upnp:artist>"
              "<upnp:genre>Unknown</upnp:genre><upnp:albumArtURI>http://10.0.0.2:56565/31.cover</"
              "upnp:albumArtURI>"
              "<upnp:longDescription>.flac</upnp:longDescription>"
              "<upnp:originalTrackNumber>5127</upnp:originalTrackNumber>"
              "<res duration=\"1:02:05.000\" size=\"0\" bitrate=\"128\" bitsPerSample=\"24\" "
              "sampleFrequency=\"96000\" protocolInfo=\"http-get:*:audio/flac:"
            + audioFlags + "\">http://10.0.0.2:56565/%20!!All%20Tracks/5127.0.track.flac</res>" + closing
        << gaplessPrefix + "http://10.0.0.2:56565/%20!!All%20Tracks/5127.4.gapless.xml";

    // The escapes apply to the title and to both artist elements. The quotes must be replaced
    // there too, although XML would permit them in element text.
    QTest::newRow("all five escapes") << escapedTrack() << trackUrl(QStringLiteral("640.0.track.wav"))
                                      << opening
            + "<dc:title>Rock &amp; Roll &lt;&quot;Live&quot;&gt; &apos;n&apos; more</dc:title>"
              "<dc:creator>Unknown</dc:creator>"
              "<upnp:artist>&quot;Q&quot; &amp; &apos;A&apos;; &lt;Duo&gt; &amp; "
              "&apos;Friends&apos;</upnp:artist>"
              "<upnp:artist role=\"AlbumArtist\">&quot;Q&quot; &amp; &apos;A&apos;</upnp:artist>"
              "<upnp:genre>Unknown</upnp:genre><upnp:longDescription>.wav</upnp:longDescription>"
              "<upnp:originalTrackNumber>640</upnp:originalTrackNumber>"
              "<res duration=\"0:00:59.000\" size=\"0\" bitrate=\"0\" bitsPerSample=\"16\" "
              "sampleFrequency=\"48000\" protocolInfo=\"http-get:*:audio/x-wav:"
            + audioFlags + "\">http://10.0.0.2:56565/%20!!All%20Tracks/640.0.track.wav</res>" + closing
                                      << QString();

    // The renderer must be able to read the protocol information even for
    // a type the media server has no entry for.
    QTest::newRow("radio station") << radioStation() << QStringLiteral("http://192.168.1.9:8000/live?a=1&b=2")
                                   << opening
            + "<dc:title>Station</dc:title><dc:creator>Unknown</dc:creator><upnp:artist></upnp:artist>"
              "<upnp:genre>Unknown</upnp:genre><upnp:longDescription>.radio</upnp:longDescription>"
              "<upnp:originalTrackNumber>3</upnp:originalTrackNumber>"
              "<res duration=\"0:00:00.000\" size=\"0\" bitrate=\"0\" bitsPerSample=\"0\" "
              "sampleFrequency=\"0\" protocolInfo=\"http-get:*:application/octet-stream:"
            + audioFlags + "\">http://192.168.1.9:8000/live?a=1&amp;b=2</res>" + closing
                                   << QString();
}

// Compares the whole document in one step, so an element that is added, dropped or moved shows up
// in every row.
void TestZelUPnPController::documents()
{
    QFETCH(ZelFullTrackInfo, record);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QFETCH(QString, gaplessLine);
    LogCapture log;
    QCOMPARE(ZelUPnPController::didlFromTrackInfo(record, base, url), expected);
    // Collects the matching lines instead of looking for one, which also catches a line logged
    // twice or one logged for an album that is not gapless.
    QStringList gaplessLines;
    for (const QString &text : log.texts())
        if (text.startsWith(gaplessPrefix))
            gaplessLines.append(text);
    QCOMPARE(gaplessLines, gaplessLine.isEmpty() ? QStringList() : QStringList { gaplessLine });
}

// The combined text is the album artist, then "; ", then the track artists joined by ", ". Reading
// takes the album artist from the element with the role; without one it falls back to the combined
// text up to its first semicolon.
void TestZelUPnPController::combinedArtists_data()
{
    QTest::addColumn<QString>("albumArtist");
    QTest::addColumn<QStringList>("trackArtists");
    QTest::addColumn<QString>("combined");
    // The album artist as a renderer hands the document back.
    QTest::addColumn<QString>("readBack");

    // A sole track artist who is also the album artist is named once, not as "Alpha; Alpha".
    QTest::newRow("album artist is the track artist") << "Alpha" << QStringList { "Alpha" } << "Alpha"
                                                      << "Alpha";
    QTest::newRow("album artist and two others")
        << "Alpha" << QStringList { "Beta", "Gamma" } << "Alpha; Beta, Gamma"
        << "Alpha";
    // With further track artists the list is kept complete, so the album artist's name appears
    // twice.
    QTest::newRow("album artist among the track artists")
        << "Alpha" << QStringList { "Alpha", "Beta" } << "Alpha; Alpha, Beta"
        << "Alpha";
    QTest::newRow("no album artist") << "" << QStringList { "Beta" } << "Beta"
                                     << "Beta";
    // No semicolon, so both names come back as one album artist. The comma does not separate them.
    QTest::newRow("no album artist, two track artists")
        << "" << QStringList { "Beta", "Gamma" } << "Beta, Gamma"
        << "Beta, Gamma";
    // Empty names must not leave separators behind, such as ", Beta, ".
    QTest::newRow("empty names skipped") << "" << QStringList { "", "Beta", "" } << "Beta"
                                         << "Beta";
    QTest::newRow("album artist only") << "Alpha" << QStringList() << "Alpha"
                                       << "Alpha";
    // Even then one artist element is written, with no text.
    QTest::newRow("nothing at all") << "" << QStringList() << ""
                                    << "";
}

// Works on the artist elements alone; the rest of the record is the plain track. The names in the
// table contain nothing that needs escaping, so they can be put into the expected text as they
// are.
void TestZelUPnPController::combinedArtists()
{
    QFETCH(QString, albumArtist);
    QFETCH(QStringList, trackArtists);
    QFETCH(QString, combined);
    QFETCH(QString, readBack);
    ZelFullTrackInfo record = plainTrack();
    record.albumArtist.Name = albumArtist;
    record.artists = artistsNamed(trackArtists);
    const QString document
        = ZelUPnPController::didlFromTrackInfo(record, base, trackUrl(QStringLiteral("12.0.track.mp3")));

    QString artistElements = QStringLiteral("<upnp:artist>") + combined + QStringLiteral("</upnp:artist>");
    // The element with the role is written only when there is an album artist to name.
    if (!albumArtist.isEmpty())
        artistElements += QStringLiteral("<upnp:artist role=\"AlbumArtist\">") + albumArtist
            + QStringLiteral("</upnp:artist>");
    // Including the neighbours on both sides fixes the place of the artist elements and leaves no
    // room for another between them.
    QVERIFY2(document.contains(QStringLiteral("<dc:creator>Unknown</dc:creator>") + artistElements
                 + QStringLiteral("<upnp:genre>")),
        qPrintable(document));
    // The search text has no closing bracket, so it also matches the element with a role
    // attribute.
    QCOMPARE(document.count(QStringLiteral("<upnp:artist")), albumArtist.isEmpty() ? 1 : 2);
    QCOMPARE(ZelUPnPController::trackInfoFromDidl(document).albumArtist.Name, readBack);
}

// The originalTrackNumber element holds the low 32 bits of an id, while the address can carry it
// whole. The reader therefore prefers the id in the address and logs it when the two differ. The
// rows sit around 4294967296, which is 2 to the power of 32.
void TestZelUPnPController::trackIds_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("url");
    // The upnp:originalTrackNumber element, empty when it is left out.
    QTest::addColumn<QString>("element");
    QTest::addColumn<qint64>("readBack");
    QTest::addColumn<bool>("replaced");

    const QString stream = QStringLiteral("http://10.0.0.9:8000/stream.mp3");
    // 4294967297 is 2 to the power of 32 plus 1, so the element says 1. The address of this stream
    // holds no id to correct it, and 1 is what comes back.
    QTest::newRow("above 32 bits, address without id")
        << Q_INT64_C(4294967297) << stream << "<upnp:originalTrackNumber>1</upnp:originalTrackNumber>"
        << Q_INT64_C(1) << false;
    // The same id, but the address names it. The reader finds 1 and 4294967297, takes the latter
    // and logs the replacement.
    QTest::newRow("above 32 bits, address names it")
        << Q_INT64_C(4294967297) << trackUrl(QStringLiteral("4294967297.0.track.flac"))
        << "<upnp:originalTrackNumber>1</upnp:originalTrackNumber>" << Q_INT64_C(4294967297) << true;
    // The low 32 bits are 0, which is no track number, so the element is left out. A readable
    // document with no id anywhere gives 0, not -1.
    QTest::newRow("low 32 bits zero, address without id")
        << Q_INT64_C(4294967296) << stream << "" << Q_INT64_C(0) << false;
    // A missing element counts as 0 in the comparison, so taking the id from the address is logged
    // as a replacement here too.
    QTest::newRow("low 32 bits zero, address names it")
        << Q_INT64_C(4294967296) << trackUrl(QStringLiteral("4294967296.0.track.flac")) << ""
        << Q_INT64_C(4294967296) << true;
    // The largest value the element can hold. A signed 32-bit conversion on either side would turn
    // it into -1.
    QTest::newRow("all 32 bits set") << Q_INT64_C(4294967295) << stream
                                     << "<upnp:originalTrackNumber>4294967295</upnp:originalTrackNumber>"
                                     << Q_INT64_C(4294967295) << false;
    // Both sources say 57, so nothing is replaced and nothing may be logged.
    QTest::newRow("address agrees") << Q_INT64_C(57) << trackUrl(QStringLiteral("57.0.track.flac"))
                                    << "<upnp:originalTrackNumber>57</upnp:originalTrackNumber>"
                                    << Q_INT64_C(57) << false;
}

void TestZelUPnPController::trackIds()
{
    QFETCH(qint64, id);
    QFETCH(QString, url);
    QFETCH(QString, element);
    QFETCH(qint64, readBack);
    QFETCH(bool, replaced);
    ZelFullTrackInfo record = plainTrack();
    record.track.id = id;
    const QString document = ZelUPnPController::didlFromTrackInfo(record, base, url);
    // An empty column means the element must be absent altogether, not present without text.
    // Otherwise the match runs on into the res element, which fixes the order of the two.
    if (element.isEmpty())
        QVERIFY2(!document.contains(QStringLiteral("originalTrackNumber")), qPrintable(document));
    else
        QVERIFY2(document.contains(element + QStringLiteral("<res ")), qPrintable(document));

    // Capturing starts after the document is written, so the count covers the reader's lines
    // alone.
    LogCapture log;
    QCOMPARE(ZelUPnPController::trackInfoFromDidl(document).track.id, readBack);
    QCOMPARE(log.count(replacedLine), replaced ? 1 : 0);
}

// The last part of the path is split at its dots. Three or four parts are accepted, as in
// "123.track.flac" and "123.0.track.flac", with the id in front. Whatever does not fit, or gives
// an id below 1, yields -1.
void TestZelUPnPController::trackIdFromUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<qint64>("id");

    QTest::newRow("track") << trackUrl(QStringLiteral("123.track.flac")) << Q_INT64_C(123);
    QTest::newRow("track with its number") << trackUrl(QStringLiteral("123.0.track.flac")) << Q_INT64_C(123);
    QTest::newRow("gapless stream") << trackUrl(QStringLiteral("123.5.gapless.wav")) << Q_INT64_C(123);
    // Two parts only: a number in front of an extension is not enough to make it a track.
    QTest::newRow("plain file name") << trackUrl(QStringLiteral("123.flac")) << Q_INT64_C(-1);
    QTest::newRow("not a number") << trackUrl(QStringLiteral("abc.track.flac")) << Q_INT64_C(-1);
    // Five parts are one too many, even though the name starts with a number and ends like a
    // track.
    QTest::newRow("five parts") << trackUrl(QStringLiteral("123.1.2.track.flac")) << Q_INT64_C(-1);
    QTest::newRow("zero") << trackUrl(QStringLiteral("0.track.flac")) << Q_INT64_C(-1);
    QTest::newRow("negative") << trackUrl(QStringLiteral("-4.track.flac")) << Q_INT64_C(-1);
    QTest::newRow("empty") << QString() << Q_INT64_C(-1);
    // Slashes at the end are passed over, and the colon of the port does not disturb the search
    // for the name.
    QTest::newRow("port and trailing slashes")
        << QStringLiteral("http://10.0.0.2:56565/%20!!All%20Tracks/123.track.flac//") << Q_INT64_C(123);
    QTest::newRow("port only") << QStringLiteral("http://10.0.0.2:56565/") << Q_INT64_C(-1);
    // Without any slash the whole text is the name.
    QTest::newRow("a name without a path") << QStringLiteral("77.track.wav") << Q_INT64_C(77);
    QTest::newRow("above 32 bits") << trackUrl(QStringLiteral("4294967297.track.flac"))
                                   << Q_INT64_C(4294967297);
    // Twenty digits exceed the largest qint64, 9223372036854775807, so the conversion fails and no
    // id may be made of the overflow.
    QTest::newRow("beyond 64 bits") << trackUrl(QStringLiteral("99999999999999999999.track.flac"))
                                    << Q_INT64_C(-1);
}

// The function is static and depends on its argument alone, so one comparison per row is enough.
void TestZelUPnPController::trackIdFromUri()
{
    QFETCH(QString, uri);
    QFETCH(qint64, id);
    QCOMPARE(ZelUPnPController::trackIdFromUri(uri), id);
}

// Records that should survive writing and reading again. The covers have a column of their own,
// because they come back as addresses and not as the ids and file names that went in.
void TestZelUPnPController::roundTrip_data()
{
    QTest::addColumn<ZelFullTrackInfo>("record");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("covers");

    // Made from the gapless record, but with the mark and the covers removed, so it also shows
    // that an empty cover list stays empty.
    ZelFullTrackInfo track57 = gaplessTrack();
    track57.track.id = 57;
    track57.album.Gapless = 0;
    track57.coverArts.clear();
    QTest::newRow("track 57") << track57 << trackUrl(QStringLiteral("57.track.flac")) << QStringList();
    // Two covers went in and one comes back, since the writer names just the first.
    QTest::newRow("gapless album track") << gaplessTrack() << trackUrl(QStringLiteral("5127.0.track.flac"))
                                         << QStringList { "http://10.0.0.2:56565/31.cover" };
    QTest::newRow("escaped texts") << escapedTrack() << trackUrl(QStringLiteral("640.0.track.wav"))
                                   << QStringList();
}

// Compares the fields that the document can carry. The track artists are not compared, as they are
// merged into one text on writing.
void TestZelUPnPController::roundTrip()
{
    QFETCH(ZelFullTrackInfo, record);
    QFETCH(QString, url);
    QFETCH(QStringList, covers);
    const QString document = ZelUPnPController::didlFromTrackInfo(record, base, url);
    // Started between writing and reading, so the checks on log concern the reader only.
    LogCapture log;
    const ZelFullTrackInfo back = ZelUPnPController::trackInfoFromDidl(document);
    QCOMPARE(back.track.id, record.track.id);
    QCOMPARE(back.track.FileName, record.track.FileName);
    QCOMPARE(back.track.Title, record.track.Title);
    QCOMPARE(back.albumArtist.Name, record.albumArtist.Name);
    // Passes through the bitrate attribute in both directions.
    QCOMPARE(back.track.BPM, record.track.BPM);
    QCOMPARE(back.track.SampleRate, record.track.SampleRate);
    QCOMPARE(back.track.BitsPerSample, record.track.BitsPerSample);
    QCOMPARE(coverNames(back), covers);
    // The cover address ends up in FileName. The ids must be -1, so that the entry is not taken
    // for a cover known by its id, and the other file names stay empty.
    for (const ZelCoverArt &cover : back.coverArts) {
        QCOMPARE(cover.id, Q_INT64_C(-1));
        QCOMPARE(cover.idAlbum, Q_INT64_C(-1));
        QVERIFY(cover.scaledFileName.isEmpty() && cover.BmpFileName.isEmpty());
    }
    QVERIFY(log.errors().isEmpty());
    // The addresses in these rows name the same ids as the records, so no id may be replaced on
    // the way.
    QVERIFY(!log.contains(replacedLine));
    // The document names the address it plays, which may be a station's
    // with a password and key: it is logged by its size only.
    QVERIFY(log.contains(
        QStringLiteral("ZelUPnPController::trackInfoFromDidl(): %1 characters").arg(document.size())));
    QVERIFY(!loggedText().contains(url));
}

// Documents as other software writes them: items in place of a container, missing elements and
// unusual addresses. They are readable, so none may log an error; what is missing leaves an empty
// text or 0.
void TestZelUPnPController::rendererDocuments_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("albumArtist");
    QTest::addColumn<quint32>("bpm");
    QTest::addColumn<quint32>("bitsPerSample");
    QTest::addColumn<quint32>("sampleRate");
    QTest::addColumn<QStringList>("covers");

    // With no description the extension is cut from the address at its last dot. Here that dot
    // belongs to the host, which gives ".20:8080/stream". The artist text is cut at the semicolon
    // even without a space after it.
    QTest::newRow("item without description, numeric host") << rendererDocument(
        "<item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>Their Song</dc:title>"
        "<upnp:artist>Delta;Echo</upnp:artist><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
        "<res protocolInfo=\"http-get:*:audio/mpeg:*\">http://192.168.1.20:8080/stream</res></item>")
                                                            << Q_INT64_C(0) << ".20:8080/stream"
                                                            << "Their Song"
                                                            << "Delta" << 0u << 0u << 0u << QStringList();
    // Two sources disagree twice. The address says 77 and wins over track number 9, and ".wav"
    // comes from the address because the description "notes" is no extension. The id attribute of
    // the item plays no part, and the bitrate lands in the bpm column.
    QTest::newRow("track number, id in the address, cover")
        << rendererDocument("<item id=\"5\" parentID=\"0\" restricted=\"0\"><dc:title>Mine</dc:title>"
                            "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">http://192.168.1.20:8080/art.jpg"
                            "</upnp:albumArtURI><upnp:longDescription>notes</upnp:longDescription>"
                            "<upnp:originalTrackNumber>9</upnp:originalTrackNumber>"
                            "<res bitrate=\"320000\" bitsPerSample=\"16\" sampleFrequency=\"48000\" "
                            "protocolInfo=\"http-get:*:audio/x-wav:*\">"
                            "http://192.168.1.20:8080/media/77.1.track.wav</res></item>")
        << Q_INT64_C(77) << ".wav"
        << "Mine"
        << "" << 320000u << 16u << 48000u << QStringList { "http://192.168.1.20:8080/art.jpg" };
    // The role is compared with exact letter case. Neither spelling counts as "AlbumArtist", so
    // the first artist text is used, up to its semicolon.
    QTest::newRow("album-artist role in other letter cases")
        << rendererDocument("<item id=\"1\" parentID=\"0\"><dc:title>T</dc:title>"
                            "<upnp:artist>Foxtrot; Golf</upnp:artist>"
                            "<upnp:artist role=\"albumartist\">Hotel</upnp:artist>"
                            "<upnp:artist role=\"ALBUMARTIST\">India</upnp:artist></item>")
        << Q_INT64_C(0) << ""
        << "T"
        << "Foxtrot" << 0u << 0u << 0u << QStringList();
    // An element with the right role wins although it comes last, and another role such as
    // "Performer" is passed over.
    QTest::newRow("album-artist role after other artists") << rendererDocument(
        "<item id=\"1\" parentID=\"0\"><dc:title>T</dc:title>"
        "<upnp:artist>Foxtrot</upnp:artist><upnp:artist role=\"Performer\">Golf</upnp:artist>"
        "<upnp:artist role=\"AlbumArtist\">Hotel</upnp:artist></item>")
                                                           << Q_INT64_C(0) << ""
                                                           << "T"
                                                           << "Hotel" << 0u << 0u << 0u << QStringList();
    // Without a res element there is no address, so the description supplies the extension and the
    // track number the id.
    QTest::newRow("no res, extension in the description")
        << rendererDocument("<item id=\"1\" parentID=\"0\"><dc:title>T</dc:title>"
                            "<upnp:longDescription>.ogg</upnp:longDescription>"
                            "<upnp:originalTrackNumber>12</upnp:originalTrackNumber></item>")
        << Q_INT64_C(12) << ".ogg"
        << "T"
        << "" << 0u << 0u << 0u << QStringList();
    // The attributes of res are read even when the element is empty: the bitrate of 5 arrives,
    // while the extension stays empty.
    QTest::newRow("res without address")
        << rendererDocument("<item id=\"1\" parentID=\"0\"><dc:title>T</dc:title>"
                            "<upnp:originalTrackNumber>12</upnp:originalTrackNumber>"
                            "<res protocolInfo=\"http-get:*:audio/mpeg:*\" bitrate=\"5\"/></item>")
        << Q_INT64_C(12) << ""
        << "T"
        << "" << 5u << 0u << 0u << QStringList();
    // The second item has an artist, an address and an id that the first one lacks. None of them
    // may fill the gaps of the first.
    QTest::newRow("only the first object")
        << rendererDocument("<item id=\"1\" parentID=\"0\"><dc:title>First</dc:title></item>"
                            "<item id=\"2\" parentID=\"0\"><dc:title>Second</dc:title>"
                            "<upnp:artist>Kilo</upnp:artist>"
                            "<res>http://192.168.1.20:8080/media/88.track.mp3</res></item>")
        << Q_INT64_C(0) << ""
        << "First"
        << "" << 0u << 0u << 0u << QStringList();
    // Some renderers leave the default namespace out.
    QTest::newRow("without the default namespace") << QStringLiteral(
        "<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"1\">"
        "<dc:title>Bare</dc:title><res>http://192.168.1.20/x/31.track.mp3</res></item></DIDL-Lite>")
                                                   << Q_INT64_C(31) << ".mp3"
                                                   << "Bare"
                                                   << "" << 0u << 0u << 0u << QStringList();
}

// Each column is compared with one field of the record read, so a failing row names the field that
// went wrong.
void TestZelUPnPController::rendererDocuments()
{
    QFETCH(QString, document);
    QFETCH(qint64, id);
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QFETCH(QString, albumArtist);
    QFETCH(quint32, bpm);
    QFETCH(quint32, bitsPerSample);
    QFETCH(quint32, sampleRate);
    QFETCH(QStringList, covers);
    LogCapture log;
    const ZelFullTrackInfo info = ZelUPnPController::trackInfoFromDidl(document);
    QCOMPARE(info.track.id, id);
    QCOMPARE(info.track.FileName, fileName);
    QCOMPARE(info.track.Title, title);
    QCOMPARE(info.albumArtist.Name, albumArtist);
    QCOMPARE(info.track.BPM, bpm);
    QCOMPARE(info.track.BitsPerSample, bitsPerSample);
    QCOMPARE(info.track.SampleRate, sampleRate);
    QCOMPARE(coverNames(info), covers);
    // Gaps in a document are not errors, so these rows must leave the error log empty.
    QVERIFY(log.errors().isEmpty());
}

// Two messages tell the cases apart: text that is refused as XML, and well-formed XML that is not
// a DIDL-Lite document with an object in it.
void TestZelUPnPController::unreadableDocuments_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("error");

    const QString xmlError = QStringLiteral("ZelUPnPController::trackInfoFromDidl(): XML Error!");
    const QString notDidl
        = QStringLiteral("ZelUPnPController::trackInfoFromDidl(): Xml is correct, but not didl!");
    // The title consists of the entity t alone. If one of the declarations below were accepted,
    // its replacement would show up as the track's title.
    const QString item = QStringLiteral("<item id=\"1\"><dc:title>&t;</dc:title></item>");
    QTest::newRow("not XML") << "Some text, not XML" << xmlError;
    QTest::newRow("empty") << "" << xmlError;
    // The twelve characters taken off are exactly the closing "</DIDL-Lite>" tag. The item is not
    // closed either, so the text ends with two elements open.
    QTest::newRow("cut off") << rendererDocument("<item id=\"1\"><dc:title>T</dc:title>").chopped(12)
                             << xmlError;
    QTest::newRow("entity declaration")
        << "<!DOCTYPE DIDL-Lite [<!ENTITY t \"Injected\">]>" + rendererDocument(item) << xmlError;
    // Resolving this entity would pull a file of the local machine into the title.
    QTest::newRow("external entity") << "<!DOCTYPE DIDL-Lite [<!ENTITY t SYSTEM \"file:///etc/hostname\">]>"
            + rendererDocument(item) << xmlError;
    // Each level multiplies by ten: a is 10 characters, b is 100 and t is 1000. That is still
    // small, so the row shows that the declaration is refused and not merely a huge result.
    QTest::newRow("entity expanding to many")
        << "<!DOCTYPE DIDL-Lite [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
           "<!ENTITY t \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
            + rendererDocument(item)
        << xmlError;
    // The same item without a declaration, where the reference has nothing to stand for.
    QTest::newRow("undeclared entity") << rendererDocument(item) << xmlError;
    // A hundred elements inside the item, which itself lies inside the root. The tags are
    // balanced, so depth is the sole reason to refuse it.
    QTest::newRow("nested too deep") << rendererDocument("<item id=\"1\"><dc:title>T</dc:title>"
        + QStringLiteral("<x>").repeated(100) + QStringLiteral("</x>").repeated(100) + "</item>")
                                     << xmlError;
    // The title alone has 1048576 characters, so the tags around it take the document over 1 MiB.
    QTest::newRow("larger than 1 MiB") << rendererDocument(
        "<item id=\"1\"><dc:title>" + QString(1024 * 1024, QLatin1Char('a')) + "</dc:title></item>")
                                       << xmlError;
    // Well-formed and with the right root, but there is no object to read a track from.
    QTest::newRow("DIDL-Lite without objects") << rendererDocument(QString()) << notDidl;
    // The missing default namespace is tolerated elsewhere, but dc is never declared here, and
    // that makes it an XML error.
    QTest::newRow("undeclared prefix")
        << "<DIDL-Lite><item><dc:title>T</dc:title></item></DIDL-Lite>" << xmlError;
    // The namespace and the item are right; the name of the root element is what rules it out.
    QTest::newRow("objects under another root")
        << "<html xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item><dc:title>T</dc:title></item></html>"
        << notDidl;
}

// After a failure the record must look untouched. The id is -1, unlike the 0 of a readable
// document that names no track, so a caller can tell the two apart.
void TestZelUPnPController::unreadableDocuments()
{
    QFETCH(QString, document);
    QFETCH(QString, error);
    LogCapture log;
    const ZelFullTrackInfo info = ZelUPnPController::trackInfoFromDidl(document);
    QCOMPARE(info.track.id, Q_INT64_C(-1));
    QVERIFY(info.track.Title.isEmpty());
    // Parts read before the error must not leak out: the document that was cut off had a complete
    // title already.
    QVERIFY(info.track.FileName.isEmpty());
    QVERIFY(info.albumArtist.Name.isEmpty());
    QVERIFY(info.coverArts.isEmpty());
    // Comparing the whole list demands exactly one error per document, with no second message from
    // a later step.
    QCOMPARE(log.errors(), QStringList { error });
}

// A core application is enough, as nothing here needs a display.
QTEST_GUILESS_MAIN(TestZelUPnPController)
#include "tst_zelupnpcontroller.moc"
