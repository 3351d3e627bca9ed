#include "audiofiles.h"
#include "filesizelimit.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "mediadbfixture.h"
#include "tagdump.h"
#include "zelcoverfiles.h"
#include "zelfulltrackinfo.h"
#include "zellibraryupgradeservices.h"
#include "zelriffinfo.h"
#include "zeltag.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtTest>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/chapterframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <memory>

namespace {

// A picture that stays large once compressed: every pixel differs.
QByteArray noisyPng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, seed >> 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TagLib::ByteVector vector(const QByteArray &bytes)
{
    return TagLib::ByteVector(bytes.constData(), unsigned(bytes.size()));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString qs(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

TagLib::String ts(const QString &text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

// Sets the values of the file's properties, as another tagging program
// would, leaving its other properties alone.
bool writeProperties(const QString &path, const QMap<QString, QStringList> &properties)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef ref(name.constData());
    if (ref.isNull())
        return false;
    TagLib::PropertyMap map = ref.file()->properties();
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        TagLib::StringList list;
        for (const QString &value : it.value())
            list.append(ts(value));
        map.replace(ts(it.key()), list);
    }
    ref.file()->setProperties(map);
    return ref.save();
}

// The values TagLib reads for one property of the file.
QStringList readProperty(const QString &path, const QString &property)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef ref(name.constData());
    QStringList found;
    if (ref.isNull())
        return found;
    const TagLib::PropertyMap map = ref.file()->properties();
    const auto it = map.find(ts(property));
    if (it == map.end())
        return found;
    for (const TagLib::String &text : it->second)
        found.append(qs(text));
    return found;
}

// The value TagLib itself finds for a custom field in the file's own form;
// for a WAV file the text of its INFO list's sub-chunk.
QString storedForm(const QString &path, int index)
{
    if (path.endsWith(QLatin1String(".wav"))) {
        // The INFO field of each custom field, in order.
        const ZelRiffInfo::Field fields[] = { ZelRiffInfo::AlbumArtist, ZelRiffInfo::Artist2,
            ZelRiffInfo::Artist3, ZelRiffInfo::Artist4, ZelRiffInfo::Instrument1, ZelRiffInfo::Instrument2,
            ZelRiffInfo::Instrument3, ZelRiffInfo::Instrument4, ZelRiffInfo::SubGenre, ZelRiffInfo::Conductor,
            ZelRiffInfo::Composer, ZelRiffInfo::Orchestra, ZelRiffInfo::TracksTotal, ZelRiffInfo::DiscsTotal,
            ZelRiffInfo::DiscNumber, ZelRiffInfo::Grouping, ZelRiffInfo::Compilation, ZelRiffInfo::Gapless };
        ZelRiffInfo info(path);
        return info.read() == 0 ? info.text(fields[index]) : QStringLiteral("<no INFO list>");
    }
    const QByteArray name = QFile::encodeName(path);
    const ZelCustomField &keys = customFieldTable[index];
    TagLib::FileRef ref(name.constData());
    auto *flac = dynamic_cast<TagLib::FLAC::File *>(ref.file());
    if (auto *xiph = dynamic_cast<TagLib::Ogg::XiphComment *>(ref.tag()); flac || xiph) {
        TagLib::Ogg::XiphComment *comment = flac ? flac->xiphComment(false) : xiph;
        // Xiph keys are kept in capitals.
        const TagLib::String key = TagLib::String(keys.xiphKey).upper();
        return comment && comment->contains(key) ? qs(comment->fieldListMap()[key].toString(" ")) : QString();
    }
    if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(ref.file()))
        return mp4->tag()->contains(keys.mp4Key) ? qs(mp4->tag()->item(keys.mp4Key).toStringList().front())
                                                 : QString();
    if (auto *ape = dynamic_cast<TagLib::APE::File *>(ref.file())) {
        // APE item keys are kept in capitals.
        const TagLib::String key = TagLib::String(keys.longName).upper();
        const auto &items = ape->APETag()->itemListMap();
        return items.contains(key) ? qs(items[key].toString()) : QString();
    }
    if (auto *asf = dynamic_cast<TagLib::ASF::File *>(ref.file())) {
        const auto &map = asf->tag()->attributeListMap();
        return map.contains(keys.longName) ? qs(map[keys.longName].front().toString()) : QString();
    }
    TagLib::ID3v2::Tag *id3 = nullptr;
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(ref.file()))
        id3 = mpeg->ID3v2Tag();
    else if (auto *tta = dynamic_cast<TagLib::TrueAudio::File *>(ref.file()))
        id3 = tta->ID3v2Tag();
    else
        id3 = dynamic_cast<TagLib::ID3v2::Tag *>(ref.tag());
    if (!id3)
        return QStringLiteral("<no ID3v2 tag>");
    auto *frame = TagLib::ID3v2::UserTextIdentificationFrame::find(id3, keys.longName);
    return frame ? qs(frame->fieldList().back()) : QString();
}

// Takes the Vorbis comment block out of a FLAC file, as some tag editors
// leave it; false when the file is no FLAC file or had no such block.
bool dropFlacCommentBlock(const QString &path)
{
    const QByteArray bytes = readAll(path);
    if (!bytes.startsWith("fLaC"))
        return false;
    QList<QByteArray> kept;
    bool dropped = false;
    bool last = false;
    int pos = 4;
    while (!last && pos + 4 <= bytes.size()) {
        const uchar head = uchar(bytes.at(pos));
        last = head & 0x80;
        const int length
            = (uchar(bytes.at(pos + 1)) << 16) | (uchar(bytes.at(pos + 2)) << 8) | uchar(bytes.at(pos + 3));
        if ((head & 0x7f) == 4)
            dropped = true;
        else
            kept.append(bytes.mid(pos, 4 + length));
        pos += 4 + length;
    }
    QByteArray out("fLaC");
    for (int i = 0; i < kept.size(); ++i) {
        QByteArray block = kept.at(i);
        block[0] = char((uchar(block.at(0)) & 0x7f) | (i + 1 == kept.size() ? 0x80 : 0));
        out += block;
    }
    out += bytes.mid(pos);
    QFile file(path);
    return dropped && file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(out) == out.size();
}

} // namespace

class TestZelTag : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaDbFixture> m_fixture;
    QString m_music;

    QString audioFile(const QString &name)
    {
        const QString path = m_music + name;
        if (name.endsWith(QLatin1String(".ape")))
            return makeApeFile(path) ? path : QString();
        if (!makeAudioFile(path))
            return QString();
        return path;
    }

    // No Debian package encodes APE: a file of a bare "MAC " header and
    // silence, which TagLib takes as an APE file, given an APE tag.
    static bool makeApeFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("MAC ");
        file.write(QByteArray("\x96\x0f", 2)); // version 3990
        file.write(QByteArray(4000, '\0'));
        file.close();
        const QByteArray name = QFile::encodeName(path);
        TagLib::APE::File ape(name.constData());
        ape.APETag(true)->setTitle("APE");
        return ape.save();
    }

    ZelAlbum storedAlbum(const QString &name)
    {
        const ZelLibrary library = m_fixture->addLibrary();
        return m_fixture->addAlbum(library.id, name);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<MediaDbFixture>();
        QVERIFY(QDir().mkpath(appCoversDir()));
        m_music = m_fixture->store().dir() + QStringLiteral("music/");
        QVERIFY(QDir().mkpath(m_music));
    }

    void cleanup() { m_fixture.reset(); }

    // Every custom field written with text beyond ASCII comes back, in the
    // format's own form; generic fields too.
    void customFieldsRoundTrip_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP3") << "a.mp3";
        QTest::newRow("TrueAudio") << "a.tta";
        QTest::newRow("WAV") << "a.wav";
        QTest::newRow("AIFF") << "a.aiff";
        QTest::newRow("FLAC") << "a.flac";
        // The same Xiph comment as FLAC's, under the same keys.
        QTest::newRow("Ogg Vorbis") << "a.ogg";
        QTest::newRow("MP4") << "a.m4a";
        QTest::newRow("ASF") << "a.wma";
        QTest::newRow("APE") << "a.ape";
    }

    void customFieldsRoundTrip()
    {
        QFETCH(QString, file);
        const QString path = audioFile(file);
        QVERIFY(!path.isEmpty());
        if (file.endsWith(QLatin1String(".flac"))) {
            // Custom fields go only into an existing Xiph comment.
            const QByteArray name = QFile::encodeName(path);
            TagLib::FLAC::File flac(name.constData());
            flac.xiphComment(true)->setTitle("x");
            QVERIFY(flac.save());
        }
        auto valueOf = [](int index) {
            switch (index) {
            case ZelTag::TracksTotalField:
                return QStringLiteral("12");
            case ZelTag::DiscsTotalField:
                return QStringLiteral("3");
            case ZelTag::DiscNumberField:
                return QStringLiteral("2");
            case ZelTag::CompilationField:
            case ZelTag::GaplessField:
                return QStringLiteral("1");
            default:
                return QStringLiteral("Zoë ☃ %1").arg(index);
            }
        };
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setTitle(QStringLiteral("Tïtle"));
            tag.setArtist(QStringLiteral("Ärtist"));
            tag.setAlbum(QStringLiteral("Albüm"));
            tag.setYear(1999);
            tag.setTrack(7);
            for (int index = 0; index < ZelTag::CustomFieldCount; ++index)
                tag.setCustomField(index, valueOf(index));
            QCOMPARE(tag.save(), 0);
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("Tïtle"));
        QCOMPARE(tag.artist(), QStringLiteral("Ärtist"));
        QCOMPARE(tag.album(), QStringLiteral("Albüm"));
        QCOMPARE(tag.year(), 1999);
        QCOMPARE(tag.track(), 7);
        QVERIFY(tag.sampleRate() == 44100 || file.endsWith(QLatin1String(".ape")));
        QVERIFY(tag.bitsPerSample() >= 0);
        for (int index = 0; index < ZelTag::CustomFieldCount; ++index) {
            QCOMPARE(tag.customField(index), valueOf(index));
            QCOMPARE(storedForm(path, index), valueOf(index));
        }
        QCOMPARE(tag.albumArtist(), valueOf(0));
        QCOMPARE(tag.tracksTotal(), 12);
        QCOMPARE(tag.discNumber(), 2);
        QVERIFY(tag.isCompilation());
        QCOMPARE(tag.gapless(), 1);
    }

    // WavPack keeps its generic fields and gets no custom ones.
    void formatsWithoutCustomFields_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("WavPack") << "a.wv";
    }

    void formatsWithoutCustomFields()
    {
        QFETCH(QString, file);
        const QString path = audioFile(file);
        QVERIFY(!path.isEmpty());
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setTitle(QStringLiteral("Tïtle"));
            tag.setGenre(QStringLiteral("Jazz"));
            tag.setAlbumArtist(QStringLiteral("Band"));
            tag.setConductor(QStringLiteral("Maestro"));
            QCOMPARE(tag.save(), 0);
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("Tïtle"));
        QCOMPARE(tag.genre(), QStringLiteral("Jazz"));
        QCOMPARE(tag.conductor(), QString());
        QCOMPARE(tag.customField(ZelTag::AlbumArtistField), QString());
    }

    void numberPart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        QTest::newRow("3/12 total") << "3/12" << 1 << 12;
        QTest::newRow("3/12 number") << "3/12" << 0 << 3;
        QTest::newRow("3 alone") << "3" << 1 << 0;
        QTest::newRow("3/") << "3/" << 1 << 0;
        QTest::newRow("3/12/1") << "3/12/1" << 1 << 0;
        QTest::newRow("2 as disc") << "2" << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0;
    }

    void numberPart()
    {
        QFETCH(QString, text);
        QFETCH(int, index);
        QFETCH(int, expected);
        QCOMPARE(ZelTag::numberPart(text, index), expected);
    }

    // The frame rules of an ID3v2 tag: the totals of TRCK and TPOS through
    // numberPart, the disc number also when TPOS holds it alone,
    // "DVA Gapless" over a comment, a text ending in "compilation".
    void id3v2FrameRules_data()
    {
        QTest::addColumn<QString>("trck");
        QTest::addColumn<QString>("tpos");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("gaplessText");
        QTest::addColumn<int>("tracksTotal");
        QTest::addColumn<int>("discNumber");
        QTest::addColumn<int>("discsTotal");
        QTest::addColumn<int>("gapless");
        QTest::newRow("n/total") << "3/12"
                                 << "1/2"
                                 << ""
                                 << "" << 12 << 1 << 2 << 0;
        // Taggers often write the disc alone: "2" is the second disc.
        QTest::newRow("no totals") << "3"
                                   << "2"
                                   << ""
                                   << "" << 0 << 2 << 0 << 0;
        QTest::newRow("disc alone, tracks with a total") << "3/12"
                                                         << "1"
                                                         << ""
                                                         << "" << 12 << 1 << 0 << 0;
        QTest::newRow("TXXX gapless beats a comment") << "3/12/1"
                                                      << ""
                                                      << "0"
                                                      << "1" << 0 << 0 << 0 << 1;
        QTest::newRow("prose comment") << ""
                                       << ""
                                       << "A fine record"
                                       << "" << 0 << 0 << 0 << 0;
    }

    void id3v2FrameRules()
    {
        QFETCH(QString, trck);
        QFETCH(QString, tpos);
        QFETCH(QString, comment);
        QFETCH(QString, gaplessText);
        QFETCH(int, tracksTotal);
        QFETCH(int, discNumber);
        QFETCH(int, discsTotal);
        QFETCH(int, gapless);
        const QString path = audioFile(QStringLiteral("a.mp3"));
        {
            const QByteArray name = QFile::encodeName(path);
            TagLib::MPEG::File mp3(name.constData());
            TagLib::ID3v2::Tag *id3 = mp3.ID3v2Tag(true);
            auto text = [&](const char *id, const QString &value) {
                if (value.isEmpty())
                    return;
                auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
                frame->setText(ts(value));
                id3->addFrame(frame);
            };
            text("TRCK", trck);
            text("TPOS", tpos);
            text("TCMP", QStringLiteral("a compilation"));
            if (!comment.isEmpty())
                id3->setComment(ts(comment));
            if (!gaplessText.isEmpty()) {
                auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
                frame->setDescription("DVA Gapless");
                frame->setText(ts(gaplessText));
                id3->addFrame(frame);
            }
            QVERIFY(mp3.save());
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.tracksTotal(), tracksTotal);
        QCOMPARE(tag.discNumber(), discNumber);
        QCOMPARE(tag.discsTotal(), discsTotal);
        QCOMPARE(tag.gapless(), gapless);
        QVERIFY(tag.isCompilation());
    }

    // In a FLAC file the Xiph comment decides over its ID3v2 tag.
    void flacXiphBeatsId3v2()
    {
        const QString path = audioFile(QStringLiteral("a.flac"));
        {
            const QByteArray name = QFile::encodeName(path);
            TagLib::FLAC::File flac(name.constData());
            flac.xiphComment(true)->addField("ALBUMARTIST", "Xiph artist");
            TagLib::ID3v2::Tag *id3 = flac.ID3v2Tag(true);
            id3->setTitle("ID3 title");
            auto *frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
            frame->setDescription("DVA Album Artist");
            frame->setText("ID3 artist");
            id3->addFrame(frame);
            QVERIFY(flac.save());
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.albumArtist(), QStringLiteral("Xiph artist"));
    }

    // A FLAC file without a comment block (one a tag editor removed) gets
    // one for its custom fields, instead of losing them while the save
    // reports success.
    void flacWithoutCommentBlockKeepsCustomFields()
    {
        const QString path = audioFile(QStringLiteral("bare.flac"));
        {
            // A comment block to drop, whatever the encoder wrote.
            const QByteArray name = QFile::encodeName(path);
            TagLib::FLAC::File flac(name.constData());
            flac.xiphComment(true)->setTitle("Before");
            QVERIFY(flac.save());
        }
        QVERIFY(dropFlacCommentBlock(path));
        {
            const QByteArray name = QFile::encodeName(path);
            TagLib::FLAC::File flac(name.constData());
            QVERIFY(flac.isValid());
            QVERIFY(!flac.hasXiphComment());
        }
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setConductor(QStringLiteral("Karajan"));
            tag.setCompilation(true);
            QCOMPARE(tag.save(), 0);
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.conductor(), QStringLiteral("Karajan"));
        QVERIFY(tag.isCompilation());
        QCOMPARE(storedForm(path, 9), QStringLiteral("Karajan"));
    }

    // A WAV file's INFO list gives what its tag lacks, the custom fields
    // too. A save writes into the file only what was set: the list's items of
    // another program stay, no ID3 chunk is added, and a save with nothing
    // set leaves the file byte for byte.
    void wavInfoListIsReadThrough()
    {
        const QString path = m_music + QStringLiteral("filled.wav");
        QVERIFY(makeWavTaggedByFfmpeg(path,
            { { "title", "Info title" }, { "date", "2005-03-14" },
                { "comment", "A comment of another program" } }));
        {
            ZelRiffInfo info(path);
            QCOMPARE(info.read(), 0);
            info.setConductor(QStringLiteral("Info conductor"));
            QCOMPARE(info.writeFile(), 0);
        }
        const QByteArray before = readAll(path);
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.title(), QStringLiteral("Info title"));
            QCOMPARE(tag.year(), 2005);
            QCOMPARE(tag.conductor(), QStringLiteral("Info conductor"));
            QCOMPARE(tag.save(), 0);
        }
        QVERIFY(readAll(path) == before);
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setTitle(QStringLiteral("New title"));
            QCOMPARE(tag.save(), 0);
        }
        const QMap<QString, QString> after = tagDump(path);
        QCOMPARE(after.value("ID3v2"), QStringLiteral("no"));
        QCOMPARE(after.value("INFO INAM"), QString::fromLatin1("New title\0", 10));
        QCOMPARE(after.value("INFO ICRD"), QString::fromLatin1("2005-03-14\0\0", 12));
        QCOMPARE(after.value("INFO ICMT"), QString::fromLatin1("A comment of another program\0\0", 30));
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("New title"));
        QCOMPARE(tag.conductor(), QStringLiteral("Info conductor"));
    }

    // A WAV file keeps the tags it has, in their places and versions: the
    // fields set go into its ID3 chunk and its INFO list where it has them,
    // and neither is added to a file without one (a file with neither gets
    // an INFO list).
    void aWavFileKeepsItsTagLayout_data()
    {
        QTest::addColumn<bool>("info");
        QTest::addColumn<bool>("id3");
        QTest::addColumn<QString>("chunks");
        QTest::newRow("an INFO list and an ID3v2.3 chunk") << true << true << "fmt  LIST data ID3 ";
        QTest::newRow("an ID3 chunk alone") << false << true << "fmt  data ID3 ";
        QTest::newRow("an INFO list alone") << true << false << "fmt  LIST data";
        QTest::newRow("neither") << false << false << "fmt  data LIST";
    }

    void aWavFileKeepsItsTagLayout()
    {
        QFETCH(bool, info);
        QFETCH(bool, id3);
        QFETCH(QString, chunks);
        const QString path = m_music + QStringLiteral("layout.wav");
        if (info)
            QVERIFY(makeWavTaggedByFfmpeg(path, { { "title", "Old title" }, { "comment", "Kept" } }));
        else
            QVERIFY(!audioFile(QStringLiteral("layout.wav")).isEmpty());
        if (id3) {
            const QByteArray name = QFile::encodeName(path);
            TagLib::RIFF::WAV::File wav(name.constData());
            wav.ID3v2Tag()->setTitle("Old title");
            wav.ID3v2Tag()->setArtist("Band");
            QVERIFY(wav.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
        }
        const QMap<QString, QString> before = tagDump(path);
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.title(), info || id3 ? QStringLiteral("Old title") : QString());
            tag.setTitle(QStringLiteral("New title"));
            tag.setConductor(QStringLiteral("Maestro"));
            QCOMPARE(tag.save(), 0);
        }
        const QMap<QString, QString> after = tagDump(path);
        QCOMPARE(after.value("chunks"), chunks);
        QCOMPARE(after.value("ID3v2"), id3 ? QStringLiteral("3") : QStringLiteral("no"));
        if (id3) {
            QCOMPARE(after.value("ID3 TITLE"), QStringLiteral("New title"));
            QCOMPARE(after.value("ID3 ARTIST"), QStringLiteral("Band"));
        }
        if (info) {
            QCOMPARE(after.value("INFO INAM"), QString::fromLatin1("New title\0", 10));
            QCOMPARE(after.value("INFO DVCt"), QString::fromLatin1("Maestro\0", 8));
            QCOMPARE(after.value("INFO ICMT"), before.value("INFO ICMT"));
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("New title"));
        QCOMPARE(tag.conductor(), QStringLiteral("Maestro"));
    }

    // A WAV file is read where its save writes, by the one walk of its
    // chunks the save goes by: an ID3 chunk appended right after odd data
    // without its pad byte, of which the tag library takes the first byte
    // for that pad byte and misses the chunk, gives the title and takes the
    // new one (the save made an INFO list instead, and the old title came
    // back from the chunk); an INFO list after the RIFF chunk gives its
    // fields and takes the edit, without a second list.
    void aWavFileIsReadWhereItsSaveWrites_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("chunks"); // the RIFF chunk's, after the save
        // 8-bit mono at 8000 Hz, three samples: odd data without a pad byte.
        const QByteArray format = riffChunk("fmt ", QByteArray::fromHex("01000100401f0000401f000001000800"));
        const QByteArray oddData = riffChunk("data", "abc", false);
        const auto riff = [](const QByteArray &content) {
            QByteArray size(4, '\0');
            qToLittleEndian<quint32>(quint32(4 + content.size()), size.data());
            return "RIFF" + size + "WAVE" + content;
        };
        // A chunk size whose first byte is printable: the tag library's walk
        // takes "d3 @" for the chunk after the pad byte.
        QTest::newRow("an ID3 chunk right after odd data without its pad byte") << riff(format + oddData)
                + riffChunk("id3 ", id3v23Tag({ { "TIT2", "Old title" } }, 64)) << "fmt  data id3 ";
        QTest::newRow("an INFO list after the RIFF chunk") << riff(format + riffChunk("data", "abcd"))
                + riffChunk("LIST",
                    "INFO" + riffChunk("IART", QByteArray("Band\0", 5))
                        + riffChunk("INAM", QByteArray("Old title\0", 10)))
                                                           << "fmt  data LIST";
    }

    void aWavFileIsReadWhereItsSaveWrites()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, chunks);
        const QString path = m_music + QStringLiteral("edge.wav");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(file), file.size());
        out.close();
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.title(), QStringLiteral("Old title"));
            tag.setTitle(QStringLiteral("New title"));
            QCOMPARE(tag.save(), 0);
        }
        const QByteArray saved = readAll(path);
        QCOMPARE(tagDump(path).value("chunks"), chunks);
        QCOMPARE(qFromLittleEndian<quint32>(saved.constData() + 4), quint32(saved.size() - 8));
        QVERIFY(!saved.contains("Old title"));
        const QByteArray name = QFile::encodeName(path);
        TagLib::RIFF::WAV::File wav(name.constData());
        QCOMPARE(qs(wav.hasID3v2Tag() ? wav.ID3v2Tag()->title() : wav.InfoTag()->title()),
            QStringLiteral("New title"));
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("New title"));
    }

    // A WAV file is measured as players play it, whatever its sizes say:
    // ffmpeg plays a data size of 0 (a recorder that never finished its
    // header), a streamed file's sizes and a size past the end to the end of
    // the samples. The tag library gave such a file no length, rate or
    // sample size, and the scan left it out.
    void aWavIsMeasuredAsPlayersPlayIt_data()
    {
        QTest::addColumn<quint32>("riffSize");
        QTest::addColumn<quint32>("dataSize");
        QTest::newRow("a header never finished") << 36u << 0u;
        QTest::newRow("streamed sizes") << 0xFFFFFFFFu << 0xFFFFFFFFu;
        QTest::newRow("a data size past the end") << 36u + 64000u << 64000u;
    }

    void aWavIsMeasuredAsPlayersPlayIt()
    {
        QFETCH(quint32, riffSize);
        QFETCH(quint32, dataSize);
        // 16-bit mono at 8000 Hz: two seconds of samples.
        QByteArray bytes = wavHeader(32000, 1, 8000, 16) + QByteArray(32000, '\x11');
        qToLittleEndian(riffSize, bytes.data() + 4);
        qToLittleEndian(dataSize, bytes.data() + 40);
        const QString path = m_music + QStringLiteral("measured.wav");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.length(), 2);
        QCOMPARE(tag.sampleRate(), 8000);
        QCOMPARE(tag.bitsPerSample(), 16);
    }

    // Setting a field twice leaves one frame of that description, in UTF-8.
    void settingTwiceLeavesOneFrame()
    {
        const QString path = audioFile(QStringLiteral("a.mp3"));
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setAlbumArtist(QStringLiteral("First"));
            tag.setAlbumArtist(QStringLiteral("Sëcond"));
            QCOMPARE(tag.save(), 0);
        }
        const QByteArray name = QFile::encodeName(path);
        TagLib::MPEG::File mp3(name.constData());
        int frames = 0;
        for (TagLib::ID3v2::Frame *frame : mp3.ID3v2Tag()->frameList("TXXX")) {
            auto *user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
            if (user && user->description() == "DVA Album Artist") {
                ++frames;
                QCOMPARE(qs(user->fieldList().back()), QStringLiteral("Sëcond"));
                QCOMPARE(user->textEncoding(), TagLib::String::UTF8);
            }
        }
        QCOMPARE(frames, 1);
    }

    // The INFO list of a WAV file gives what its tag lacks; a field cleared
    // stays cleared, instead of coming back from the INFO list.
    void wavInfoList()
    {
        const QString path = audioFile(QStringLiteral("a.wav"));
        {
            ZelRiffInfo info(path);
            info.setTitle(QStringLiteral("Info title"));
            info.setArtist2(QStringLiteral("Second"));
            info.setAlbumArtist(QStringLiteral("Info band"));
            QCOMPARE(info.writeFile(), 0);
        }
        {
            ZelTag skipped;
            QVERIFY(skipped.open(path, ZelTag::WavInfo::Skip));
            QCOMPARE(skipped.title(), QString());
            // The extension in capitals is a WAV file too.
            const QString capitals = m_music + QStringLiteral("B.WAV");
            QVERIFY(QFile::copy(path, capitals));
            ZelTag tag;
            QVERIFY(tag.open(capitals));
            QCOMPARE(tag.title(), QStringLiteral("Info title"));
        }
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.artist2(), QStringLiteral("Second"));
            QCOMPARE(tag.albumArtist(), QStringLiteral("Info band"));
            tag.setArtist2(QString());
            QCOMPARE(tag.save(), 0);
        }
        for (int round = 0; round < 2; ++round) {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.artist2(), QString());
            QCOMPARE(tag.save(), 0);
        }
        ZelRiffInfo info(path);
        QCOMPARE(info.read(), 0);
        QCOMPARE(info.artist2(), QString());
        QCOMPARE(info.title(), QStringLiteral("Info title"));
    }

    // Which embedded picture becomes the album's cover: the front cover,
    // else the first that is no back cover, else the first; the same in
    // every format, whatever order the file stores them in.
    void pictureChoice_data()
    {
        QTest::addColumn<QString>("file");
        // The pictures in the order stored: their types and colours.
        QTest::addColumn<QList<QPair<int, QColor>>>("pictures");
        QTest::addColumn<QColor>("expected");
        using Pictures = QList<QPair<int, QColor>>;
        const int other = 0;
        const int front = 3;
        const int back = 4;
        QTest::newRow("MP3 back cover stored first")
            << "back-front.mp3" << Pictures { { back, Qt::blue }, { front, Qt::red } } << QColor(Qt::red);
        QTest::newRow("MP3 back cover and another picture")
            << "back-other.mp3" << Pictures { { back, Qt::blue }, { other, Qt::red } } << QColor(Qt::red);
        QTest::newRow("MP3 two pictures of type other: the first")
            << "two.mp3" << Pictures { { other, Qt::red }, { other, Qt::blue } } << QColor(Qt::red);
        QTest::newRow("MP3 only a back cover")
            << "back.mp3" << Pictures { { back, Qt::blue } } << QColor(Qt::blue);
        QTest::newRow("FLAC back cover stored first")
            << "back-front.flac" << Pictures { { back, Qt::blue }, { front, Qt::red } } << QColor(Qt::red);
        QTest::newRow("FLAC other before back cover")
            << "other-back.flac" << Pictures { { other, Qt::red }, { back, Qt::blue } } << QColor(Qt::red);
        QTest::newRow("FLAC only other")
            << "other.flac" << Pictures { { other, Qt::red } } << QColor(Qt::red);
        // The second picture goes under a name that sorts first.
        QTest::newRow("ASF two front covers: the name that sorts first")
            << "two.wma" << Pictures { { front, Qt::blue }, { front, Qt::red } } << QColor(Qt::red);
        QTest::newRow("ASF back cover under the name that sorts first")
            << "back.wma" << Pictures { { front, Qt::red }, { back, Qt::blue } } << QColor(Qt::red);
    }

    void pictureChoice()
    {
        QFETCH(QString, file);
        using Pictures = QList<QPair<int, QColor>>;
        QFETCH(Pictures, pictures);
        QFETCH(QColor, expected);
        const QString path = audioFile(file);
        const QByteArray name = QFile::encodeName(path);
        if (file.endsWith(QLatin1String(".flac"))) {
            TagLib::FLAC::File flac(name.constData());
            for (const auto &[type, colour] : pictures) {
                auto *picture = new TagLib::FLAC::Picture;
                picture->setType(TagLib::FLAC::Picture::Type(type));
                picture->setMimeType("image/png");
                picture->setData(vector(imageBytes(colour, "PNG")));
                flac.addPicture(picture);
            }
            QVERIFY(flac.save());
        } else if (file.endsWith(QLatin1String(".mp3"))) {
            TagLib::MPEG::File mp3(name.constData());
            for (const auto &[type, colour] : pictures) {
                auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(type));
                frame->setPicture(vector(imageBytes(colour, "PNG")));
                // As the program wrote its covers before: the format's name
                // where a MIME type belongs.
                frame->setMimeType("PNG");
                mp3.ID3v2Tag(true)->addFrame(frame);
            }
            QVERIFY(mp3.save());
        } else {
            TagLib::ASF::File asf(name.constData());
            const char *names[] = { "WM/Picture", "Cover A" };
            for (qsizetype i = 0; i < pictures.size(); ++i) {
                TagLib::ASF::Picture picture;
                picture.setType(TagLib::ASF::Picture::Type(pictures.at(i).first));
                picture.setPicture(vector(imageBytes(pictures.at(i).second, "PNG")));
                asf.tag()->addAttribute(names[i], TagLib::ASF::Attribute(picture));
            }
            QVERIFY(asf.save());
        }
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const ZelArtist band(-1, QStringLiteral("Band"));
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.extractImage(album, band, &m_fixture->db(), ZelTag::ImageAction::Probe), 0);
        const QString cover = coverFilePath(QStringLiteral("Band"), album);
        QVERIFY(!QFile::exists(cover));
        QCOMPARE(QImage::fromData(tag.embeddedPicture()).pixelColor(0, 0), expected);
        QCOMPARE(tag.extractImage(album, band, &m_fixture->db()), 0);
        QCOMPARE(QImage(cover).pixelColor(0, 0), expected);
        QCOMPARE(m_fixture->count(QStringLiteral("CoverArt"), QStringLiteral("FileName = ?"), { cover }),
            qint64(1));
    }

    // A picture embedded by insertImage comes back as the album's cover;
    // a JPEG one is stored as a PNG.
    void insertThenExtract_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("MP3") << "a.mp3" << QByteArray("PNG");
        QTest::newRow("MP3 JPEG") << "j.mp3" << QByteArray("JPEG");
        QTest::newRow("FLAC") << "a.flac" << QByteArray("PNG");
        QTest::newRow("MP4") << "a.m4a" << QByteArray("PNG");
        QTest::newRow("ASF") << "a.wma" << QByteArray("PNG");
        QTest::newRow("AIFF") << "a.aiff" << QByteArray("JPEG");
    }

    void insertThenExtract()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, format);
        const QString path = audioFile(file);
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const ZelArtist band(-1, QStringLiteral("Band"));
        const QString cover = coverFilePath(QStringLiteral("Band"), album, QString(), CoverFolder::Create);
        const QByteArray bytes = imageBytes(Qt::green, format.constData(), 40, 30);
        {
            QFile out(cover);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.insertImage(album, band), 0);
            QCOMPARE(tag.save(), 0);
        }
        QVERIFY(QFile::remove(cover));
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.extractImage(album, band, &m_fixture->db()), 0);
        QCOMPARE(QImageReader(cover).format(), QByteArray("png"));
        const QImage image(cover);
        QCOMPARE(image.size(), QSize(40, 30));
        QVERIFY(qAbs(image.pixelColor(5, 5).green() - 255) < 8);
        QCOMPARE(m_fixture
                     ->value(QStringLiteral("select maxAxisResolution from CoverArt where FileName = ?"),
                         { cover })
                     .toInt(),
            40);
        QVERIFY(QFile::exists(scaledCoverPath(cover, QStringLiteral("Band"), album)));
    }

    void insertImageForms()
    {
        const QString path = audioFile(QStringLiteral("a.mp3"));
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const ZelArtist band(-1, QStringLiteral("Band"));
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.insertImage(album, band), -2);
        }
        const QString cover = coverFilePath(QStringLiteral("Band"), album, QString(), CoverFolder::Create);
        const QByteArray bytes = imageBytes(Qt::green, "PNG");
        QFile out(cover);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();
        for (int round = 0; round < 2; ++round) {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.insertImage(album, band), 0);
            QCOMPARE(tag.save(), 0);
        }
        const QByteArray name = QFile::encodeName(path);
        TagLib::MPEG::File mp3(name.constData());
        const TagLib::ID3v2::FrameList frames = mp3.ID3v2Tag()->frameList("APIC");
        QCOMPARE(int(frames.size()), 1);
        auto *picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame *>(frames.front());
        QCOMPARE(qs(picture->mimeType()), QStringLiteral("image/png"));
        QCOMPARE(qs(picture->description()), QStringLiteral("asd"));
        QCOMPARE(picture->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        QCOMPARE(QByteArray(picture->picture().data(), int(picture->picture().size())), bytes);
    }

    void extractImageResults()
    {
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const ZelArtist band(-1, QStringLiteral("Band"));
        ZelTag notOpen;
        QCOMPARE(notOpen.extractImage(album, band, &m_fixture->db()), -1);
        ZelTag ogg;
        QVERIFY(ogg.open(audioFile(QStringLiteral("a.ogg"))));
        QCOMPARE(ogg.extractImage(album, band, &m_fixture->db(), ZelTag::ImageAction::Probe), -3);
        ZelTag mp3;
        QVERIFY(mp3.open(audioFile(QStringLiteral("a.mp3"))));
        QCOMPARE(mp3.extractImage(ZelAlbum(), band, &m_fixture->db()), -4);
        QCOMPARE(mp3.extractImage(album, band, &m_fixture->db()), -6);
        ZelTag flac;
        QVERIFY(flac.open(audioFile(QStringLiteral("a.flac"))));
        QCOMPARE(flac.extractImage(album, band, &m_fixture->db()), -2);
        ZelTag empty;
        QVERIFY(!empty.open(QStringLiteral("x")));
        QCOMPARE(empty.title(), QString());
        QCOMPARE(empty.year(), -1);
        QCOMPARE(empty.length(), -1);
        QCOMPARE(empty.tracksTotal(), 0);
    }

    // An existing cover newer than the track: a complete record of it means
    // nothing to do; without one it is recorded with its side fitted to 512.
    void existingCover()
    {
        const QString path = audioFile(QStringLiteral("a.mp3"));
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const ZelArtist band(-1, QStringLiteral("Band"));
        const QString cover = coverFilePath(QStringLiteral("Band"), album, QString(), CoverFolder::Create);
        QVERIFY(QImage(1024, 600, QImage::Format_RGB32).save(cover));
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.extractImage(album, band, &m_fixture->db()), 0);
        QCOMPARE(m_fixture
                     ->value(QStringLiteral("select maxAxisResolution from CoverArt where FileName = ?"),
                         { cover })
                     .toInt(),
            512);
        QCOMPARE(tag.extractImage(album, band, &m_fixture->db()), 0);
        QCOMPARE(m_fixture->count(QStringLiteral("CoverArt")), qint64(1));
    }

    // A save that fails part-way (the disk full) returns -1 and leaves the
    // file exactly as it was, with no copy left beside it. A song that is a
    // link to a file elsewhere stays that link, and the file it leads to is
    // the one kept whole: the save writes through the link, and putting the
    // copy back in the link's place left that file cut short.
    void failedSaveKeepsTheFile_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the file itself") << false;
        QTest::newRow("a link to the file") << true;
    }

    void failedSaveKeepsTheFile()
    {
        QFETCH(bool, throughLink);
        const QString path = m_music + QStringLiteral("a.mp3");
        QVERIFY(QDir().mkpath(m_music + QStringLiteral("elsewhere")));
        const QString file
            = throughLink ? audioFile(QStringLiteral("elsewhere/a.mp3")) : audioFile(QStringLiteral("a.mp3"));
        if (throughLink)
            QVERIFY(QFile::link(file, path));
        const QByteArray before = readAll(file);
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const ZelArtist band(-1, QStringLiteral("Band"));
        const QString cover = coverFilePath(QStringLiteral("Band"), album, QString(), CoverFolder::Create);
        {
            QFile out(cover);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(noisyPng(200));
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.insertImage(album, band), 0);
        int result = 0;
        {
            FileSizeLimit limit(rlim_t(before.size() + 4096));
            QVERIFY(limit.isActive());
            result = tag.save();
        }
        QCOMPARE(result, -1);
        QCOMPARE(readAll(file), before);
        QCOMPARE(QFileInfo(path).isSymLink(), throughLink);
        QCOMPARE(
            QDir(m_music).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("a.mp3") });
        if (throughLink) {
            QCOMPARE(QDir(m_music + QStringLiteral("elsewhere")).entryList(QDir::Files | QDir::Hidden),
                QStringList { QStringLiteral("a.mp3") });
        }
    }

    // Everything the database knows of a track goes into its file; where
    // the track names fewer artists than the file, the file's further ones
    // go, or a scan of it would bring them back.
    void embedTrackInfo()
    {
        const QString path = audioFile(QStringLiteral("a.mp3"));
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setArtist2(QStringLiteral("Kept"));
            QCOMPARE(tag.save(), 0);
        }
        ZelFullTrackInfo info;
        info.track.FilePath = m_music.chopped(1);
        info.track.FileName = QStringLiteral("a.mp3");
        info.track.Title = QStringLiteral("Sông");
        info.track.TrackNumber = 4;
        info.track.DiscNumber = 2;
        info.album.Name = QStringLiteral("Hits");
        info.album.Year = 2001;
        info.album.TracksTotal = 9;
        info.album.Gapless = 4;
        info.albumArtist.Name = QStringLiteral("Band");
        info.artists = { ZelArtist(1, QStringLiteral("Singer")) };
        info.genres = { ZelGenre(1, -1, QStringLiteral("Jazz")), ZelGenre(2, 1, QStringLiteral("Bebop")) };
        info.conductor.Name = QStringLiteral("Maestro");
        QCOMPARE(ZelTag::embedTrackInfo(info), 0);

        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("Sông"));
        QCOMPARE(tag.artist(), QStringLiteral("Singer"));
        QCOMPARE(tag.genre(), QStringLiteral("Jazz"));
        QCOMPARE(tag.subGenre(), QStringLiteral("Bebop"));
        QCOMPARE(tag.album(), QStringLiteral("Hits"));
        QCOMPARE(tag.year(), 2001);
        QCOMPARE(tag.track(), 4);
        QCOMPARE(tag.discNumber(), 2);
        QCOMPARE(tag.tracksTotal(), 9);
        QCOMPARE(tag.albumArtist(), QStringLiteral("Band"));
        QCOMPARE(tag.conductor(), QStringLiteral("Maestro"));
        QCOMPARE(tag.artist2(), QString());
        // 4 is the server's global switch, no mark of the album's own.
        QCOMPARE(tag.gapless(), 0);

        info.track.FileName = QStringLiteral("gone.mp3");
        QCOMPARE(ZelTag::embedTrackInfo(info), -10);
    }

    // The write-back writes into a file only the fields due whose value the
    // file does not give yet, in the tag layout the file has: the ID3v2
    // version it was read in, no ID3v1 tag it did not have, its pictures.
    // A value a scan makes up for a file without one is not written, and a
    // file whose due fields read as the record already is not touched.
    void aWriteChangesOnlyWhatIsDue_data()
    {
        QTest::addColumn<QString>("change"); // of the record
        QTest::addColumn<quint32>("fields"); // due
        QTest::addColumn<QStringList>("changedKeys"); // of the dump; none: byte for byte
        QTest::newRow("the year due") << "year" << quint32(ZelTagFields::Year) << QStringList { "DATE" };
        QTest::newRow("the title due, the full date kept")
            << "title" << quint32(ZelTagFields::Title) << QStringList { "TITLE" };
        QTest::newRow("every field due, nothing else changed")
            << "nothing" << quint32(ZelTagFields::Everything) << QStringList();
        QTest::newRow("every field due, the year changed")
            << "year" << quint32(ZelTagFields::Everything) << QStringList { "DATE" };
        QTest::newRow("a change of a field not due")
            << "title" << quint32(ZelTagFields::Year) << QStringList();
        QTest::newRow("the cover due: a new front cover, the back cover kept")
            << "cover" << quint32(ZelTagFields::Cover) << QStringList { "pictures" };
    }

    void aWriteChangesOnlyWhatIsDue()
    {
        QFETCH(QString, change);
        QFETCH(quint32, fields);
        QFETCH(QStringList, changedKeys);
        // As another program tags: ID3v2.3, no ID3v1, a full date, a total,
        // a front and a back cover; no genre, no album, no title.
        const QString path = audioFile(QStringLiteral("02 Blue Hour.mp3"));
        QVERIFY(!path.isEmpty());
        {
            const QByteArray name = QFile::encodeName(path);
            TagLib::MPEG::File file(name.constData());
            TagLib::PropertyMap properties;
            properties["ARTIST"] = TagLib::String("Band");
            properties["DATE"] = TagLib::String("2021-05-12");
            properties["TRACKNUMBER"] = TagLib::String("2/9");
            file.ID3v2Tag(true)->setProperties(properties);
            for (const auto type : { TagLib::ID3v2::AttachedPictureFrame::FrontCover,
                     TagLib::ID3v2::AttachedPictureFrame::BackCover }) {
                auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
                frame->setMimeType("image/jpeg");
                frame->setType(type);
                const QByteArray bytes = imageBytes(Qt::blue, "JPEG", 8 + int(type));
                frame->setPicture(TagLib::ByteVector(bytes.constData(), unsigned(bytes.size())));
                file.ID3v2Tag()->addFrame(frame);
            }
            QVERIFY(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
        }
        const QMap<QString, QString> before = tagDump(path);
        QCOMPARE(before.value("ID3v2"), QStringLiteral("3"));
        QCOMPARE(before.value("ID3v1"), QStringLiteral("no"));
        const QByteArray bytes = readAll(path);

        // The library's record as a scan of the file made it: the cleaned
        // file name as title, the folder's name as album, "Unknown" genre.
        ZelFullTrackInfo info;
        info.track.FilePath = m_music.chopped(1);
        info.track.FileName = QStringLiteral("02 Blue Hour.mp3");
        info.track.Title = QStringLiteral("Blue Hour");
        info.track.TrackNumber = 2;
        info.album = storedAlbum(QStringLiteral("music"));
        info.album.Year = 2021;
        info.album.TracksTotal = 9;
        info.albumArtist.Name = QStringLiteral("Band");
        info.artists = { ZelArtist(1, QStringLiteral("Band")) };
        info.genres = { ZelGenre(1, -1, QStringLiteral("Unknown")) };
        if (change == QLatin1String("year"))
            info.album.Year = 2022;
        else if (change == QLatin1String("title"))
            info.track.Title = QStringLiteral("Blue Hour (Live)");
        const QByteArray cover = imageBytes(Qt::red);
        if (change == QLatin1String("cover")) {
            QFile file(
                coverFilePath(info.albumArtist.Name, info.album, QStringLiteral("png"), CoverFolder::Create));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(cover) == cover.size());
        }
        QCOMPARE(ZelTag::embedTrackInfo(info, fields), 0);

        if (changedKeys.isEmpty()) {
            QVERIFY(readAll(path) == bytes);
            return;
        }
        const QMap<QString, QString> after = tagDump(path);
        QCOMPARE(without(after, changedKeys), without(before, changedKeys));
        for (const QString &key : changedKeys)
            QVERIFY2(after.value(key) != before.value(key), qPrintable(key));
        if (change == QLatin1String("year"))
            QCOMPARE(after.value("DATE"), QStringLiteral("2022"));
        if (change == QLatin1String("cover")) {
            // The new cover first, where readers look; the back cover behind.
            const QByteArray name = QFile::encodeName(path);
            TagLib::MPEG::File file(name.constData());
            const TagLib::ID3v2::FrameList frames = file.ID3v2Tag()->frameList("APIC");
            QCOMPARE(int(frames.size()), 2);
            auto *front = static_cast<TagLib::ID3v2::AttachedPictureFrame *>(frames.front());
            QCOMPARE(front->type(), TagLib::ID3v2::AttachedPictureFrame::FrontCover);
            QCOMPARE(qs(front->mimeType()), QStringLiteral("image/png"));
            QCOMPARE(QByteArray(front->picture().data(), int(front->picture().size())), cover);
            QCOMPARE(static_cast<TagLib::ID3v2::AttachedPictureFrame *>(frames.back())->type(),
                TagLib::ID3v2::AttachedPictureFrame::BackCover);
        }
    }

    // A deleted name leaves the file: an artist, a sub-genre or an
    // instrument slot the record no longer holds is emptied, so a scan does
    // not bring it back (nor the sub-genre doubled, nor the last instrument).
    void aNameRemovedLeavesTheFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("MP3") << "a.mp3";
        QTest::newRow("FLAC") << "a.flac";
        QTest::newRow("Ogg Vorbis") << "a.ogg";
    }

    void aNameRemovedLeavesTheFile()
    {
        QFETCH(QString, file);
        const QString path = audioFile(file);
        QVERIFY(!path.isEmpty());
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setArtist(QStringLiteral("First"));
            tag.setArtist2(QStringLiteral("Second"));
            tag.setGenre(QStringLiteral("Rock"));
            tag.setSubGenre(QStringLiteral("Shoegaze"));
            tag.setInstrument1(QStringLiteral("Piano"));
            tag.setInstrument2(QStringLiteral("Guitar"));
            tag.setComposer(QStringLiteral("Writer"));
            QCOMPARE(tag.save(), 0);
        }
        ZelFullTrackInfo info;
        info.track.FilePath = m_music.chopped(1);
        info.track.FileName = file;
        info.artists = { ZelArtist(1, QStringLiteral("First")) };
        info.genres = { ZelGenre(2, -1, QStringLiteral("Shoegaze")) };
        info.instruments = { ZelInstrument(3, QStringLiteral("Guitar")) };
        QCOMPARE(ZelTag::embedTrackInfo(info,
                     ZelTagFields::Artists | ZelTagFields::Genre | ZelTagFields::Instruments
                         | ZelTagFields::Composer),
            0);
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.artist(), QStringLiteral("First"));
        QCOMPARE(tag.artist2(), QString());
        QCOMPARE(tag.genre(), QStringLiteral("Shoegaze"));
        QCOMPARE(tag.subGenre(), QString());
        QCOMPARE(tag.instrument1(), QStringLiteral("Guitar"));
        QCOMPARE(tag.instrument2(), QString());
        QCOMPARE(tag.composer(), QString());
        QCOMPARE(storedForm(path, ZelTag::Artist2Field), QString());
        QCOMPARE(storedForm(path, ZelTag::ComposerField), QString());
    }

    // The file's gapless mark is the album's own choice: the bits that carry
    // the server's global switch stay out of it, or a rescan made the album
    // gapless on its own account after the switch was turned off.
    void embeddedGaplessMark_data()
    {
        QTest::addColumn<quint32>("albumGapless");
        QTest::addColumn<int>("written");
        QTest::newRow("global switch only") << quint32(ZelAlbum::gfAllGapless) << 0;
        QTest::newRow("switch turned off") << quint32(ZelAlbum::gfAllGaplessOff) << 0;
        QTest::newRow("album's own") << quint32(1) << 1;
        QTest::newRow("album's own under the switch") << quint32(1 | ZelAlbum::gfAllGapless) << 1;
    }

    void embeddedGaplessMark()
    {
        QFETCH(quint32, albumGapless);
        QFETCH(int, written);
        const QString path = audioFile(QStringLiteral("a.flac"));
        QVERIFY(!path.isEmpty());
        // The file says the other, so that the album's mark is written.
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setGapless(written == 0);
            QCOMPARE(tag.save(), 0);
        }
        ZelFullTrackInfo info;
        info.track.FilePath = m_music.chopped(1);
        info.track.FileName = QStringLiteral("a.flac");
        info.track.Title = QStringLiteral("Song");
        info.album.Name = QStringLiteral("Hits");
        info.album.Gapless = albumGapless;
        QCOMPARE(ZelTag::embedTrackInfo(info), 0);
        QCOMPARE(storedForm(path, ZelTag::GaplessField), QString::number(written));
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.gapless(), written);
    }

    // Totals and disc numbers that other programs keep in the common fields
    // of the file's format are read, and a save of the values read leaves
    // those fields as they were; a total the user changed goes into them.
    void commonCountsSurviveASave_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("tracksTotal");
        QTest::addColumn<int>("discNumber");
        QTest::addColumn<int>("discsTotal");
        QTest::addColumn<int>("newTracksTotal");
        QTest::addColumn<QStringList>("after");
        const QStringList pairs { "TRACKNUMBER=1/11", "DISCNUMBER=1/2" };
        const QStringList xiphTotals { "TRACKNUMBER=3", "TRACKTOTAL=11", "DISCNUMBER=2", "DISCTOTAL=3" };
        const QStringList otherXiphTotals { "TRACKNUMBER=3", "TOTALTRACKS=11", "DISCNUMBER=2/3" };
        QTest::newRow("FLAC number/total") << "a.flac" << pairs << 11 << 1 << 2 << 0 << pairs;
        QTest::newRow("FLAC total fields") << "a.flac" << xiphTotals << 11 << 2 << 3 << 0 << xiphTotals;
        QTest::newRow("Ogg number/total") << "a.ogg" << pairs << 11 << 1 << 2 << 0 << pairs;
        QTest::newRow("Ogg total fields")
            << "a.ogg" << otherXiphTotals << 11 << 2 << 3 << 0 << otherXiphTotals;
        QTest::newRow("MP4 pairs") << "a.m4a" << pairs << 11 << 1 << 2 << 0 << pairs;
        QTest::newRow("MP3 number/total") << "a.mp3" << pairs << 11 << 1 << 2 << 0 << pairs;
        QTest::newRow("APE number/total") << "a.ape" << pairs << 11 << 1 << 2 << 0 << pairs;
        QTest::newRow("FLAC total changed")
            << "a.flac" << QStringList { "TRACKNUMBER=1/11", "TRACKTOTAL=11" } << 11 << 0 << 0 << 12
            << QStringList { "TRACKNUMBER=1/12", "TRACKTOTAL=12" };
        QTest::newRow("Ogg total changed") << "a.ogg" << QStringList { "TRACKNUMBER=1/11" } << 11 << 0 << 0
                                           << 12 << QStringList { "TRACKNUMBER=1/12" };
        QTest::newRow("MP4 total changed") << "a.m4a" << QStringList { "TRACKNUMBER=1/11" } << 11 << 0 << 0
                                           << 12 << QStringList { "TRACKNUMBER=1/12" };
    }

    void commonCountsSurviveASave()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, before);
        QFETCH(int, tracksTotal);
        QFETCH(int, discNumber);
        QFETCH(int, discsTotal);
        QFETCH(int, newTracksTotal);
        QFETCH(QStringList, after);
        const QString path = audioFile(file);
        QVERIFY(!path.isEmpty());
        QMap<QString, QStringList> properties;
        for (const QString &field : before)
            properties.insert(field.section(QLatin1Char('='), 0, 0), { field.section(QLatin1Char('='), 1) });
        QVERIFY(writeProperties(path, properties));
        // What a scan reads goes back into the file, as the write-back does.
        ZelFullTrackInfo info;
        info.track.FilePath = m_music.chopped(1);
        info.track.FileName = file;
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            QCOMPARE(tag.tracksTotal(), tracksTotal);
            QCOMPARE(tag.discNumber(), discNumber);
            QCOMPARE(tag.discsTotal(), discsTotal);
            info.track.Title = QStringLiteral("Song");
            info.track.TrackNumber = quint32(tag.track());
            info.track.DiscNumber = quint32(tag.discNumber());
            info.album.Name = QStringLiteral("Hits");
            info.album.TracksTotal = quint32(newTracksTotal > 0 ? newTracksTotal : tag.tracksTotal());
            info.album.DiscsTotal = quint32(tag.discsTotal());
        }
        QCOMPARE(ZelTag::embedTrackInfo(info), 0);
        for (const QString &field : after) {
            QCOMPARE(readProperty(path, field.section(QLatin1Char('='), 0, 0)).join(QLatin1Char(',')),
                field.section(QLatin1Char('='), 1));
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.tracksTotal(), newTracksTotal > 0 ? newTracksTotal : tracksTotal);
        QCOMPARE(tag.discNumber(), discNumber);
        QCOMPARE(tag.discsTotal(), discsTotal);
    }

    // Several values of one field are read joined by a space; writing that
    // text back leaves them as the file held them, a new text replaces them.
    void severalValuesSurviveASave_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("newValue");
        QTest::addColumn<QStringList>("after");
        const QStringList composers { "Lennon", "McCartney" };
        QTest::newRow("FLAC composers")
            << "a.flac" << int(ZelTag::ComposerField) << composers << QString() << composers;
        QTest::newRow("FLAC album artists")
            << "a.flac" << int(ZelTag::AlbumArtistField) << composers << QString() << composers;
        QTest::newRow("MP4 second artists")
            << "a.m4a" << int(ZelTag::Artist2Field) << composers << QString() << composers;
        QTest::newRow("FLAC composer changed")
            << "a.flac" << int(ZelTag::ComposerField) << composers << "Martin" << QStringList { "Martin" };
        QTest::newRow("MP4 second artist changed")
            << "a.m4a" << int(ZelTag::Artist2Field) << composers << "Martin" << QStringList { "Martin" };
    }

    void severalValuesSurviveASave()
    {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QStringList, values);
        QFETCH(QString, newValue);
        QFETCH(QStringList, after);
        const QString path = audioFile(file);
        QVERIFY(!path.isEmpty());
        const QByteArray name = QFile::encodeName(path);
        const ZelCustomField &keys = customFieldTable[index];
        const auto stored = [&] {
            QStringList found;
            TagLib::FileRef ref(name.constData());
            TagLib::StringList list;
            if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(ref.file()))
                list = flac->xiphComment(true)->fieldListMap()[TagLib::String(keys.xiphKey).upper()];
            else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(ref.file()))
                list = mp4->tag()->item(keys.mp4Key).toStringList();
            for (const TagLib::String &text : list)
                found.append(qs(text));
            return found;
        };
        {
            TagLib::FileRef ref(name.constData());
            TagLib::StringList list;
            for (const QString &value : values)
                list.append(ts(value));
            if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(ref.file())) {
                for (const QString &value : values)
                    flac->xiphComment(true)->addField(keys.xiphKey, ts(value), false);
            } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(ref.file())) {
                mp4->tag()->setItem(keys.mp4Key, TagLib::MP4::Item(list));
            }
            QVERIFY(ref.save());
        }
        QCOMPARE(stored(), values);
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            const QString read = tag.customField(index);
            QCOMPARE(read, values.join(QLatin1Char(' ')));
            tag.setTitle(QStringLiteral("Edited"));
            tag.setCustomField(index, newValue.isEmpty() ? read : newValue);
            QCOMPARE(tag.save(), 0);
        }
        QCOMPARE(stored(), after);
    }

    // The same for the generic fields: several artists or genres, read as
    // one joined text and written back unchanged, stay several.
    void severalGenericValuesSurviveASave_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QStringList>("values");
        const QStringList artists { "Simon", "Garfunkel" };
        const QStringList genres { "Folk", "Rock" };
        QTest::newRow("FLAC artists") << "a.flac"
                                      << "ARTIST" << artists;
        QTest::newRow("Ogg genres") << "a.ogg"
                                    << "GENRE" << genres;
        QTest::newRow("MP4 artists") << "a.m4a"
                                     << "ARTIST" << artists;
    }

    void severalGenericValuesSurviveASave()
    {
        QFETCH(QString, file);
        QFETCH(QString, property);
        QFETCH(QStringList, values);
        const QString path = audioFile(file);
        QVERIFY(!path.isEmpty());
        QVERIFY(writeProperties(path, { { property, values } }));
        QCOMPARE(readProperty(path, property), values);
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setTitle(QStringLiteral("Edited"));
            if (property == QLatin1String("ARTIST"))
                tag.setArtist(tag.artist());
            else
                tag.setGenre(tag.genre());
            QCOMPARE(tag.save(), 0);
        }
        QCOMPARE(readProperty(path, property), values);
    }

    // A file whose name gives another format than its content is written in
    // the form of its content: it stays a file of its own format, with the
    // tag where that format keeps it.
    void aFileNamedForAnotherFormatKeepsItsFormat_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("named");
        QTest::newRow("WAV named .mp3") << "a.wav"
                                        << "wav.mp3";
        QTest::newRow("FLAC named .mp3") << "a.flac"
                                         << "flac.mp3";
        QTest::newRow("AIFF named .mp3") << "a.aiff"
                                         << "aiff.mp3";
        QTest::newRow("MP3 named .wav") << "a.mp3"
                                        << "mp3.wav";
        QTest::newRow("WAV named .riff") << "a.wav"
                                         << "wav.riff";
    }

    void aFileNamedForAnotherFormatKeepsItsFormat()
    {
        QFETCH(QString, made);
        QFETCH(QString, named);
        const QString source = audioFile(made);
        QVERIFY(!source.isEmpty());
        const QString path = m_music + named;
        QVERIFY(QFile::rename(source, path));
        {
            ZelTag tag;
            QVERIFY(tag.open(path));
            tag.setTitle(QStringLiteral("Renamed"));
            QCOMPARE(tag.save(), 0);
        }
        // Read by its real format's name, as a player that looks at the
        // content reads it.
        const QString real = m_music + QStringLiteral("real.") + made.section(QLatin1Char('.'), -1);
        QVERIFY(QFile::copy(path, real));
        const QByteArray name = QFile::encodeName(real);
        TagLib::FileRef ref(name.constData());
        QVERIFY(!ref.isNull());
        QVERIFY(ref.file()->isValid());
        QVERIFY(ref.audioProperties()->lengthInMilliseconds() > 0);
        if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(ref.file())) {
            // Written by our INFO writer, as any WAV file: no ID3 chunk added.
            QVERIFY(!wav->hasID3v2Tag());
            QCOMPARE(qs(wav->InfoTag()->title()), QStringLiteral("Renamed"));
        } else {
            QCOMPARE(qs(ref.tag()->title()), QStringLiteral("Renamed"));
        }
        ZelTag tag;
        QVERIFY(tag.open(path));
        QCOMPARE(tag.title(), QStringLiteral("Renamed"));
        QCOMPARE(tag.sampleRate(), 44100);
    }

    // A FLAC metadata block holds less than 16 MiB. A larger cover (a photo
    // stored as PNG at full size) is not embedded: the file stays a FLAC
    // file with its earlier picture, and the tags are still written.
    void aCoverTooLargeForAFlacBlockLeavesTheFileWhole()
    {
        const QString path = audioFile(QStringLiteral("a.flac"));
        QVERIFY(!path.isEmpty());
        const QByteArray earlier = imageBytes(Qt::red, "PNG");
        {
            const QByteArray name = QFile::encodeName(path);
            TagLib::FLAC::File flac(name.constData());
            auto *picture = new TagLib::FLAC::Picture;
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setData(vector(earlier));
            flac.addPicture(picture);
            flac.xiphComment(true)->setTitle("Old");
            QVERIFY(flac.save());
        }
        const ZelAlbum album = storedAlbum(QStringLiteral("Hits"));
        const QString cover = coverFilePath(QStringLiteral("Band"), album, QString(), CoverFolder::Create);
        {
            // A readable picture: what follows its end marker is not read.
            QFile out(cover);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(imageBytes(Qt::green, "PNG"));
            out.write(QByteArray(0x1000000, 'x'));
        }
        QVERIFY(!QImage(cover).isNull());

        ZelFullTrackInfo info;
        info.track.FilePath = m_music.chopped(1);
        info.track.FileName = QStringLiteral("a.flac");
        info.track.Title = QStringLiteral("New");
        info.album = album;
        info.albumArtist.Name = QStringLiteral("Band");
        // Told, so the track stays due: the other fields are written.
        QCOMPARE(ZelTag::embedTrackInfo(info), ZelTag::coverNotEmbedded);

        const QByteArray name = QFile::encodeName(path);
        TagLib::FLAC::File flac(name.constData());
        QVERIFY(flac.isValid());
        QCOMPARE(qs(flac.tag()->title()), QStringLiteral("New"));
        const TagLib::List<TagLib::FLAC::Picture *> pictures = flac.pictureList();
        QCOMPARE(int(pictures.size()), 1);
        QCOMPARE(QByteArray(pictures.front()->data().data(), int(pictures.front()->data().size())), earlier);
    }

    // Container atoms nested in each other, each level one more turn of
    // TagLib's recursion, ran the reading thread out of stack: such a file is
    // refused whole, whatever its name says; a real one still opens.
    void deeplyNestedAtomsAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("atom");
        QTest::newRow("moov in an m4a") << "nested.m4a" << QByteArray("moov");
        QTest::newRow("meta in an mp4") << "nested.mp4" << QByteArray("meta");
        QTest::newRow("trak known by its content") << "nested.fla" << QByteArray("trak");
    }

    void deeplyNestedAtomsAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, atom);
        const int depth = 200000;
        // "meta" holds four bytes of version and flags before its atoms.
        const int level = atom == "meta" ? 12 : 8;
        QByteArray bytes = QByteArray::fromHex("00000014667479704d344120000000004d344120"); // ftyp M4A
        for (int i = 0; i < depth; ++i) {
            char size[4];
            qToBigEndian(quint32(qint64(depth - i) * level), size);
            bytes.append(size, 4).append(atom).append(level - 8, '\0');
        }
        const QString path = m_music + name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        ZelTag tag;
        QVERIFY(!tag.open(path));
        QCOMPARE(tag.title(), QString());
        QVERIFY(ZelTag().open(audioFile(QStringLiteral("real.m4a"))));
    }

    // Chapter frames nested in each other, each level one more turn of
    // TagLib's recursion, ran the reading thread out of stack: such a file is
    // refused whole, wherever its tag lies and whether the chapters are
    // compressed or not; a file with real chapters still opens.
    void deeplyNestedChaptersAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("kind");
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<int>("junk"); // bytes before the tag
        QTest::addColumn<QString>("savedAs"); // the file's final name, when another
        // For a WAV file: -1, the ID3 chunk in the RIFF chunk; or the first
        // byte of its size, the chunk appended right after odd data without
        // a pad byte. The tag library takes the chunk's first byte for that
        // pad byte when the size begins with a printable byte (and then
        // misses the chunk, which our walk finds), else it reads it there.
        QTest::addColumn<int>("afterOddData");
        QTest::newRow("chapters in an mp3")
            << "chapters.mp3" << QByteArray("CHAP") << false << 0 << QString() << -1;
        QTest::newRow("tables of contents in an mp3")
            << "contents.mp3" << QByteArray("CTOC") << false << 0 << QString() << -1;
        QTest::newRow("compressed chapter in an mp3")
            << "compressed.mp3" << QByteArray("CHAP") << true << 0 << QString() << -1;
        QTest::newRow("chapters in the ID3 chunk of a wav")
            << "chapters.wav" << QByteArray("CHAP") << false << 0 << QString() << -1;
        QTest::newRow("chapters in an ID3 chunk the tag library reads after odd data")
            << "padless.wav" << QByteArray("CHAP") << false << 0 << QString() << 0x01;
        QTest::newRow("chapters in an ID3 chunk our walk reads after odd data")
            << "padless2.wav" << QByteArray("CHAP") << false << 0 << QString() << 0x41;
        // The tag reader looks for the tag past bytes that are no audio frame.
        QTest::newRow("chapters after junk in an mp3")
            << "junk.mp3" << QByteArray("CHAP") << false << 100 << QString() << -1;
        QTest::newRow("chapters after a block of junk")
            << "junk2.mp3" << QByteArray("CHAP") << false << 70000 << QString() << -1;
        // A file that the reader its name points to refuses is read by its
        // content: as MPEG when two audio frame headers lie in its first
        // kilobyte, here inside the outermost chapter's element id.
        QTest::newRow("chapters after junk in an mp3 named .flac")
            << "junk3.mp3" << QByteArray("CHAP") << false << 100 << QStringLiteral("junk3.flac") << -1;
    }

    void deeplyNestedChaptersAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, kind);
        QFETCH(bool, compressed);
        QFETCH(int, junk);
        QFETCH(QString, savedAs);
        QFETCH(int, afterOddData);
        const auto syncSafe = [](qint64 value) {
            QByteArray bytes(4, '\0');
            for (int i = 0; i < 4; ++i)
                bytes[3 - i] = char((value >> (7 * i)) & 0x7f);
            return bytes;
        };
        // From the outermost frame in: each holds its fields, then the next.
        const int depth = 200000;
        const QByteArray fields
            = kind == "CHAP" ? QByteArray("c\0", 2) + QByteArray(16, '\0') : QByteArray("c\0\x03\0", 4);
        const QByteArray title = QByteArray("TIT2") + syncSafe(3) + QByteArray(2, '\0')
            + QByteArray("\x03"
                         "ab");
        // Two MPEG frame headers (128 kbit/s, 44.1 kHz: 417 bytes apart) in
        // the outermost frame's element id, for the rows that need them.
        QByteArray outerExtra;
        if (!savedAs.isEmpty()) {
            const QByteArray header("\xff\xfb\x90\x64", 4);
            outerExtra = header + QByteArray(413, 'a') + header + QByteArray(8, 'a');
        }
        QByteArray frames;
        for (int level = depth; level > 0; --level) {
            const bool outermost = level == depth;
            const qint64 size = qint64(level) * (10 + fields.size()) + title.size() - 10
                + (outermost ? outerExtra.size() : 0);
            frames += kind + syncSafe(size) + QByteArray(2, '\0') + (outermost ? outerExtra : QByteArray())
                + fields;
        }
        frames += title;
        if (compressed) {
            const QByteArray body = fields + frames;
            const QByteArray packed = syncSafe(body.size()) + qCompress(body).mid(4);
            frames = kind + syncSafe(packed.size()) + QByteArray("\0\x09", 2) + packed;
        }
        const QByteArray tag = QByteArray("ID3\x04\0\0", 6) + syncSafe(frames.size()) + frames;

        const QString path = audioFile(name);
        QVERIFY(!path.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        if (afterOddData >= 0) {
            const QByteArray content
                = riffChunk("fmt ", QByteArray::fromHex("01000100401f0000401f000001000800"))
                + riffChunk("data", "abc", false);
            char size[4];
            qToLittleEndian(quint32(4 + content.size()), size);
            const QByteArray padding((afterOddData - tag.size()) & 0xff, '\0');
            bytes = "RIFF" + QByteArray(size, 4) + "WAVE" + content + riffChunk("ID3 ", tag + padding);
        } else if (name.endsWith(QLatin1String(".wav"))) {
            char size[4];
            qToLittleEndian(quint32(tag.size()), size);
            bytes += QByteArray("ID3 ") + QByteArray(size, 4) + tag;
            qToLittleEndian(quint32(bytes.size() - 8), size);
            bytes.replace(4, 4, size, 4);
        } else {
            bytes.prepend(QByteArray(junk, 'x') + tag);
        }
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        QString opened = path;
        if (!savedAs.isEmpty()) {
            opened = m_music + savedAs;
            QVERIFY(QFile::rename(path, opened));
        }

        ZelTag nested;
        QVERIFY(!nested.open(opened));

        // Real chapters, a table of contents listing them and a title each.
        const QString real = audioFile(QStringLiteral("real.mp3"));
        {
            const QByteArray realName = QFile::encodeName(real);
            TagLib::MPEG::File mp3(realName.constData());
            TagLib::ID3v2::Tag *id3 = mp3.ID3v2Tag(true);
            id3->setTitle("Book");
            auto *contents = new TagLib::ID3v2::TableOfContentsFrame("toc");
            for (const char *id : { "ch1", "ch2" }) {
                auto *chapter = new TagLib::ID3v2::ChapterFrame(id, 0, 100, 0xffffffff, 0xffffffff);
                auto *chapterTitle = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
                chapterTitle->setText(id);
                chapter->addEmbeddedFrame(chapterTitle);
                id3->addFrame(chapter);
                contents->addChildElement(id);
            }
            id3->addFrame(contents);
            QVERIFY(mp3.save());
        }
        ZelTag chaptered;
        QVERIFY(chaptered.open(real));
        QCOMPARE(chaptered.title(), QStringLiteral("Book"));
    }

    // What the database upgrade asks: whether a file holds a picture.
    void upgradeProbe()
    {
        ZelLibraryUpgradeServices services;
        const QString plain = audioFile(QStringLiteral("plain.mp3"));
        const QString pictured = audioFile(QStringLiteral("pictured.mp3"));
        {
            const QByteArray name = QFile::encodeName(pictured);
            TagLib::MPEG::File mp3(name.constData());
            auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setPicture(vector(imageBytes(Qt::red, "JPEG")));
            mp3.ID3v2Tag(true)->addFrame(frame);
            QVERIFY(mp3.save());
        }
        QCOMPARE(services.probeEmbeddedPicture(plain), ZelUpgradeServices::PictureProbe::NoPicture);
        QCOMPARE(services.probeEmbeddedPicture(pictured), ZelUpgradeServices::PictureProbe::HasPicture);
        QCOMPARE(services.probeEmbeddedPicture(m_music + QStringLiteral("gone.mp3")),
            ZelUpgradeServices::PictureProbe::NotOpened);
    }
};

QTEST_GUILESS_MAIN(TestZelTag)
#include "tst_zeltag.moc"
