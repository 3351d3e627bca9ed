/*
 * Pins down the exact text that ZelMediaObject::toDidl writes for a given filter, along with the
 * helpers for XML escaping, durations, protocol info strings and percent coding. The XML tests
 * start from the sample in track() or from an object built on the spot, compare the fragment with
 * literal bytes, and in several cases hand it to readBack, which wraps it in ZelDidl's header and
 * footer and runs Qt's parser over it. Table-driven tests come in pairs: a slot ending in _data
 * fills the rows, and the slot without the suffix checks one row at a time. No state is shared
 * between tests.
 */
#include "zeldidl.h"
#include "zelmediaobject.h"
#include "zelprotocolinfo.h"
#include "zeluri.h"

#include <QTest>
#include <QXmlStreamReader>

namespace {
// Returned by value, so a test may overwrite fields without touching the others. The literals in
// filters_data and everythingInOrder repeat these values, so a change here has to be made there
// too.
ZelMediaObject track()
{
    ZelMediaObject object;
    // The id is percent-encoded already. A percent sign means nothing to XML, so it shows up
    // unchanged in the expected output.
    object.id = QStringLiteral("All%20Tracks/5127.track.flac");
    object.parentId = QStringLiteral("All%20Tracks");
    object.title = QStringLiteral("Song");
    object.creator = QStringLiteral("http://10.0.0.2:56565/All%20Tracks/5127.gapless.xml");
    // The first name contains a semicolon and must come out as one artist, not two. Only the
    // second has a role, so the role attribute can be seen both present and absent.
    object.artists = { { QStringLiteral("Alpha; Beta"), QString() },
        { QStringLiteral("Alpha"), QStringLiteral("AlbumArtist") } };
    object.album = QStringLiteral("Album");
    object.genres = { QStringLiteral("Rock - Hard Rock") };
    object.date = QStringLiteral("1999");
    object.albumArts = { { QStringLiteral("http://10.0.0.2:56565/12.cover"), QStringLiteral("JPEG_TN") } };
    object.originalTrackNumber = 3;
    object.objectClass = QStringLiteral("object.item.audioItem.musicTrack");
    // The bitrate stays unset, which is why the res element expected in everythingInOrder has no
    // bitrate attribute.
    ZelMediaResource resource;
    resource.uri = QStringLiteral("http://10.0.0.2:56565/All%20Tracks/5127.track.flac");
    resource.protocolInfo = QStringLiteral("http-get:*:audio/flac:*");
    resource.size = 1234;
    resource.durationMs = 61000;
    resource.bitsPerSample = 16;
    resource.sampleFrequency = 44100;
    object.resources = { resource };
    return object;
}

// The document around one object, read back whole; every prefix must be
// bound or the reader fails.
QString readBack(const QByteArray &fragment, QStringList *elements = nullptr)
{
    QXmlStreamReader reader(ZelDidl::header() + fragment + ZelDidl::footer());
    // atEnd() also turns true after a parse error, so a malformed fragment ends the loop and is
    // reported through hasError().
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && elements)
            elements->append(reader.qualifiedName().toString());
    }
    // An empty result means success; callers compare it with QString().
    return reader.hasError() ? reader.errorString() : QString();
}
} // namespace

// Qt Test runs the private slots as tests and pairs a _data slot with its test by name, so the two
// must be renamed together.
class TestZelDidl : public QObject
{
    Q_OBJECT

private slots:
    void filters_data();
    void filters();
    void everythingInOrder();
    void containerAttributes();
    void escaping_data();
    void escaping();
    void escapingUtf8_data();
    void escapingUtf8();
    void escapingLongText();
    void durations_data();
    void durations();
    void classNameAndEmptyValues();
    void protocolInfo_data();
    void protocolInfo();
    void sourceList();
    void percentEncoding_data();
    void percentEncoding();
    void percentDecoding_data();
    void percentDecoding();
    void httpUrls();
};

void TestZelDidl::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QByteArray>("expected");
    // What even an empty filter yields: id, parentID, restricted, title and class. The other rows
    // insert their elements between open and close.
    const QByteArray open
        = "<item id=\"All%20Tracks/5127.track.flac\" parentID=\"All%20Tracks\" restricted=\"1\">"
          "<dc:title>Song</dc:title>";
    const QByteArray close = "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item>";
    QTest::newRow("empty") << QString() << open + close;
    // Naming one attribute of res brings in the element with its URI and protocolInfo. The
    // duration, bits per sample and sample frequency are set in track() but were not asked for, so
    // they stay out.
    QTest::newRow("ids and size") << QStringLiteral("@id, @parentID,res@size")
                                  << open
            + "<res size=\"1234\" protocolInfo=\"http-get:*:audio/flac:*\">"
              "http://10.0.0.2:56565/All%20Tracks/5127.track.flac</res>"
            + close;
    // Both artists are written, but the second loses its role because the filter names the element
    // and not its role attribute.
    QTest::newRow("album and artists without roles") << QStringLiteral("upnp:album,upnp:artist")
                                                     << open
            + "<upnp:artist>Alpha; "
              "Beta</upnp:artist><upnp:artist>Alpha</upnp:artist><upnp:album>Album</upnp:album>"
            + close;
    // Names that match nothing are ignored without an error. The sample has no child count, so
    // @childCount adds nothing either.
    QTest::newRow("unknown names") << QStringLiteral("foo:bar, @childCount") << open + close;
}

void TestZelDidl::filters()
{
    QFETCH(QString, filter);
    QFETCH(QByteArray, expected);
    const QByteArray written = track().toDidl(filter);
    // A byte comparison, so attribute order and white space count as well.
    QCOMPARE(written, expected);
    QCOMPARE(readBack(written), QString());
}

void TestZelDidl::everythingInOrder()
{
    const QByteArray written = track().toDidl(QStringLiteral("*"));
    QStringList elements;
    QCOMPARE(readBack(written, &elements), QString());
    // The sequence is fixed: title first, resources after the descriptive elements, class last.
    // DIDL-Lite heads the list because readBack adds the enclosing document.
    QCOMPARE(elements,
        QStringList({ "DIDL-Lite", "item", "dc:title", "dc:creator", "upnp:artist", "upnp:artist",
            "upnp:album", "dc:date", "upnp:genre", "upnp:albumArtURI", "upnp:originalTrackNumber", "res",
            "upnp:class" }));
    QVERIFY(written.contains("<upnp:artist role=\"AlbumArtist\">Alpha</upnp:artist>"));
    QVERIFY(written.contains("<upnp:albumArtURI dlna:profileID=\"JPEG_TN\">"));
    // The 61000 ms of track() are one minute and one second, hence 0:01:01.000.
    QVERIFY(written.contains("<res duration=\"0:01:01.000\" size=\"1234\" bitsPerSample=\"16\" "
                             "sampleFrequency=\"44100\" protocolInfo=\"http-get:*:audio/flac:*\">"));
    // The output carries no line breaks or spaces between elements.
    QVERIFY(!written.contains('\n'));
    QVERIFY(!written.contains("> <"));
}

void TestZelDidl::containerAttributes()
{
    ZelMediaObject folder;
    folder.kind = ZelMediaObject::Kind::Container;
    folder.id = QStringLiteral("Albums");
    folder.title = QStringLiteral("Albums");
    folder.objectClass = QStringLiteral("object.container.storageFolder");
    folder.searchable = true;
    // A count of zero is a value and gets written; only an unset count drops the attribute, as the
    // reset below shows.
    folder.childCount = 0;
    // The parent id was never set, yet parentID is written, with an empty value.
    QCOMPARE(folder.toDidl(QStringLiteral("*")),
        QByteArray(
            "<container id=\"Albums\" parentID=\"\" restricted=\"1\" searchable=\"1\" childCount=\"0\">"
            "<dc:title>Albums</dc:title><upnp:class>object.container.storageFolder</upnp:class>"
            "</container>"));
    QCOMPARE(folder.toDidl(QString()),
        QByteArray("<container id=\"Albums\" parentID=\"\" restricted=\"1\"><dc:title>Albums</dc:title>"
                   "<upnp:class>object.container.storageFolder</upnp:class></container>"));
    folder.childCount.reset();
    folder.searchable = false;
    // The closing bracket is part of the expected start, which proves that childCount is gone,
    // while searchable="0" shows that false is written out under the full filter.
    QVERIFY(folder.toDidl(QStringLiteral("*"))
                .startsWith("<container id=\"Albums\" parentID=\"\" restricted=\"1\" searchable=\"0\">"));
}

void TestZelDidl::escaping_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("five specials") << QStringLiteral("a&b<c>d\"e'f")
                                   << QByteArray("a&amp;b&lt;c&gt;d&quot;e&apos;f");
    QTest::newRow("non-ascii") << QStringLiteral("Caf\u00e9 \u65e5\u672c")
                               << QStringLiteral("Caf\u00e9 \u65e5\u672c").toUtf8();
    // The literal is split because a hex escape swallows all hex digits that follow: "\x01b" would
    // be the single character 0x1b. XML 1.0 forbids controls below 0x20 other than tab, line feed
    // and carriage return, but allows 0x7f.
    QTest::newRow("control dropped") << QStringLiteral("a\x01"
                                                       "b\x1f"
                                                       "c\x7f")
                                     << QByteArray("abc\x7f");
    QTest::newRow("tab and breaks kept") << QStringLiteral("a\tb\nc\rd") << QByteArray("a\tb\nc\rd");
    // Half a surrogate pair is no character and has no UTF-8 form, so it is dropped and the text
    // after it survives.
    QTest::newRow("lone surrogate dropped")
        << QString(QChar(0xD800)) + QStringLiteral("x") << QByteArray("x");
    QTest::newRow("pair kept") << QStringLiteral("\U0001F3B5") << QStringLiteral("\U0001F3B5").toUtf8();
}

void TestZelDidl::escaping()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, written);
    ZelMediaObject object = track();
    object.title = title;
    object.album = title;
    const QByteArray didl = object.toDidl(QStringLiteral("*"));
    // Only the title is compared with the expected bytes; the album, set to the same text, is
    // covered by reading the whole fragment back.
    QVERIFY(didl.contains("<dc:title>" + written + "</dc:title>"));
    QCOMPARE(readBack(didl), QString());
    ZelMediaObject attributed = track();
    // The id is written as an attribute value, where an unescaped quote would end the value early
    // and make the reader fail.
    attributed.id = title;
    QCOMPARE(readBack(attributed.toDidl(QStringLiteral("*"))), QString());
}

// Text that is UTF-8 already is escaped as its decoded form would be, byte
// for byte, whatever the bytes are.
void TestZelDidl::escapingUtf8_data()
{
    // The rows hold input only. The expected text is worked out in escapingUtf8 from the decoded
    // form.
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("plain") << QByteArray("Track 1");
    QTest::newRow("five specials") << QByteArray("a&b<c>d\"e'f");
    QTest::newRow("two, three and four bytes")
        << QStringLiteral("Caf\u00e9 \u65e5\u672c \U0001F3B5").toUtf8();
    // The length is given because the text contains a zero byte, at which a constructor without it
    // would stop.
    QTest::newRow("controls") << QByteArray("a\x01\x1f\x7f\tb\nc\rd\0e", 12);
    // U+FFFE and U+FFFF are not XML characters. U+FFFD at the end differs from them in the last
    // byte alone and is allowed, so a check on the first two bytes would not do.
    QTest::newRow("U+FFFE and U+FFFF") << QByteArray("a\xEF\xBF\xBE"
                                                     "b\xEF\xBF\xBF"
                                                     "c\xEF\xBF\xBD");
    QTest::newRow("stray continuation") << QByteArray("a\x80"
                                                      "b");
    // C0 80 and E0 80 AF spell a zero byte and a slash in more bytes than needed, which UTF-8
    // forbids.
    QTest::newRow("overlong") << QByteArray("a\xC0\x80"
                                            "b\xE0\x80\xAF");
    QTest::newRow("encoded surrogate") << QByteArray("a\xED\xA0\x80"
                                                     "b");
    // These four bytes would decode to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("a\xF4\x90\x80\x80"
                                                   "b");
    // The first two bytes of a three-byte character, with the text ending before the third.
    QTest::newRow("cut off") << QByteArray("ab\xE6\x97");
    // QString::fromUtf8 skips a byte order mark at the start of the text but keeps one further in,
    // as in the next row, and the direct path has to match both.
    QTest::newRow("leading byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                           "ab");
    QTest::newRow("byte order mark inside") << QByteArray("a\xEF\xBB\xBF"
                                                          "b");
}

void TestZelDidl::escapingUtf8()
{
    QFETCH(QByteArray, utf8);
    // Starting with a bracket shows that the function appends, and that it neither clears nor
    // escapes what the buffer already holds.
    QByteArray out("<");
    ZelDidl::appendEscapedUtf8(out, utf8);
    QCOMPARE(out, "<" + ZelDidl::escape(QString::fromUtf8(utf8)));
}

// Long texts are escaped piece by piece: a pair or a sequence that straddles
// two pieces stays whole.
void TestZelDidl::escapingLongText()
{
    // The growing run of letters moves the characters after it by one place per round, so a fixed
    // cut meets them at different points. A cut after 4096 units, for example, would split the
    // first surrogate pair at shift 0.
    for (int shift = 0; shift < 4; ++shift) {
        QString text = QString(4095 + shift, QLatin1Char('a'));
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral("\U0001F3B5\u00e9&\u65e5");
        // The ampersand is the one character in this text that needs escaping, so a plain replace
        // gives the right answer independently of the code under test.
        const QByteArray expected = text.toUtf8().replace("&", "&amp;");
        QCOMPARE(ZelDidl::escape(text), expected);
        QByteArray fromUtf8;
        ZelDidl::appendEscapedUtf8(fromUtf8, text.toUtf8());
        QCOMPARE(fromUtf8, expected);
    }
}

void TestZelDidl::durations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // The casts are needed because the type of a value must match the qint64 column.
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00:00.000");
    QTest::newRow("under a minute") << qint64(59999) << QStringLiteral("0:00:59.999");
    // 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4, so 1:02:03.004.
    QTest::newRow("over an hour") << qint64(3723004) << QStringLiteral("1:02:03.004");
    // Hours are not wrapped into days and may grow past two digits.
    QTest::newRow("many hours") << qint64(100) * 3600000 << QStringLiteral("100:00:00.000");
    QTest::newRow("negative") << qint64(-5) << QStringLiteral("0:00:00.000");
}

void TestZelDidl::durations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(ZelDidl::formatDuration(ms), text);
}

void TestZelDidl::classNameAndEmptyValues()
{
    ZelMediaObject radio;
    radio.id = QStringLiteral("Radios/7.radio");
    radio.parentId = QStringLiteral("Radios");
    // An artist with an empty name still gives an empty element, as does the title that was never
    // set, whereas the unset album, date and genres leave no trace.
    radio.artists = { { QString(), QString() } };
    radio.objectClass = QStringLiteral("object.item.audioItem.musicTrack");
    radio.objectClassName = QStringLiteral("Radio URL");
    ZelMediaResource stream;
    stream.uri = QStringLiteral("http://radio.example/stream?a=1&b=2");
    // A default ZelProtocolInfo is written as three colons, four empty fields.
    stream.protocolInfo = ZelProtocolInfo().toString();
    stream.size = 0;
    radio.resources = { stream };
    const QByteArray written = radio.toDidl(QStringLiteral("*"));
    QCOMPARE(written,
        QByteArray("<item id=\"Radios/7.radio\" parentID=\"Radios\" restricted=\"1\"><dc:title></dc:title>"
                   "<upnp:artist></upnp:artist><res size=\"0\" protocolInfo=\":::\">"
                   "http://radio.example/stream?a=1&amp;b=2</res>"
                   "<upnp:class name=\"Radio URL\">object.item.audioItem.musicTrack</upnp:class></item>"));
    QCOMPARE(readBack(written), QString());
}

void TestZelDidl::protocolInfo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("objectClass");
    const QString audio = QStringLiteral("object.item.audioItem.musicTrack");
    // Shared by the audio and video rows; the image row spells out its own flags. Where a row has
    // a DLNA.ORG_PN entry, it comes before these.
    const QString flags = QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
    QTest::newRow("mp3") << "/m/a.mp3"
                         << "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;" + flags << audio;
    // The extension is matched regardless of case.
    QTest::newRow("flac upper case") << "/m/a.FLAC"
                                     << "http-get:*:audio/flac:" + flags << audio;
    QTest::newRow("m4a") << "a.m4a"
                         << "http-get:*:audio/mp4:" + flags << audio;
    QTest::newRow("wma") << "a.wma"
                         << "http-get:*:audio/x-ms-wma:DLNA.ORG_PN=WMABASE;" + flags << audio;
    QTest::newRow("wav") << "a.wav"
                         << "http-get:*:audio/x-wav:" + flags << audio;
    QTest::newRow("aiff") << "a.aiff"
                          << "http-get:*:audio/x-aiff:" + flags << audio;
    QTest::newRow("jpeg")
        << "c.jpg"
        << QStringLiteral(
               "http-get:*:image/jpeg:DLNA.ORG_OP=01;DLNA.ORG_FLAGS=00D00000000000000000000000000000")
        << QStringLiteral("object.item.imageItem.photo");
    QTest::newRow("mp4 video") << "v.mp4"
                               << "http-get:*:video/mp4:" + flags << QStringLiteral("object.item.videoItem");
    QTest::newRow("ogg unknown") << "a.ogg" << QStringLiteral(":::") << QStringLiteral("object.item");
    // The dot belongs to the directory, so it must not be taken for the start of an extension.
    QTest::newRow("no extension") << "/m.d/a" << QStringLiteral(":::") << QStringLiteral("object.item");
}

void TestZelDidl::protocolInfo()
{
    QFETCH(QString, file);
    QFETCH(QString, info);
    QFETCH(QString, objectClass);
    const ZelProtocolInfo made = ZelProtocolInfo::fromFileName(file);
    QCOMPARE(made.toString(), info);
    // The unknown rows double as the test for invalid values, since three bare colons are their
    // expected text.
    QCOMPARE(made.isValid(), info != QLatin1String(":::"));
    QCOMPARE(ZelProtocolInfo::fromString(info).toString(), info);
    QCOMPARE(ZelProtocolInfo::objectClassOf(file), objectClass);
}

void TestZelDidl::sourceList()
{
    const QList<ZelProtocolInfo> infos = ZelProtocolInfo::sourceProtocolInfos();
    QStringList texts;
    for (const ZelProtocolInfo &info : infos) {
        QVERIFY(info.isValid());
        texts.append(info.toString());
    }
    // removeDuplicates() returns how many entries it removed, so zero means that the list had
    // none.
    QCOMPARE(texts.removeDuplicates(), 0);
    // The list must contain the very strings that fromFileName produces for single files, flags
    // included.
    QVERIFY(texts.contains(ZelProtocolInfo::fromFileName(QStringLiteral("a.mp3")).toString()));
    QVERIFY(texts.contains(ZelProtocolInfo::fromFileName(QStringLiteral("a.png")).toString()));
    // Three fields instead of four make an invalid value.
    QVERIFY(!ZelProtocolInfo::fromString(QStringLiteral("http-get:*:audio/mpeg")).isValid());
}

void TestZelDidl::percentEncoding_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("encoded");
    // Bytes to encode in addition to those that are encoded in any case, such as controls, the
    // percent sign and non-ASCII bytes.
    const QByteArray nodeSet = " !\"<>\\^`{|}?#[]:'&/+";
    QTest::newRow("slash in the set")
        << QByteArray("Artists/Albums") << QByteArray("/") << QByteArray("Artists%2FAlbums");
    QTest::newRow("slash not in the set") << QByteArray("a/b") << QByteArray() << QByteArray("a/b");
    QTest::newRow("always encoded") << QByteArray("a\x1f"
                                                  "b\x7f"
                                                  "c%d")
                                    << QByteArray() << QByteArray("a%1Fb%7Fc%25d");
    QTest::newRow("utf-8 bytes") << QStringLiteral("\u00e9").toUtf8() << QByteArray() << QByteArray("%C3%A9");
    QTest::newRow("node key set") << QByteArray(" !All [x]?$id$12$") << nodeSet
                                  << QByteArray("%20%21All%20%5Bx%5D%3F$id$12$");
    // None of these characters is in the set above, so they pass through unchanged.
    QTest::newRow("kept") << QByteArray("$-._()*,;=@~") << nodeSet << QByteArray("$-._()*,;=@~");
}

void TestZelDidl::percentEncoding()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, encoded);
    QCOMPARE(ZelUri::percentEncode(input, extra), encoded);
    // Decoding gets the input back because a literal percent sign is itself encoded: "c%d" travels
    // as "c%25d".
    QCOMPARE(ZelUri::percentDecode(encoded), input);
}

void TestZelDidl::percentDecoding_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("mixed case hex") << QByteArray("%41%4a") << QByteArray("AJ");
    // A percent sign without two hex digits after it is kept as it stands instead of being dropped
    // or refused.
    QTest::newRow("stray percent") << QByteArray("100%") << QByteArray("100%");
    QTest::newRow("percent and one digit") << QByteArray("%4") << QByteArray("%4");
    // Decoding carries on after a bad sequence, so the %41 behind it still becomes A.
    QTest::newRow("not hex") << QByteArray("%zz%41") << QByteArray("%zzA");
    QTest::newRow("utf-8") << QByteArray("%C3%A9") << QStringLiteral("\u00e9").toUtf8();
}

void TestZelDidl::percentDecoding()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, decoded);
    QCOMPARE(ZelUri::percentDecode(input), decoded);
}

void TestZelDidl::httpUrls()
{
    // The path is taken as encoded already: %20 stays and does not turn into %2520.
    QCOMPARE(ZelUri::httpUrl(QStringLiteral("10.0.0.2"), 56565, QStringLiteral("All%20Tracks/5.track")),
        QStringLiteral("http://10.0.0.2:56565/All%20Tracks/5.track"));
    // A leading slash in the path is not doubled.
    QCOMPARE(ZelUri::httpUrl(QStringLiteral("10.0.0.2"), 56565, QStringLiteral("/5.track")),
        QStringLiteral("http://10.0.0.2:56565/5.track"));
    // The text is converted to UTF-8 first, so one accented letter becomes two encoded bytes. The
    // space is encoded here because the set names it.
    QCOMPARE(ZelUri::percentEncode(QStringLiteral("Caf\u00e9 Bar"), " "), QByteArray("Caf%C3%A9%20Bar"));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestZelDidl)
#include "tst_zeldidl.moc"
