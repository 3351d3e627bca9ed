#include "filesizelimit.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "processmemory.h"
#include "scratchstore.h"
#include "zelalbum.h"
#include "zelcoverfiles.h"
#include "zelriffinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// One chunk as other programs write it: a zero pad byte after odd data.
QByteArray chunk(const QByteArray &id, const QByteArray &data)
{
    return id + le32(quint32(data.size())) + data + (data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

QByteArray list(const QByteArray &type, const QByteArray &content)
{
    return chunk("LIST", type + content);
}

QByteArray formatChunk()
{
    // PCM, mono, 8000 Hz, 16 bits.
    return chunk("fmt ",
        QByteArray::fromHex("0100"
                            "0100"
                            "401f0000"
                            "803e0000"
                            "0200"
                            "1000"));
}

QByteArray dataChunk(int size)
{
    QByteArray samples(size, '\0');
    for (int i = 0; i < size; ++i)
        samples[i] = char(i * 7);
    return chunk("data", samples);
}

QByteArray wave(const QByteArray &content)
{
    return "RIFF" + le32(quint32(4 + content.size())) + "WAVE" + content;
}

struct Chunk
{
    QByteArray id;
    QByteArray data;
};

// The chunks between begin and end, read the way the format defines them.
QList<Chunk> chunksOf(const QByteArray &bytes, int begin, int end)
{
    QList<Chunk> result;
    int at = begin;
    while (end - at >= 8) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        result.append({ bytes.mid(at, 4), bytes.mid(at + 8, int(size)) });
        at += 8 + int(size) + int(size % 2);
    }
    return result;
}

QList<Chunk> riffChunks(const QByteArray &file)
{
    return chunksOf(file, 12, 8 + int(qFromLittleEndian<quint32>(file.constData() + 4)));
}

QByteArrayList idsOf(const QList<Chunk> &chunks)
{
    QByteArrayList ids;
    for (const Chunk &c : chunks)
        ids.append(c.id);
    return ids;
}

// The sub-chunks of the (last) INFO list.
QList<Chunk> infoOf(const QByteArray &file)
{
    QList<Chunk> info;
    for (const Chunk &c : riffChunks(file)) {
        if (c.id == "LIST" && c.data.startsWith("INFO"))
            info = chunksOf(c.data, 4, int(c.data.size()));
    }
    return info;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A text as ffmpeg writes one: ending in a zero byte.
QByteArray zeroEnded(const QByteArray &id, const QByteArray &text)
{
    return chunk(id, text + QByteArray(1, '\0'));
}

// The INFO list ffmpeg writes for a tagged WAV file.
QByteArray foreignInfo()
{
    return zeroEnded("IART", "Old Band") + zeroEnded("ICMT", "Recorded live")
        + zeroEnded("ICOP", "2021 Old Band") + zeroEnded("ICRD", "2005-03-14")
        + zeroEnded("IGNR", "Glasswave") + zeroEnded("INAM", "Ember") + zeroEnded("IPRD", "Neon Rivers")
        + zeroEnded("IPRT", "3/12") + zeroEnded("ISFT", "Lavf59.27.100");
}

// The sub-chunks of the (last) INFO list, each whole: header, data and pad.
QList<QPair<QByteArray, QByteArray>> rawInfoItems(const QByteArray &file)
{
    QList<QPair<QByteArray, QByteArray>> items;
    for (const Chunk &c : riffChunks(file)) {
        if (c.id != "LIST" || !c.data.startsWith("INFO"))
            continue;
        items.clear();
        int at = 4;
        while (c.data.size() - at >= 8) {
            const quint32 size = qFromLittleEndian<quint32>(c.data.constData() + at + 4);
            const int whole = 8 + int(size) + int(size % 2);
            items.append({ c.data.mid(at, 4), c.data.mid(at, whole) });
            at += whole;
        }
    }
    return items;
}

using RiffEdit = std::function<void(ZelRiffInfo &)>;

} // namespace

Q_DECLARE_METATYPE(ZelRiffInfo::Field)
Q_DECLARE_METATYPE(RiffEdit)

class TestZelRiffInfo : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScratchStore> m_store;

    QString wavPath() const { return m_store->filePath(QStringLiteral("track.wav")); }

private slots:
    void init()
    {
        m_store = std::make_unique<ScratchStore>();
        QVERIFY(QDir().mkpath(appCoversDir()));
    }

    void cleanup() { m_store.reset(); }

    // Every field written with text beyond ASCII reads back as it was set,
    // and the picture travels as "DVIM".
    void roundTrip()
    {
        QVERIFY(writeAll(wavPath(), wave(formatChunk() + dataChunk(100))));
        const QByteArray coverBytes = imageBytes(Qt::red);

        ZelRiffInfo written(wavPath());
        written.setPicture(coverBytes);
        for (int field = 0; field < ZelRiffInfo::FieldCount; ++field)
            written.setText(ZelRiffInfo::Field(field), QStringLiteral("Ünïcødé %1 ☃").arg(field));
        written.setAlbum(QStringLiteral("Album ☃"));
        written.setAlbumArtist(QStringLiteral("Zoë"));
        written.setTrack(3);
        written.setYear(1999);
        written.setTracksTotal(12);
        written.setDiscNumber(2);
        written.setDiscsTotal(3);
        written.setCompilation(false);
        written.setGapless(true);
        QCOMPARE(written.writeFile(), 0);

        ZelRiffInfo read(wavPath());
        QCOMPARE(read.read(), 0);
        for (int field = 0; field < ZelRiffInfo::FieldCount; ++field)
            QCOMPARE(read.text(ZelRiffInfo::Field(field)), written.text(ZelRiffInfo::Field(field)));
        QCOMPARE(read.title(), QStringLiteral("Ünïcødé 0 ☃"));
        QCOMPARE(read.conductor(), QStringLiteral("Ünïcødé %1 ☃").arg(int(ZelRiffInfo::Conductor)));
        QCOMPARE(read.albumArtist(), QStringLiteral("Zoë"));
        QCOMPARE(read.track(), 3);
        QCOMPARE(read.year(), 1999);
        QCOMPARE(read.tracksTotal(), 12);
        QCOMPARE(read.discNumber(), 2);
        QCOMPARE(read.discsTotal(), 3);
        QVERIFY(!read.compilation());
        QVERIFY(read.gapless());
        QCOMPARE(read.picture(), coverBytes);

        const QList<Chunk> info = infoOf(readAll(wavPath()));
        QCOMPARE(info.size(), 30);
        QCOMPARE(info.last().id, QByteArray("DVIM"));
        QCOMPARE(info.last().data, coverBytes);
    }

    // A text item ends in a zero byte, and odd data gets a zero pad byte, as
    // every other program writes them: readers that take the whole size
    // (ffmpeg) read exactly the text, with no space after it.
    void aTextEndsInAZeroByte_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("five characters: the zero byte, no pad")
            << QStringLiteral("Hello") << QByteArray("\x06\0\0\0Hello\0", 10);
        QTest::newRow("six characters: the zero byte and a zero pad")
            << QStringLiteral("Hello!") << QByteArray("\x07\0\0\0Hello!\0\0", 12);
    }

    void aTextEndsInAZeroByte()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, item);
        QVERIFY(writeAll(wavPath(), wave(formatChunk() + dataChunk(10))));
        ZelRiffInfo info(wavPath());
        info.setTitle(title);
        QCOMPARE(info.writeFile(), 0);
        const QByteArray file = readAll(wavPath());
        QCOMPARE(idsOf(infoOf(file)), (QByteArrayList { "INAM", "TITL" }));
        QCOMPARE(rawInfoItems(file).at(0).second, "INAM" + item);
        QCOMPARE(rawInfoItems(file).at(1).second, "TITL" + item);

        ZelRiffInfo read(wavPath());
        QCOMPARE(read.read(), 0);
        QCOMPARE(read.title(), title);
    }

    void readsSubChunks_data()
    {
        QTest::addColumn<QByteArray>("subChunks");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<ZelRiffInfo::Field>("field");
        QTest::addColumn<QString>("expected");

        QTest::newRow("text ends at a zero byte") << chunk("INAM", QByteArray("Song\0junk", 9)) << false
                                                  << ZelRiffInfo::Title << QStringLiteral("Song");
        QTest::newRow("id in other case")
            << chunk("dvct", "Maestro") << false << ZelRiffInfo::Conductor << QStringLiteral("Maestro");
        QTest::newRow("later id overrides") << chunk("INAM", "First") + chunk("TITL", "Second") << false
                                            << ZelRiffInfo::Title << QStringLiteral("Second");
        QTest::newRow("UTF-8") << chunk("IART", "Caf\xc3\xa9") << false << ZelRiffInfo::Artist
                               << QStringLiteral("Café");
        QTest::newRow("Latin-1 from other programs")
            << chunk("IART", "Caf\xe9") << false << ZelRiffInfo::Artist << QStringLiteral("Café");
        QTest::newRow("sub-chunk of 1 MiB skipped")
            << chunk("INAM", QByteArray(1048576, 'x')) + chunk("IPRD", "Album") << false << ZelRiffInfo::Title
            << QString();
        QTest::newRow("the one after a skipped one read")
            << chunk("INAM", QByteArray(1048576, 'x')) + chunk("IPRD", "Album") << false << ZelRiffInfo::Album
            << QStringLiteral("Album");
        QTest::newRow("sub genre under its second id")
            << chunk("DVSG", "Bebop") << false << ZelRiffInfo::SubGenre << QStringLiteral("Bebop");
        QTest::newRow("file cut inside the data")
            << chunk("IPRD", "Whole").left(11) << true << ZelRiffInfo::Album << QStringLiteral("Who");
    }

    void readsSubChunks()
    {
        QFETCH(QByteArray, subChunks);
        QFETCH(bool, cut);
        QFETCH(ZelRiffInfo::Field, field);
        QFETCH(QString, expected);
        // The INFO list sits between the format and the data, where some
        // programs put it; a cut file ends inside the list.
        const QByteArray file = cut
            ? "RIFF" + le32(1000) + "WAVE" + formatChunk() + "LIST" + le32(100) + "INFO" + subChunks
            : wave(formatChunk() + list("INFO", subChunks) + dataChunk(10));
        QVERIFY(writeAll(wavPath(), file));
        LogCapture log;
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        QCOMPARE(info.text(field), expected);
    }

    void numbersAndFallbacks_data()
    {
        QTest::addColumn<QString>("track");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("date");
        QTest::addColumn<int>("year");
        QTest::newRow("n/total, a full date") << "3/12" << 3 << "2005-03-14" << 2005;
        QTest::newRow("alone, a year") << "7" << 7 << "2005" << 2005;
        QTest::newRow("trailing slash, a year between blanks") << "3/" << 3 << " 1999 " << 1999;
        QTest::newRow("two slashes: before the last; a date in words") << "3/12/1" << 0 << "May 2005" << 0;
        QTest::newRow("no number") << "x" << 0 << "" << 0;
    }

    void numbersAndFallbacks()
    {
        QFETCH(QString, track);
        QFETCH(int, number);
        QFETCH(QString, date);
        QFETCH(int, year);
        ZelRiffInfo info(wavPath());
        info.setText(ZelRiffInfo::TrackText, track);
        QCOMPARE(info.track(), number);
        info.setText(ZelRiffInfo::YearText, date);
        QCOMPARE(info.year(), year);
        info.setArtist(QStringLiteral("Artist"));
        QCOMPARE(info.albumArtist(), QStringLiteral("Artist"));
        info.setText(ZelRiffInfo::Compilation, QStringLiteral("2"));
        QVERIFY(info.compilation());
    }

    // ffmpeg writes the track number as "IPRT" ("1/4"), which gives the
    // number where the file holds neither of our track items.
    void trackNumberFromIprt_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<int>("track");
        QTest::newRow("IPRT with a total") << zeroEnded("IPRT", "1/4") << 1;
        QTest::newRow("IPRT alone") << zeroEnded("IPRT", "7") << 7;
        QTest::newRow("TRCK before it wins") << chunk("TRCK", "2") + zeroEnded("IPRT", "5/9") << 2;
        QTest::newRow("ITRK after it wins") << zeroEnded("IPRT", "5/9") + chunk("ITRK", "3/9") << 3;
    }

    void trackNumberFromIprt()
    {
        QFETCH(QByteArray, items);
        QFETCH(int, track);
        QVERIFY(writeAll(wavPath(), wave(formatChunk() + list("INFO", items) + dataChunk(10))));
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        QCOMPARE(info.track(), track);
    }

    // A file without INFO gains one at the end of its RIFF chunk, which grows
    // by the list's size + 8; with nothing to write it stays as it is.
    void fileWithoutInfoGainsOne_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("listSize");
        QTest::newRow("an empty title") << QString() << -8;
        QTest::newRow("a title") << QStringLiteral("Song") << 4 + 2 * (8 + 6);
    }

    void fileWithoutInfoGainsOne()
    {
        QFETCH(QString, title);
        QFETCH(int, listSize);
        const QByteArray before = wave(formatChunk() + dataChunk(64));
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        info.setTitle(title);
        QCOMPARE(info.writeFile(), 0);
        const QByteArray after = readAll(wavPath());
        if (listSize < 0) {
            QCOMPARE(after, before);
            return;
        }
        QCOMPARE(qFromLittleEndian<quint32>(after.constData() + 4),
            qFromLittleEndian<quint32>(before.constData() + 4) + quint32(listSize + 8));
        QCOMPARE(after.size(), before.size() + listSize + 8);
        QCOMPARE(after.mid(8, before.size() - 8), before.mid(8));
        QCOMPARE(after.mid(before.size(), 12), QByteArray("LIST") + le32(quint32(listSize)) + "INFO");
    }

    // Chunks keep their order and places; the INFO list keeps what it held,
    // and a field new to it goes at its end. A file without a list gets one
    // at the end of its RIFF chunk.
    void rewriteKeepsOtherChunks_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::addColumn<QByteArrayList>("expectedInfo");
        QTest::addColumn<QString>("title");
        const QByteArray info = list("INFO", chunk("INAM", "Old title") + chunk("ISFT", "Other program"));
        const QByteArrayList grown { "INAM", "ISFT", "IART" };
        QTest::newRow("fmt, data, INFO") << formatChunk() + dataChunk(33) + info
                                         << QByteArrayList { "fmt ", "data", "LIST" } << grown << "Old title";
        QTest::newRow("a chunk after the list")
            << formatChunk() + info + dataChunk(33) + chunk("id3 ", "ID3 tag bytes")
            << QByteArrayList { "fmt ", "LIST", "data", "id3 " } << grown << "Old title";
        QTest::newRow("another list kept")
            << formatChunk() + list("adtl", chunk("labl", "cue")) + dataChunk(8)
            << QByteArrayList { "fmt ", "LIST", "data", "LIST" } << QByteArrayList { "IART" } << QString();
    }

    void rewriteKeepsOtherChunks()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArrayList, expected);
        QFETCH(QByteArrayList, expectedInfo);
        QFETCH(QString, title);
        const QByteArray before = wave(content);
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        info.setArtist(QStringLiteral("New artist"));
        QCOMPARE(info.writeFile(), 0);

        const QByteArray after = readAll(wavPath());
        const QList<Chunk> chunks = riffChunks(after);
        QCOMPARE(idsOf(chunks), expected);
        QCOMPARE(qFromLittleEndian<quint32>(after.constData() + 4), quint32(after.size() - 8));
        // Kept chunks hold the same bytes as before.
        for (const Chunk &old : riffChunks(before)) {
            if (!old.data.startsWith("INFO"))
                QVERIFY(after.contains(chunk(old.id, old.data)));
        }
        QCOMPARE(idsOf(infoOf(after)), expectedInfo);
        ZelRiffInfo read(wavPath());
        QCOMPARE(read.read(), 0);
        QCOMPARE(read.title(), title);
        QCOMPARE(read.artist(), QStringLiteral("New artist"));
    }

    // A rewrite changes in the INFO list only the items of the fields set to
    // a value the file does not read: such an item takes the new text where
    // it stands (or goes, for an empty text or a zero), an item new to the
    // list goes at its end (before a picture that ends it), and every other
    // item stays byte for byte, another program's too. A full date of the
    // year set stays a full date. With nothing to change the file is not
    // touched.
    void aRewriteChangesOnlyTheItemsSet_data()
    {
        QTest::addColumn<QByteArray>("items");
        QTest::addColumn<RiffEdit>("edit");
        // The ids after the rewrite; empty: the file byte for byte.
        QTest::addColumn<QByteArrayList>("order");
        // The items changed or added, with their new data.
        QTest::addColumn<QMap<QByteArray, QByteArray>>("changed");

        const QByteArray foreign = foreignInfo();
        const QByteArrayList foreignIds { "IART", "ICMT", "ICOP", "ICRD", "IGNR", "INAM", "IPRD", "IPRT",
            "ISFT" };
        const QByteArray picture = imageBytes(Qt::red);
        const QByteArray ours = chunk("INAM", "Song") + chunk("TRCK", "3/12") + chunk("ITRK", "3/12")
            + chunk("DVIM", imageBytes(Qt::blue));

        QTest::newRow("title: replaced where it stands, its second id added at the end")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setTitle(QStringLiteral("Ember (Live)")); })
            << foreignIds + QByteArrayList { "TITL" }
            << QMap<QByteArray, QByteArray> { { "INAM", "Ember (Live)" }, { "TITL", "Ember (Live)" } };
        QTest::newRow("the title it has: not touched")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setTitle(QStringLiteral("Ember")); })
            << QByteArrayList() << QMap<QByteArray, QByteArray>();
        QTest::newRow("the year of its full date: not touched")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setYear(2005); }) << QByteArrayList()
            << QMap<QByteArray, QByteArray>();
        QTest::newRow("another year: the date replaced, its second id added")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setYear(2006); })
            << foreignIds + QByteArrayList { "YEAR" }
            << QMap<QByteArray, QByteArray> { { "ICRD", "2006" }, { "YEAR", "2006" } };
        QByteArrayList withoutGenre = foreignIds;
        withoutGenre.removeAll("IGNR");
        QTest::newRow("genre removed")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setGenre(QString()); }) << withoutGenre
            << QMap<QByteArray, QByteArray>();
        QTest::newRow("empty texts, zeros and no compilation: nothing added")
            << foreign << RiffEdit([](ZelRiffInfo &info) {
                   info.setConductor(QString());
                   info.setTracksTotal(0);
                   info.setDiscNumber(0);
                   info.setCompilation(false);
                   info.setGapless(false);
               })
            << QByteArrayList() << QMap<QByteArray, QByteArray>();
        QTest::newRow("a field new to the list, at its end")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setConductor(QStringLiteral("Maestro")); })
            << foreignIds + QByteArrayList { "DVCt" }
            << QMap<QByteArray, QByteArray> { { "DVCt", "Maestro" } };
        // The number is one field wherever the file keeps it: ffmpeg's
        // "IPRT" (which the tag library reads too) left as it was kept
        // showing the old number, and a number cleared came back from it.
        QTest::newRow("a track number: IPRT rewritten, both our ids added with its total")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setTrack(4); })
            << foreignIds + QByteArrayList { "TRCK", "ITRK" }
            << QMap<QByteArray, QByteArray> { { "IPRT", "4/12" }, { "TRCK", "4/12" }, { "ITRK", "4/12" } };
        QByteArrayList withoutPart = foreignIds;
        withoutPart.removeAll("IPRT");
        QTest::newRow("the track number cleared: IPRT removed")
            << foreign << RiffEdit([](ZelRiffInfo &info) { info.setTrack(0); }) << withoutPart
            << QMap<QByteArray, QByteArray>();
        const QByteArray threeIds = chunk("TRCK", "3/12") + zeroEnded("IPRT", "3/12") + chunk("ITRK", "3/12");
        QTest::newRow("a track number in three ids: each rewritten where it stands")
            << threeIds << RiffEdit([](ZelRiffInfo &info) { info.setTrack(5); })
            << QByteArrayList { "TRCK", "IPRT", "ITRK" }
            << QMap<QByteArray, QByteArray> { { "TRCK", "5/12" }, { "IPRT", "5/12" }, { "ITRK", "5/12" } };
        QTest::newRow("a track number in three ids cleared: all removed")
            << threeIds + chunk("INAM", "Song") << RiffEdit([](ZelRiffInfo &info) { info.setTrack(0); })
            << QByteArrayList { "INAM" } << QMap<QByteArray, QByteArray>();
        QTest::newRow("a picture, last")
            << foreign << RiffEdit([picture](ZelRiffInfo &info) { info.setPicture(picture); })
            << foreignIds + QByteArrayList { "DVIM" } << QMap<QByteArray, QByteArray> { { "DVIM", picture } };
        QTest::newRow("a field new to the list, before the picture that ends it")
            << ours << RiffEdit([](ZelRiffInfo &info) { info.setAlbumArtist(QStringLiteral("Band")); })
            << QByteArrayList { "INAM", "TRCK", "ITRK", "DVAA", "DVIM" }
            << QMap<QByteArray, QByteArray> { { "DVAA", "Band" } };
        QTest::newRow("a track number keeps its total")
            << ours << RiffEdit([](ZelRiffInfo &info) { info.setTrack(4); })
            << QByteArrayList { "INAM", "TRCK", "ITRK", "DVIM" }
            << QMap<QByteArray, QByteArray> { { "TRCK", "4/12" }, { "ITRK", "4/12" } };
        QTest::newRow("the picture removed")
            << ours << RiffEdit([](ZelRiffInfo &info) { info.setPicture({}); })
            << QByteArrayList { "INAM", "TRCK", "ITRK" } << QMap<QByteArray, QByteArray>();
    }

    void aRewriteChangesOnlyTheItemsSet()
    {
        QFETCH(QByteArray, items);
        QFETCH(RiffEdit, edit);
        QFETCH(QByteArrayList, order);
        using Changes = QMap<QByteArray, QByteArray>;
        QFETCH(Changes, changed);
        // The list between the format and the data, where ffmpeg puts it.
        const QByteArray before = wave(formatChunk() + list("INFO", items) + dataChunk(33));
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        edit(info);
        QCOMPARE(info.writeFile(), 0);
        const QByteArray after = readAll(wavPath());
        if (order.isEmpty()) {
            QVERIFY(after == before);
            return;
        }
        QCOMPARE(idsOf(riffChunks(after)), (QByteArrayList { "fmt ", "LIST", "data" }));
        QCOMPARE(qFromLittleEndian<quint32>(after.constData() + 4), quint32(after.size() - 8));
        QCOMPARE(idsOf(infoOf(after)), order);
        QMap<QByteArray, QByteArray> old;
        for (const auto &[id, raw] : rawInfoItems(before))
            old.insert(id, raw);
        for (const auto &[id, raw] : rawInfoItems(after)) {
            if (changed.contains(id)) {
                // A text ends in a zero byte; odd data gets a zero pad.
                const QByteArray data = changed.value(id) + (id == "DVIM" ? "" : QByteArray(1, '\0'));
                QCOMPARE(raw, chunk(id, data));
            } else {
                QVERIFY2(raw == old.value(id), id.constData());
            }
        }
    }

    // The ID3 chunk takes its new data where it stands; empty data removes it.
    void id3ChunkReplacedInPlace_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("replaced") << QByteArray("ID3 tag, five bytes longer")
                                  << QByteArrayList { "fmt ", "id3 ", "data", "LIST" };
        QTest::newRow("removed") << QByteArray() << QByteArrayList { "fmt ", "data", "LIST" };
    }

    void id3ChunkReplacedInPlace()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QByteArrayList, expected);
        const QByteArray infoList = list("INFO", chunk("INAM", "Song"));
        const QByteArray before
            = wave(formatChunk() + chunk("id3 ", "ID3 tag, old") + dataChunk(33) + infoList);
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        info.setId3Chunk(tag);
        QCOMPARE(info.writeFile(), 0);
        const QByteArray after = readAll(wavPath());
        const QList<Chunk> chunks = riffChunks(after);
        QCOMPARE(idsOf(chunks), expected);
        QCOMPARE(qFromLittleEndian<quint32>(after.constData() + 4), quint32(after.size() - 8));
        if (!tag.isEmpty())
            QCOMPARE(chunks.at(1).data, tag);
        QVERIFY(after.endsWith(dataChunk(33) + infoList));
    }

    // The last chunk of a file written without its pad byte is still
    // rewritten; the copy gets the pad so the new list stays aligned.
    void missingLastPadTolerated()
    {
        const QByteArray data = chunk("data", "abc").left(11);
        const QByteArray before
            = "RIFF" + le32(quint32(4 + formatChunk().size() + 11)) + "WAVE" + formatChunk() + data;
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        info.setTitle(QStringLiteral("T"));
        QCOMPARE(info.writeFile(), 0);
        const QByteArray after = readAll(wavPath());
        QCOMPARE(idsOf(riffChunks(after)), (QByteArrayList { "fmt ", "data", "LIST" }));
        QCOMPARE(riffChunks(after).at(1).data, QByteArray("abc"));
        QCOMPARE(qFromLittleEndian<quint32>(after.constData() + 4), quint32(after.size() - 8));
    }

    // What is not a well-formed RIFF/WAVE is refused and left byte for byte.
    void malformedFileRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("result");
        // The ID3 chunk's new data, when one is set.
        QTest::addColumn<QByteArray>("id3");
        const QByteArray fmt = formatChunk();
        const int malformed = ZelRiffInfo::notWellFormed;
        QTest::newRow("data size past the end")
            << wave(fmt + "data" + le32(1000) + QByteArray(100, '\1')) << malformed << QByteArray();
        QTest::newRow("streamed data size")
            << "RIFF" + le32(0xFFFFFFFF) + "WAVE" + fmt + "data" + le32(0xFFFFFFFF) + QByteArray(100, '\1')
            << malformed << QByteArray();
        QTest::newRow("odd data size of 0xFFFFFFFF does not wrap")
            << wave(fmt + "data" + le32(0xFFFFFFFF) + QByteArray(100, '\1')) << malformed << QByteArray();
        QTest::newRow("RIFF size past the end")
            << "RIFF" + le32(5000) + "WAVE" + fmt + dataChunk(10) << malformed << QByteArray();
        QTest::newRow("not RIFF") << "RIFX" + wave(fmt + dataChunk(10)).mid(4) << malformed << QByteArray();
        QTest::newRow("not WAVE") << "RIFF" + le32(quint32(4 + fmt.size())) + "AVI " + fmt << malformed
                                  << QByteArray();
        QTest::newRow("sub-chunk past its list")
            << wave(fmt + "LIST" + le32(16) + "INFO" + "INAM" + le32(50) + "abcd" + dataChunk(10))
            << malformed << QByteArray();
        QTest::newRow("short header at the end")
            << wave(fmt + dataChunk(10) + "junk") << malformed << QByteArray();
        QTest::newRow("empty file") << QByteArray() << malformed << QByteArray();
        // A recording whose header was last written after a second of its
        // two: the new list would go into the samples.
        QTest::newRow("samples past the data's declared size")
            << wave(fmt + dataChunk(10)) + dataChunk(600).mid(8) << int(ZelRiffInfo::audioPastSizes)
            << QByteArray();
        QTest::newRow("silence past the data's declared size")
            << wave(fmt + dataChunk(10)) + QByteArray(4000, '\0') << int(ZelRiffInfo::audioPastSizes)
            << QByteArray();
        // Other readers stop at such an id, so the ID3 chunk after it is not
        // the one they read.
        QTest::newRow("a chunk id not plain text before the ID3 chunk")
            << wave(fmt + chunk("\x01\xfe\x02\xff", "odd") + chunk("id3 ", "old tag") + dataChunk(10))
            << malformed << QByteArray();
        QTest::newRow("an ID3 tag to write and no ID3 chunk")
            << wave(fmt + dataChunk(10)) << malformed << QByteArray("new tag");
    }

    void malformedFileRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, result);
        QFETCH(QByteArray, id3);
        QVERIFY(writeAll(wavPath(), file));
        LogCapture log;
        ZelRiffInfo info(wavPath());
        info.setTitle(QStringLiteral("Title"));
        if (!id3.isNull())
            info.setId3Chunk(id3);
        QCOMPARE(info.writeFile(), result);
        QCOMPARE(readAll(wavPath()), file);
        QCOMPARE(QDir(m_store->dir()).entryList(QDir::Files), QStringList { QStringLiteral("track.wav") });
        // Reading such a file takes what it finds.
        QCOMPARE(info.read(), 0);
    }

    // A file over 4 GiB has sizes that wrapped: it is not written.
    void aFileOver4GiBIsRefused()
    {
        const QByteArray start = wave(formatChunk() + dataChunk(10));
        QVERIFY(writeAll(wavPath(), start));
        const qint64 size = (qint64(1) << 32) + 100;
        QVERIFY(QFile::resize(wavPath(), size)); // sparse: no disk space taken
        LogCapture log;
        ZelRiffInfo info(wavPath());
        info.setTitle(QStringLiteral("Title"));
        QCOMPARE(info.writeFile(), ZelRiffInfo::tooLarge);
        QCOMPARE(QFileInfo(wavPath()).size(), size);
        QFile file(wavPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(start.size()), start);
        QCOMPARE(QDir(m_store->dir()).entryList(QDir::Files), QStringList { QStringLiteral("track.wav") });
    }

    // What follows the RIFF chunk stays byte for byte: chunks other programs
    // append, an ID3v1 tag at the end, also after an odd RIFF size without
    // its pad byte, and a few zero bytes that round the file up to a block.
    // An ID3 chunk or an INFO list among those chunks is the file's, and is
    // rewritten in its place, inside the RIFF chunk, which then holds it and
    // what comes before it, never what comes after it: no byte is added
    // there. New items go into the file's first INFO list, wherever it
    // stands, and a list keeps its pad byte.
    void aRewriteGivesExactlyTheseBytes_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<RiffEdit>("edit");
        QTest::addColumn<QByteArray>("after");
        const QByteArray fmt = formatChunk();
        const QByteArray trailer
            = "TAG" + QByteArray("Old title").leftJustified(30, '\0') + QByteArray(95, '\0');
        const QByteArray oddData = "data" + le32(3) + "abc"; // no pad byte
        const auto title = [](ZelRiffInfo &info) { info.setTitle(QStringLiteral("Sea")); };
        const QByteArray sea = QByteArray("Sea\0", 4);
        const QByteArray newTag("ID3 tag, new and longer");
        const auto id3 = [newTag](ZelRiffInfo &info) { info.setId3Chunk(newTag); };
        QTest::newRow("an ID3v1 tag after an odd RIFF size")
            << wave(fmt + list("INFO", chunk("INAM", "Song")) + oddData) + trailer << RiffEdit(title)
            << wave(fmt + list("INFO", chunk("INAM", sea) + chunk("TITL", sea)) + oddData) + trailer;
        QTest::newRow("a chunk after the RIFF chunk")
            << wave(fmt + dataChunk(4) + list("INFO", chunk("INAM", "Song"))) + chunk("JUNK", "xyz")
            << RiffEdit(title)
            << wave(fmt + dataChunk(4) + list("INFO", chunk("INAM", sea) + chunk("TITL", sea)))
                + chunk("JUNK", "xyz");
        QTest::newRow("two zero bytes after the RIFF chunk")
            << wave(fmt + dataChunk(4) + list("INFO", chunk("INAM", "Song"))) + QByteArray(2, '\0')
            << RiffEdit(title)
            << wave(fmt + dataChunk(4) + list("INFO", chunk("INAM", sea) + chunk("TITL", sea)))
                + QByteArray(2, '\0');
        QTest::newRow("an ID3 chunk after the RIFF chunk")
            << wave(fmt + dataChunk(4)) + chunk("id3 ", "ID3 tag, old") << RiffEdit(id3)
            << wave(fmt + dataChunk(4) + chunk("id3 ", newTag));
        QTest::newRow("an ID3 chunk after the RIFF chunk, an ID3v1 tag after it")
            << wave(fmt + dataChunk(4)) + chunk("JUNK", "ab") + chunk("id3 ", "ID3 tag, old") + trailer
            << RiffEdit(id3)
            << wave(fmt + dataChunk(4) + chunk("JUNK", "ab") + chunk("id3 ", newTag)) + trailer;
        QTest::newRow("an ID3 chunk after the RIFF chunk removed")
            << wave(fmt + dataChunk(4)) + chunk("id3 ", "ID3 tag, old")
            << RiffEdit([](ZelRiffInfo &info) { info.setId3Chunk(QByteArray()); })
            << wave(fmt + dataChunk(4));
        // Taken in with the ID3 chunk, a list after it showed its values, or
        // made the file one refused at every later save.
        QTest::newRow("a list after a taken-in ID3 chunk stays after it")
            << wave(fmt + dataChunk(4)) + chunk("id3 ", "ID3 tag, old") + list("INFO", chunk("IART", "Tail"))
            << RiffEdit(id3)
            << wave(fmt + dataChunk(4) + chunk("id3 ", newTag)) + list("INFO", chunk("IART", "Tail"));
        // The RIFF chunk ends in odd data with its pad byte after it; the
        // ID3 chunk taken in takes that pad byte with it, and the odd chunk
        // without a pad byte and the trailer after it stay as they were.
        const QByteArray oddJunk = "JUNK" + le32(3) + "xyz";
        QTest::newRow("an odd chunk and a trailer after a taken-in ID3 chunk")
            << wave(fmt + oddData) + QByteArray(1, '\0') + chunk("id3 ", "ID3 tag, old") + oddJunk + trailer
            << RiffEdit(id3)
            << wave(fmt + oddData + QByteArray(1, '\0') + chunk("id3 ", newTag)) + oddJunk + trailer;
        // A list whose last item lacks its pad byte has the list's: a field
        // cleared kept the item, and dropped the pad byte the RIFF size
        // counted.
        const QByteArray genre = zeroEnded("IGNR", "Jazz");
        const QByteArray oddItem = "ICMT" + le32(3) + "abc";
        QTest::newRow("a list ending in an odd item without its pad byte, a field cleared")
            << wave(fmt + dataChunk(4) + "LIST" + le32(quint32(4 + genre.size() + oddItem.size())) + "INFO"
                   + genre + oddItem + QByteArray(1, '\0'))
            << RiffEdit([](ZelRiffInfo &info) { info.setGenre(QString()); })
            << wave(fmt + dataChunk(4) + "LIST" + le32(quint32(4 + oddItem.size())) + "INFO" + oddItem
                   + QByteArray(1, '\0'));
        // Readers that take the first INFO list (the tag library) saw none
        // of the new items, put into the last one or into a new list.
        const QByteArray tailList
            = list("INFO", zeroEnded("IART", "Band") + zeroEnded("INAM", "Old") + zeroEnded("IPRD", "Album"));
        QTest::newRow("an INFO list after the RIFF chunk: edited and taken in")
            << wave(fmt + dataChunk(4)) + tailList << RiffEdit(title)
            << wave(fmt + dataChunk(4)
                   + list("INFO",
                       zeroEnded("IART", "Band") + chunk("INAM", sea) + zeroEnded("IPRD", "Album")
                           + chunk("TITL", sea)));
        QTest::newRow("an INFO list after the RIFF chunk, a JUNK chunk after it")
            << wave(fmt + dataChunk(4)) + tailList + chunk("JUNK", "xyz") << RiffEdit(title)
            << wave(fmt + dataChunk(4)
                   + list("INFO",
                       zeroEnded("IART", "Band") + chunk("INAM", sea) + zeroEnded("IPRD", "Album")
                           + chunk("TITL", sea)))
                + chunk("JUNK", "xyz");
        QTest::newRow("two INFO lists: a new field into the first")
            << wave(fmt + list("INFO", chunk("INAM", "Song")) + dataChunk(4)
                   + list("INFO", chunk("IART", "X")))
            << RiffEdit([](ZelRiffInfo &info) { info.setConductor(QStringLiteral("Maestro")); })
            << wave(fmt + list("INFO", chunk("INAM", "Song") + zeroEnded("DVCt", "Maestro")) + dataChunk(4)
                   + list("INFO", chunk("IART", "X")));
        QTest::newRow("two INFO lists: a field rewritten in each, added to the first")
            << wave(
                   fmt + list("INFO", chunk("IPRD", "A")) + dataChunk(4) + list("INFO", chunk("INAM", "Old")))
            << RiffEdit(title)
            << wave(fmt + list("INFO", chunk("IPRD", "A") + chunk("INAM", sea) + chunk("TITL", sea))
                   + dataChunk(4) + list("INFO", chunk("INAM", sea)));
    }

    void aRewriteGivesExactlyTheseBytes()
    {
        QFETCH(QByteArray, before);
        QFETCH(RiffEdit, edit);
        QFETCH(QByteArray, after);
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        edit(info);
        QCOMPARE(info.writeFile(), 0);
        QCOMPARE(readAll(wavPath()), after);
    }

    // What a rewrite holds in memory grows with what it changes, not with
    // the chunks it copies: a file of a million empty chunks.
    void memoryGrowsWithTheChangesNotTheChunks()
    {
        const int chunks = 1000000;
        QByteArray content = formatChunk();
        content.reserve(content.size() + 8 * chunks + 64);
        for (int i = 0; i < chunks; ++i)
            content += "JUNK" + le32(0);
        content += dataChunk(10);
        QVERIFY(writeAll(wavPath(), wave(content)));
        content.clear();
        content.squeeze();
        ZelRiffInfo info(wavPath());
        info.setTitle(QStringLiteral("Title"));
        if (!resetPeakMemory())
            QSKIP("The kernel does not reset the peak memory");
        const qint64 resident = statusBytes("VmRSS");
        QCOMPARE(info.writeFile(), 0);
        const qint64 grown = statusBytes("VmHWM") - resident;
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(QString::number(grown)));
        ZelRiffInfo read(wavPath());
        QCOMPARE(read.read(), 0);
        QCOMPARE(read.title(), QStringLiteral("Title"));
    }

    // Lists inside lists nest no deeper than the RIFF chunk's children, so
    // any depth reads (and is copied) without recursion.
    void deeplyNestedListsDoNotExhaustTheStack()
    {
        // Each list holds the next one; the innermost holds nothing.
        const int depth = 100000;
        QByteArray nested;
        nested.reserve(12 * (depth + 1));
        for (int level = 0; level < depth; ++level)
            nested += "LIST" + le32(quint32(12 * (depth - level + 1) - 8)) + "deep";
        nested += "LIST" + le32(4) + "abcd";
        QVERIFY(writeAll(wavPath(), wave(formatChunk() + nested + dataChunk(10))));
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        info.setTitle(QStringLiteral("T"));
        QCOMPARE(info.writeFile(), 0);
        QCOMPARE(idsOf(riffChunks(readAll(wavPath()))), (QByteArrayList { "fmt ", "LIST", "data", "LIST" }));
    }

    // A rewrite that fails part-way (the disk full) leaves the original as it
    // was and no copy behind.
    void failedRewriteKeepsTheOriginal()
    {
        const QByteArray before = wave(formatChunk() + dataChunk(400000));
        QVERIFY(writeAll(wavPath(), before));
        ZelRiffInfo info(wavPath());
        info.setTitle(QStringLiteral("Title"));
        int result = 0;
        {
            FileSizeLimit limit(100000);
            QVERIFY(limit.isActive());
            result = info.writeFile();
        }
        QCOMPARE(result, -1);
        QCOMPARE(readAll(wavPath()), before);
        QCOMPARE(QDir(m_store->dir()).entryList(QDir::Files), QStringList { QStringLiteral("track.wav") });
    }

    void missingFile()
    {
        ZelRiffInfo info(m_store->filePath(QStringLiteral("missing.wav")));
        QCOMPARE(info.read(), -1);
        QCOMPARE(info.writeFile(), -1);
        QVERIFY(!QFile::exists(m_store->filePath(QStringLiteral("missing.wav"))));
    }

    // The file's picture replaces the album's cover only when it is an image.
    void saveCoverPicture_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("no DVIM") << QByteArray() << false << false;
        QTest::newRow("DVIM holding no image") << QByteArray("not a picture at all") << false << false;
        QTest::newRow("DVIM holding a picture") << imageBytes(Qt::blue) << false << true;
        // A cover cut short must not take the whole one's place.
        QTest::newRow("DVIM holding a picture, the disk full") << imageBytes(Qt::blue) << true << false;
        // The cover file is a PNG file, embedded later as "image/png": a
        // JPEG picture was copied into it as it was.
        QTest::newRow("DVIM holding a JPEG picture") << imageBytes(Qt::blue, "JPEG") << false << true;
    }

    void saveCoverPicture()
    {
        QFETCH(QByteArray, picture);
        QFETCH(bool, diskFull);
        QFETCH(bool, replaced);
        QByteArray infoContent = chunk("IPRD", "Hits") + chunk("IART", "Band");
        if (!picture.isEmpty())
            infoContent += chunk("DVIM", picture);
        QVERIFY(writeAll(wavPath(), wave(formatChunk() + dataChunk(10) + list("INFO", infoContent))));

        ZelAlbum album;
        album.Name = QStringLiteral("Hits");
        const QString cover = coverFilePath(QStringLiteral("Band"), album, QString(), CoverFolder::Create);
        const QByteArray existing = imageBytes(Qt::green);
        QVERIFY(writeAll(cover, existing));

        LogCapture log;
        ZelRiffInfo info(wavPath());
        QCOMPARE(info.read(), 0);
        {
            std::optional<FileSizeLimit> limit;
            if (diskFull)
                QVERIFY(limit.emplace(16).isActive());
            QCOMPARE(info.saveCoverPicture(), replaced);
        }
        if (replaced && !picture.startsWith("\x89PNG")) {
            QVERIFY(readAll(cover).startsWith("\x89PNG\r\n\x1a\n"));
            QCOMPARE(QImage(cover).size(), QImage::fromData(picture).size());
        } else {
            QCOMPARE(readAll(cover), replaced ? picture : existing);
        }
    }
};

QTEST_GUILESS_MAIN(TestZelRiffInfo)
#include "tst_zelriffinfo.moc"
