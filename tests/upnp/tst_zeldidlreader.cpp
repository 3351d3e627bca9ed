/*
 * Feeds DIDL-Lite documents to ZelDidlReader::parse and checks the objects that come back, or that
 * the document is turned down. In roundTrip an object is written by ZelMediaObject::toDidl, parsed
 * and compared field by field; the other tests write their XML by hand, largely wrapped by
 * document() in ZelDidl's header and footer. A successful parse replaces the contents of the list
 * it is given, and a failed one leaves that list empty and the error text filled. The limits on
 * size and depth are taken from ZelSafeXmlReader, so the boundary cases move with its constants.
 */
#include "hostilexml.h"
#include "zeldidl.h"
#include "zeldidlreader.h"
#include "zelmediaobject.h"
#include "zelsafexmlreader.h"

#include <QElapsedTimer>
#include <QTest>

// Lets ZelMediaObject serve as a column type in roundTrip_data. The macro has to stand outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(ZelMediaObject)

namespace {
// Takes bare object elements. The header binds the dc and upnp prefixes, so the snippets can use
// them without declaring them.
QByteArray document(const QByteArray &objects)
{
    return ZelDidl::header() + objects + ZelDidl::footer();
}

// Keeps an unset value apart from zero: zero gives "0", no value gives "unset".
template <typename Number> QString optionalText(const std::optional<Number> &value)
{
    return value ? QString::number(*value) : QStringLiteral("unset");
}

// Every field of an object, one line each, so a difference shows by name.
QStringList fields(const ZelMediaObject &object)
{
    // roundTrip compares these lists and nothing else, so a field added to ZelMediaObject goes
    // unchecked until it gets a line here.
    QStringList lines;
    lines << QStringLiteral("kind %1").arg(
        object.kind == ZelMediaObject::Kind::Container ? "container" : "item")
          << "id " + object.id << "parentId " + object.parentId
          << QStringLiteral("restricted %1").arg(object.restricted) << "title " + object.title
          << "creator " + object.creator;
    // One line per artist, in order, so a lost, added or swapped artist shows up as a difference.
    // Album arts and resources are handled the same way.
    for (const ZelMediaPerson &artist : object.artists)
        lines << "artist " + artist.name + " role " + artist.role;
    lines << "album " + object.album << "genres " + object.genres.join(QLatin1Char('|'))
          << "date " + object.date;
    for (const ZelMediaAlbumArt &art : object.albumArts)
        lines << "albumArt " + art.uri + " profile " + art.dlnaProfile;
    lines << "longDescription " + object.longDescription
          << "originalTrackNumber " + optionalText(object.originalTrackNumber)
          << "class " + object.objectClass << "className " + object.objectClassName
          << "childCount " + optionalText(object.childCount)
          << QStringLiteral("searchable %1").arg(object.searchable);
    for (const ZelMediaResource &resource : object.resources)
        lines << "res " + resource.uri + " protocolInfo " + resource.protocolInfo + " size "
                + optionalText(resource.size) + " durationMs " + optionalText(resource.durationMs)
                + " bitrate " + optionalText(resource.bitrate) + " bitsPerSample "
                + optionalText(resource.bitsPerSample) + " sampleFrequency "
                + optionalText(resource.sampleFrequency);
    return lines;
}

// The values are picked to show losses: repeated elements come in pairs, and some sit at or beyond
// the 32-bit range.
ZelMediaObject fullItem()
{
    ZelMediaObject object;
    object.id = QStringLiteral("All%20Tracks/5127.track.flac");
    object.parentId = QStringLiteral("All%20Tracks");
    object.title = QStringLiteral("Song");
    object.creator = QStringLiteral("http://10.0.0.2:56565/%20!!All%20Tracks/5127.4.gapless.xml");
    object.artists = { { QStringLiteral("Alpha; Beta"), QString() },
        { QStringLiteral("Alpha"), QStringLiteral("AlbumArtist") } };
    object.album = QStringLiteral("Album");
    object.genres = { QStringLiteral("Rock"), QStringLiteral("Unknown") };
    object.date = QStringLiteral("1999-01-01");
    // One picture with a profile and one without, so the reader cannot carry the profile over from
    // the first to the second unnoticed.
    object.albumArts = { { QStringLiteral("http://10.0.0.2:56565/12.cover"), QStringLiteral("JPEG_TN") },
        { QStringLiteral("http://10.0.0.2:56565/13.cover"), QString() } };
    object.longDescription = QStringLiteral(".flac");
    // The largest value that fits in 32 unsigned bits; a signed conversion would lose it.
    object.originalTrackNumber = 4294967295u;
    object.objectClass = QStringLiteral("object.item.audioItem.musicTrack");
    ZelMediaResource resource;
    resource.uri = QStringLiteral("http://10.0.0.2:56565/%20!!All%20Tracks/5127.0.track.flac");
    resource.protocolInfo = QStringLiteral("http-get:*:audio/flac:*");
    // More than 32 bits can hold, so a size cut to 32 bits on either side would fail the
    // comparison.
    resource.size = Q_UINT64_C(5000000000);
    // One hour, two minutes and five seconds. The fraction is zero; fractions are covered in
    // resourceAttributes_data.
    resource.durationMs = 3725000;
    resource.bitrate = 128;
    resource.bitsPerSample = 24;
    resource.sampleFrequency = 96000;
    // The numbers of this resource stay unset and must come back unset, not as zero or as the
    // values of the resource before it.
    ZelMediaResource transcoded;
    transcoded.uri = QStringLiteral("http://10.0.0.2:56565/%20!!All%20Tracks/5127.1.track.wav");
    transcoded.protocolInfo = QStringLiteral("http-get:*:audio/x-wav:*");
    object.resources = { resource, transcoded };
    return object;
}

// An object nested levels deep below the root, counting the root as 1.
QByteArray nested(int levels)
{
    QByteArray inner = "<item id=\"1\"><dc:title>T</dc:title>";
    // The root and the item take two levels, and the x elements supply the rest: nested(64) has 62
    // of them. The title sits on level three, so levels below three give no shallower document.
    inner += QByteArray("<x>").repeated(levels - 2) + QByteArray("</x>").repeated(levels - 2);
    return document(inner + "</item>");
}

// A track as media servers describe it, with the name spaces of several
// vendors and a resource carrying every attribute they give one.
QByteArray vendorDocument()
{
    // The vendor prefixes are all bound on the root, since an unbound prefix would make the
    // document fail. The dlna prefix is bound a second time on albumArtURI, which XML permits. The
    // second resource has semicolons within the content type of its protocolInfo.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DIDL-Lite "
           "xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
           "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\" "
           "xmlns:sec=\"http://www.sec.co.kr/\" xmlns:pv=\"http://www.pv.com/pvns/\" "
           "xmlns:av=\"urn:schemas-sony-com:av\" xmlns:arib=\"urn:schemas-arib-or-jp:elements-1-0/\">\n"
           "<item id=\"64$0$1$3\" parentID=\"64$0$1\" restricted=\"1\" refID=\"64$3\" "
           "pv:modificationTime=\"1700000000\" pv:addedTime=\"1700000000\" pv:lastUpdated=\"1700000000\">"
           "<dc:title>Song</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
           "<upnp:artist role=\"AlbumArtist\">Band</upnp:artist><dc:creator>Band</dc:creator>"
           "<upnp:album>Album</upnp:album><upnp:originalTrackNumber>3</upnp:originalTrackNumber>"
           "<upnp:albumArtURI dlna:profileID=\"JPEG_TN\" xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">"
           "http://10.0.0.2:8200/AlbumArt/7-3.jpg</upnp:albumArtURI>"
           "<res protocolInfo=\"http-get:*:audio/flac:DLNA.ORG_OP=01;DLNA.ORG_CI=0;"
           "DLNA.ORG_FLAGS=01700000000000000000000000000000\" size=\"31245678\" duration=\"0:04:05.000\" "
           "bitrate=\"176400\" sampleFrequency=\"44100\" bitsPerSample=\"16\" nrAudioChannels=\"2\" "
           "resolution=\"0x0\" colorDepth=\"0\" protection=\"\" importUri=\"http://10.0.0.2:8200/Import/3\" "
           "dlna:ifoFileURI=\"\" dlna:trackTotal=\"12\" pv:extension=\"flac\" pv:subtitleFileType=\"\" "
           "pv:subtitleFileUri=\"\" sec:acodec=\"flac\" av:mediaClass=\"M\" arib:objectType=\"\">"
           "http://10.0.0.2:8200/MediaItems/3.flac</res>"
           "<res protocolInfo=\"http-get:*:audio/L16;rate=44100;channels=2:DLNA.ORG_PN=LPCM\" "
           "duration=\"0:04:05.000\" sampleFrequency=\"44100\" nrAudioChannels=\"2\">"
           "http://10.0.0.2:8200/MediaItems/3.wav</res></item>\n</DIDL-Lite>\n";
}

// A document of exactly the given size in bytes.
QByteArray documentOfSize(qsizetype bytes)
{
    // The frame is measured with an empty title, and the title then fills the remainder at one
    // byte per letter. The requested size must therefore be at least that of the frame.
    const QByteArray empty = document("<item id=\"1\"><dc:title></dc:title></item>");
    const QByteArray title(bytes - empty.size(), 'a');
    return document("<item id=\"1\"><dc:title>" + title + "</dc:title></item>");
}
} // namespace

// roundTrip alone would not notice a mistake made alike in writer and reader. The tests with
// handwritten XML pin the reader to the format itself.
class TestZelDidlReader : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void objects_data();
    void objects();
    void texts_data();
    void texts();
    void resourceAttributes_data();
    void resourceAttributes();
    void refused_data();
    void refused();
    void textSizeLimit();
};

void TestZelDidlReader::roundTrip_data()
{
    QTest::addColumn<ZelMediaObject>("object");

    QTest::newRow("item with every field") << fullItem();

    ZelMediaObject container;
    container.kind = ZelMediaObject::Kind::Container;
    container.id = QStringLiteral("Albums");
    container.parentId = QStringLiteral("0");
    // The opposite of what an untouched object has, so the row fails if the reader leaves the
    // attribute unread.
    container.restricted = false;
    container.searchable = true;
    container.childCount = 12;
    container.title = QStringLiteral("Albums");
    container.objectClass = QStringLiteral("object.container.storageFolder");
    QTest::newRow("container") << container;

    ZelMediaObject escaped;
    escaped.id = QStringLiteral("a&b");
    escaped.title = QStringLiteral("Rock & Roll <\"Live\"> 'n' more \u00c4\u00df \u65e5\u672c");
    // The role is stored as an attribute, so the quote inside it tests escaping there, while the
    // name tests it in element text.
    escaped.artists = { { QStringLiteral("<Duo> & 'Friends'"), QStringLiteral("Per\"former") } };
    escaped.objectClass = QStringLiteral("object.item.audioItem.audioBroadcast");
    escaped.objectClassName = QStringLiteral("Radio URL");
    ZelMediaResource stream;
    stream.uri = QStringLiteral("http://192.168.1.9:8000/live?a=1&b=2");
    stream.protocolInfo = QStringLiteral("http-get:*:audio/mpeg:*");
    escaped.resources = { stream };
    QTest::newRow("escaped and non-ASCII texts") << escaped;

    // Ids, title and class are all empty and the child count is unset. The empty strings must come
    // back empty and the count must not turn into zero.
    ZelMediaObject empty;
    empty.kind = ZelMediaObject::Kind::Container;
    QTest::newRow("empty container") << empty;
}

void TestZelDidlReader::roundTrip()
{
    QFETCH(ZelMediaObject, object);
    QList<ZelMediaObject> objects;
    QString error;
    // The full filter is needed because a narrower one would leave out fields that the comparison
    // expects.
    QVERIFY2(ZelDidlReader::parse(document(object.toDidl(QStringLiteral("*"))), &objects, &error),
        qPrintable(error));
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(objects.size(), 1);
    QCOMPARE(fields(objects.first()), fields(object));
}

void TestZelDidlReader::objects_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("objects in document order") << document(
        "<item id=\"1\"><dc:title>One</dc:title></item><container id=\"2\"><dc:title>Two</dc:title>"
        "</container><item id=\"3\"><dc:title>Three</dc:title></item>")
                                               << QStringList { "One", "Two", "Three" };
    // Neither the inner item nor the container within desc is reported, and the inner title does
    // not replace the outer one.
    QTest::newRow("objects deeper than the root's children are not objects") << document(
        "<item id=\"1\"><dc:title>One</dc:title><desc><item id=\"9\"><dc:title>Inner</dc:title>"
        "</item></desc></item><desc><container id=\"8\"/></desc>") << QStringList { "One" };
    // White space between elements is skipped, while the text inside the title is kept.
    QTest::newRow("indented, with a declaration")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") + ZelDidl::header()
            + "\n  <item id=\"1\">\n    <dc:title>Spaced</dc:title>\n  </item>\n" + ZelDidl::footer() + "\n"
        << QStringList { "Spaced" };
    // A root without any namespace is accepted, and so are its items. Compare the last row, where
    // a foreign namespace on the root yields nothing.
    QTest::newRow("without the default namespace")
        << QByteArray("<DIDL-Lite xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\">"
                      "<dc:title>Bare</dc:title></item></DIDL-Lite>")
        << QStringList { "Bare" };
    QTest::newRow("objects of another namespace skipped") << document(
        "<x:item xmlns:x=\"urn:example:other\" id=\"1\"><dc:title>Other</dc:title></x:item>"
        "<item id=\"2\"><dc:title>Ours</dc:title></item>") << QStringList { "Ours" };
    // The first title is in the default namespace and the second in a foreign one. Neither is
    // dc:title, so the object is still listed, with an empty title.
    QTest::newRow("a title of another namespace is no title") << document(
        "<item id=\"1\"><title>Plain</title><x:title xmlns:x=\"urn:example:other\">X</x:title>"
        "</item>") << QStringList { "" };
    QTest::newRow("first title only")
        << document("<item id=\"1\"><dc:title>A</dc:title><dc:title>B</dc:title></item>")
        << QStringList { "A" };
    QTest::newRow("empty DIDL-Lite") << document(QByteArray()) << QStringList();
    // The namespace is right but the root's name is not. That is no error: parse succeeds and
    // returns an empty list.
    QTest::newRow("another root") << QByteArray(
        "<root xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\"><item id=\"1\"/></root>")
                                  << QStringList();
    QTest::newRow("DIDL-Lite of another namespace")
        << QByteArray("<DIDL-Lite xmlns=\"urn:example:other\"><item id=\"1\"/></DIDL-Lite>") << QStringList();
}

void TestZelDidlReader::objects()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, titles);
    // The list starts with a leftover object, so the rows that expect no titles also prove that
    // parse removes earlier contents.
    QList<ZelMediaObject> objects { ZelMediaObject() };
    QString error;
    QVERIFY2(ZelDidlReader::parse(document, &objects, &error), qPrintable(error));
    QStringList read;
    for (const ZelMediaObject &object : objects)
        read.append(object.title);
    QCOMPARE(read, titles);
}

void TestZelDidlReader::texts_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("expected");

    // The last two references are the decimal and the hexadecimal form: 67 is C and 0x44 is D.
    QTest::newRow("predefined and character references")
        << QByteArray("A &amp; B &lt;&gt;&quot;&apos; &#67;&#x44;") << QStringLiteral("A & B <>\"' CD");
    // Inside CDATA nothing is decoded, so the tags and the &amp; come through literally and join
    // the text on both sides.
    QTest::newRow("CDATA") << QByteArray("x<![CDATA[<b>&amp;</b>]]>y") << QStringLiteral("x<b>&amp;</b>y");
    // The text of the child element is left out and the pieces around it are joined: "one " and
    // "two".
    QTest::newRow("markup inside skipped") << QByteArray("one <b>bold</b>two") << QStringLiteral("one two");
    QTest::newRow("spaces kept") << QByteArray("  padded  ") << QStringLiteral("  padded  ");
    QTest::newRow("UTF-8") << QByteArray("\xc3\x84\xc3\x9f \xe6\x97\xa5")
                           << QStringLiteral("\u00c4\u00df \u65e5");
}

void TestZelDidlReader::texts()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, expected);
    QList<ZelMediaObject> objects;
    // The error argument may be omitted.
    QVERIFY(
        ZelDidlReader::parse(document("<item id=\"1\"><dc:title>" + title + "</dc:title></item>"), &objects));
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.first().title, expected);
}

void TestZelDidlReader::resourceAttributes_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QByteArray>("trackNumber");
    // The fields of the first resource and the object's track number.
    QTest::addColumn<QString>("expected");

    // Attributes that are absent leave the fields unset, not zero.
    QTest::newRow("none")
        << QByteArray() << QByteArray()
        << "size unset durationMs unset bitrate unset bitsPerSample unset sampleFrequency unset "
           "track unset";
    // Spaces around a number are tolerated, in attributes and in element text alike.
    QTest::newRow("numbers with spaces")
        << QByteArray("size=\" 12 \" bitrate=\"320000\" bitsPerSample=\"16\" sampleFrequency=\" 44100\"")
        << QByteArray(" 7 ")
        << "size 12 durationMs unset bitrate 320000 bitsPerSample 16 sampleFrequency 44100 track 7";
    // A bad number leaves its own field unset and does not fail the document. 4294967296 is one
    // more than 32 bits can hold.
    QTest::newRow("not numbers")
        << QByteArray("size=\"x\" bitrate=\"-1\" bitsPerSample=\"\" sampleFrequency=\"4294967296\"")
        << QByteArray("-1")
        << "size unset durationMs unset bitrate unset bitsPerSample unset sampleFrequency unset "
           "track unset";
    // The largest 64-bit and 32-bit unsigned values, which must still be read.
    QTest::newRow("largest numbers") << QByteArray("size=\"18446744073709551615\" bitrate=\"4294967295\"")
                                     << QByteArray("4294967295")
                                     << "size 18446744073709551615 durationMs unset bitrate 4294967295 "
                                        "bitsPerSample unset sampleFrequency unset "
                                        "track 4294967295";
    // Cut to 32 bits this would become 1, a believable but wrong track number, so it has to be
    // left unset.
    QTest::newRow("track number beyond 32 bits")
        << QByteArray() << QByteArray("4294967297")
        << "size unset durationMs unset bitrate unset bitsPerSample unset sampleFrequency unset track unset";
    // The fraction is a decimal part of a second, so .5 is 500 ms and not 5: 3600000 + 120000 +
    // 3000 + 500 = 3723500.
    QTest::newRow("duration with a fraction") << QByteArray("duration=\"1:02:03.5\"") << QByteArray()
                                              << "size unset durationMs 3723500 bitrate unset bitsPerSample "
                                                 "unset sampleFrequency unset track unset";
    // Unlike the other numbers, a duration that is present but unreadable gives 0 and not an unset
    // value.
    QTest::newRow("unreadable duration")
        << QByteArray("duration=\"soon\"") << QByteArray()
        << "size unset durationMs 0 bitrate unset bitsPerSample unset sampleFrequency unset track unset";
}

void TestZelDidlReader::resourceAttributes()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QByteArray, trackNumber);
    QFETCH(QString, expected);
    QByteArray item = "<item id=\"1\"><dc:title>T</dc:title>";
    // A default-constructed array is null and stands for no track number element at all.
    if (!trackNumber.isNull())
        item += "<upnp:originalTrackNumber>" + trackNumber + "</upnp:originalTrackNumber>";
    item += "<res protocolInfo=\"http-get:*:audio/mpeg:*\" " + attributes + ">http://h/1.mp3</res></item>";
    QList<ZelMediaObject> objects;
    QVERIFY(ZelDidlReader::parse(document(item), &objects));
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects.first().resources.size(), 1);
    // A reference into the list, so objects must not be changed while it is in use.
    const ZelMediaResource &res = objects.first().resources.first();
    const QString read = "size " + optionalText(res.size) + " durationMs " + optionalText(res.durationMs)
        + " bitrate " + optionalText(res.bitrate) + " bitsPerSample " + optionalText(res.bitsPerSample)
        + " sampleFrequency " + optionalText(res.sampleFrequency) + " track "
        + optionalText(objects.first().originalTrackNumber);
    QCOMPARE(read, expected);
    QCOMPARE(res.uri, QStringLiteral("http://h/1.mp3"));
}

void TestZelDidlReader::refused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("ok");

    // The title refers to an entity t. The rows below put different declarations of it in front,
    // or none.
    const QByteArray item = "<item id=\"1\"><dc:title>&t;</dc:title></item>";
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("plain text") << QByteArray("not XML at all") << false;
    // The item is left open even before the last twelve bytes are removed.
    QTest::newRow("cut off") << document("<item id=\"1\"><dc:title>T</dc:title>").chopped(12) << false;
    QTest::newRow("two roots") << document(QByteArray()) + document(QByteArray()) << false;
    QTest::newRow("undeclared prefix")
        << QByteArray("<DIDL-Lite><item><dc:title>T</dc:title></item></DIDL-Lite>") << false;
    // The document type by itself is enough for refusal, even though it declares nothing and the
    // rest is well formed.
    QTest::newRow("document type without entities")
        << QByteArray("<!DOCTYPE DIDL-Lite>") + document("<item id=\"1\"><dc:title>T</dc:title></item>")
        << false;
    QTest::newRow("internal entity") << QByteArray("<!DOCTYPE DIDL-Lite [<!ENTITY t \"Injected\">]>")
            + document(item) << false;
    QTest::newRow("external entity")
        << QByteArray("<!DOCTYPE DIDL-Lite [<!ENTITY t SYSTEM \"file:///etc/hostname\">]>") + document(item)
        << false;
    // Each step multiplies by ten: a is 10 letters, b is 100 and t would be 1000.
    QTest::newRow("entities expanding to many")
        << QByteArray("<!DOCTYPE DIDL-Lite [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY t "
                      "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>")
            + document(item)
        << false;
    QTest::newRow("undeclared entity") << document(item) << false;
    // The limit itself is still accepted and one level more is not. The row names spell out the
    // numbers, so they need changing along with the constant.
    QTest::newRow("64 levels") << nested(ZelSafeXmlReader::maxDepth) << true;
    QTest::newRow("65 levels") << nested(ZelSafeXmlReader::maxDepth + 1) << false;
    QTest::newRow("1 MiB") << documentOfSize(ZelSafeXmlReader::maxDocumentBytes) << true;
    QTest::newRow("1 MiB and a byte") << documentOfSize(ZelSafeXmlReader::maxDocumentBytes + 1) << false;
    // Attributes on one start tag: refused before Qt's parser compares them.
    QTest::newRow("the real shape: many resource attributes") << vendorDocument() << true;
    // The counts and expected outcomes come from HostileXml. The attributes go onto the res
    // element, which already carries the vendors' own.
    for (const HostileXml::Case &row : HostileXml::attributeCases())
        QTest::newRow(row.name) << HostileXml::withAttributes(vendorDocument(), "res", row.count) << row.read;
}

void TestZelDidlReader::refused()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, ok);
    // Starts with one object, so a refusal has to clear the list and not merely leave it alone.
    QList<ZelMediaObject> objects { ZelMediaObject() };
    QString error;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ZelDidlReader::parse(document, &objects, &error), ok);
    // The time limit applies to accepted documents too, so a correct answer that takes too long
    // also fails.
    QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
    // Rows that are accepted must contain exactly one object with a title that is not empty.
    QCOMPARE(objects.size(), ok ? 1 : 0);
    // The error text is filled on refusal and stays empty on success.
    QCOMPARE(error.isEmpty(), ok);
    if (ok)
        QCOMPARE(objects.first().title.size() > 0, true);
}

void TestZelDidlReader::textSizeLimit()
{
    const qsizetype limit = ZelSafeXmlReader::maxDocumentBytes;
    QList<ZelMediaObject> objects;
    // The letters are ASCII, so the string has as many units as the document has bytes, and the
    // limit falls at the same place as for a byte array.
    QVERIFY(ZelDidlReader::parse(QString::fromLatin1(documentOfSize(limit)), &objects));
    QVERIFY(!ZelDidlReader::parse(QString::fromLatin1(documentOfSize(limit + 1)), &objects));
    // Fewer units than the limit, but more bytes once in UTF-8.
    const QString wide = QString::fromUtf8(ZelDidl::header() + "<item id=\"1\"><dc:title>")
        + QString(limit / 2 + 1, QChar(0x00e9)) + QString::fromUtf8("</dc:title></item>" + ZelDidl::footer());
    // Makes sure that the string would pass if its units were counted. With a limit of 1048576 the
    // title holds 524289 letters, which take 1048578 bytes in UTF-8, more than the limit before
    // any markup is added.
    QVERIFY(wide.size() < limit);
    QVERIFY(!ZelDidlReader::parse(wide, &objects));
    // The first parse filled the list, so finding it empty here shows that a refusal clears it for
    // text input as well.
    QVERIFY(objects.isEmpty());
}

QTEST_GUILESS_MAIN(TestZelDidlReader)
#include "tst_zeldidlreader.moc"
