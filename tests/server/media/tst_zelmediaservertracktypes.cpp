/*
 * Sets up a small music library on disk and in a database, starts the media server on loopback,
 * and checks that its UPnP descriptions agree with what it serves over HTTP. Each test turns a
 * file name into an object id, browses that id and reads the returned DIDL into a Described;
 * describedAsServed and missingFileReported then also fetch the address found in it. The ids come
 * from a map filled while the tracks are recorded, so initTestCase has to run first, and the
 * server is started only after settings, rows and files are in place. All slots share that one
 * store, log, database and server.
 */
#include "logcapture.h"
#include "loopbackmediaserver.h"
#include "rawhttpclient.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "upnpcontrol.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// Already percent-encoded: %20 is a blank and %21 an exclamation mark. The text goes into the
// object id as it stands.
const QString allTracksId = QStringLiteral("%20%21%21All%20Tracks");

// The item's class, its res element's attributes and address, by the
// Result of a BrowseMetadata.
struct Described
{
    QString objectClass;
    QMap<QString, QString> resource;
    QString address;
};

// Reads start elements only. If the DIDL holds several res elements, their attributes end up in
// one map, later values replacing earlier ones, and the last address stays. Broken or empty XML
// ends the loop, because atEnd() also turns true on an error, and the caller gets whatever was
// read until then.
Described describedItem(const QString &didl)
{
    Described described;
    QXmlStreamReader reader(didl);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.qualifiedName() == QLatin1String("res")) {
            // The attributes have to be copied before readElementText, which moves the reader on
            // to the end element.
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                described.resource.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            described.address = reader.readElementText();
        } else if (reader.qualifiedName() == QLatin1String("upnp:class")) {
            described.objectClass = reader.readElementText();
        }
    }
    return described;
}

// The path of an address on the server, as it was written.
QByteArray pathOf(const QString &address)
{
    const qsizetype slash = address.indexOf(QLatin1Char('/'), address.indexOf(QLatin1String("//")) + 2);
    return slash < 0 ? QByteArray() : address.mid(slash).toUtf8();
}
} // namespace

// One track of every extension the scanner takes as audio, described and
// then fetched as a player does: the item is a music track whatever its
// format, and its protocol information names the content type the file is
// served with. Values the record does not know are left out.
class TestZelMediaServerTrackTypes : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the server goes before the database, and both go
    // before the store.
    ScratchStore m_store;
    LogCapture m_log;
    std::unique_ptr<ZelMediaDb> m_db;
    LoopbackMediaServer m_server;
    QMap<QString, qint64> m_tracks; // by file name
    const quint16 m_port = ServerSettings::DEFAULT_PORT;

    // The last two repeat formats in another letter case; trackId keeps that case in the object
    // id.
    static QStringList extensions()
    {
        return { "ape", "flac", "fla", "mp3", "mp4", "mpc", "asf", "wav", "wv", "aiff", "aif", "riff", "rif",
            "ogg", "tta", "m4a", "m4b", "FLAC", "Ogg" };
    }

    // Gives the file its own name as content, so that a fetch can prove which file was served. The
    // album must be stored already, since its ids are copied into the track. Returns the track's
    // id, or -1 if the file or the record could not be written.
    qint64 addTrack(const ZelAlbum &album, const QString &fileName, quint32 bitsPerSample, quint32 sampleRate,
        quint32 duration, bool onDisk = true)
    {
        ZelTrack track;
        track.idLibrary = album.idLibrary;
        track.idAlbum = album.id;
        track.FilePath = m_store.dir() + "music";
        track.FileName = fileName;
        track.Title = fileName;
        track.BitsPerSample = bitsPerSample;
        track.SampleRate = sampleRate;
        track.Duration = duration;
        if (onDisk) {
            // QFile creates no directories, so "music" must exist by now. The file is closed at
            // the end of this block, before the record is stored.
            QFile file(track.FilePath + '/' + fileName);
            if (!file.open(QIODevice::WriteOnly) || file.write(fileName.toUtf8()) < 0)
                return -1;
        }
        if (!m_db->updateTrack(track))
            return -1;
        m_tracks.insert(fileName, track.id);
        return track.id;
    }

    // With id 7, "track.flac" gives an id ending in "/7.track.flac", and "lossy.mp3" would end in
    // "/7.track.mp3": only the extension is taken from the name. The arg() calls bind to the
    // literal alone; applied to the whole text, they would take %20 and %21 of the prefix for
    // place markers. A name that was never added yields id 0.
    QString trackId(const QString &fileName) const
    {
        return allTracksId
            + QStringLiteral("/%1.track.%2")
                  .arg(m_tracks.value(fileName))
                  .arg(fileName.section(QLatin1Char('.'), -1));
    }

    Described describe(const QString &fileName)
    {
        const UpnpTest::XmlTexts reply = UpnpTest::soapCall(m_port, UpnpTest::contentDirectory, "Browse",
            UpnpTest::browseArguments(trackId(fileName), "BrowseMetadata", 0, 0));
        return describedItem(reply.value("Result"));
    }

private slots:
    void initTestCase()
    {
        ServerSettings::setToggleGapless(0);
        // describedAsServed compares the body byte for byte with the file, so nothing may be
        // converted on the way.
        ServerSettings::setTranscoding(false);
        m_db = std::make_unique<ZelMediaDb>();
        ZelLibrary library(-1, QStringLiteral("Music"), m_store.dir() + "music", true, false);
        // Stored from the top down: the album needs library.id, and the tracks need album.id.
        QVERIFY(m_db->updateLibrary(library));
        ZelAlbum album(-1, library.id, QStringLiteral("Formats"), m_store.dir() + "music");
        QVERIFY(m_db->updateAlbum(album));
        QVERIFY(QDir().mkpath(m_store.dir() + "music"));
        for (const QString &extension : extensions())
            QVERIFY(addTrack(album, QStringLiteral("track.") + extension, 16, 44100, 61) > 0);
        // What the scanner records for formats without a fixed sample size,
        // and for a file whose properties it could not read.
        QVERIFY(addTrack(album, QStringLiteral("lossy.mp3"), 0, 44100, 61) > 0);
        QVERIFY(addTrack(album, QStringLiteral("unread.ogg"), 0, 0, 0) > 0);
        // Recorded without a file, for missingFileReported.
        QVERIFY(addTrack(album, QStringLiteral("gone.ogg"), 16, 44100, 61, false) > 0);
        QVERIFY(m_server.start());
    }

    void cleanupTestCase() { m_server.stop(); }

    void describedAsServed_data()
    {
        QTest::addColumn<QString>("fileName");
        for (const QString &extension : extensions())
            QTest::newRow(qPrintable(extension)) << QStringLiteral("track.") + extension;
    }

    void describedAsServed()
    {
        QFETCH(QString, fileName);
        // Cleared so that the log check below concerns this row's description only.
        m_log.clear();
        const Described item = describe(fileName);
        QCOMPARE(item.objectClass, QStringLiteral("object.item.audioItem.musicTrack"));
        // The four fields are protocol, network, content type and additional information, as in
        // "http-get:*:audio/mpeg:*", so index 2 is compared with the Content-Type header below.
        const QStringList fields = item.resource.value("protocolInfo").split(QLatin1Char(':'));
        QCOMPARE(fields.size(), 4);
        for (const QString &field : fields)
            QVERIFY2(!field.isEmpty(), qPrintable(item.resource.value("protocolInfo")));
        QCOMPARE(fields.at(0), QStringLiteral("http-get"));
        QVERIFY(!m_log.contains(QStringLiteral("File is not valid")));

        // Checked here because pathOf drops host and port: the fetch below would succeed even if
        // the item named another host.
        QVERIFY2(item.address.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)),
            qPrintable(item.address));
        const RawHttpReply served = UpnpTest::httpGet(m_port, pathOf(item.address));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, fileName.toUtf8());
        QCOMPARE(QString::fromUtf8(served.header("Content-Type")), fields.at(2));
    }

    void unknownValuesLeftOut_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("all known") << "track.flac"
                                   << QStringList { "bitsPerSample", "sampleFrequency", "duration" }
                                   << QStringList();
        QTest::newRow("no sample size") << "lossy.mp3" << QStringList { "sampleFrequency", "duration" }
                                        << QStringList { "bitsPerSample" };
        // The file exists and holds the 10 bytes of its own name, so its size is known although
        // its record has only zeros.
        QTest::newRow("nothing read") << "unread.ogg" << QStringList { "size" }
                                      << QStringList { "bitsPerSample", "sampleFrequency", "duration" };
    }

    void unknownValuesLeftOut()
    {
        QFETCH(QString, fileName);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const Described item = describe(fileName);
        // An attribute of "0" counts as a failure too: an unknown value must be missing, not
        // written as zero.
        for (const QString &name : present)
            QVERIFY2(item.resource.contains(name) && item.resource.value(name) != QLatin1String("0"),
                qPrintable(name));
        for (const QString &name : absent)
            QVERIFY2(!item.resource.contains(name), qPrintable(name));
    }

    // Only a file that is not there is reported, and still listed.
    void missingFileReported()
    {
        m_log.clear();
        const Described item = describe(QStringLiteral("gone.ogg"));
        QCOMPARE(item.objectClass, QStringLiteral("object.item.audioItem.musicTrack"));
        // The size comes with the file, unlike the class, which is still given without one.
        QVERIFY(!item.resource.contains("size"));
        QVERIFY(m_log.contains(QStringLiteral("File is not valid ") + m_store.dir() + "music/gone.ogg"));
        QCOMPARE(UpnpTest::httpGet(m_port, pathOf(item.address)).status, 404);
    }
};

// The tests need an event loop but no GUI. The .moc file is included below because a class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestZelMediaServerTrackTypes)
#include "tst_zelmediaservertracktypes.moc"
