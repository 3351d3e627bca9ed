/*
 * Builds short WAV files, some given an ID3v2 tag or a picture by TagLib, and checks what
 * ZelUpgradeServices::probeEmbeddedPicture answers for them. writeWav has to run before tagWav,
 * which opens the file the first one left. A second case hands the probe paths without readable
 * audio and expects NotOpened, an answer kept apart from NoPicture.
 */
#include "zelupgradeservices.h"

#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

namespace {

// A tenth of a second of silence, 44.1 kHz, 16 bit, stereo.
void writeWav(const QString &path)
{
    // 4410 frames of 4 bytes (two channels of 2 bytes) make 17640 bytes. The RIFF size below is
    // then 36 + 17640 = 17676, the whole file less its first 8 bytes.
    const quint32 dataSize = 4410 * 4;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(2) << quint32(44100) << quint32(44100 * 4) << quint16(4)
        << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    out.writeRawData(QByteArray(int(dataSize), '\0').constData(), int(dataSize));
}

enum class Tagging { None, TitleOnly, Picture };

void tagWav(const QString &path, Tagging tagging)
{
    // Returning before TagLib opens the file keeps it free of any tag.
    if (tagging == Tagging::None)
        return;
    TagLib::RIFF::WAV::File file(QFile::encodeName(path).constData());
    QVERIFY(file.isValid());
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    auto *title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF8);
    title->setText("Silence");
    // The tag takes ownership of its frames, so nothing here deletes them.
    tag->addFrame(title);
    if (tagging == Tagging::Picture) {
        auto *picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/png");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        // 15 counts the byte 0x89 and the 14 characters after it. They form no decodable image, so
        // the row expects HasPicture from the frame alone.
        picture->setPicture(TagLib::ByteVector("\x89PNG not really", 15));
        tag->addFrame(picture);
    }
    QVERIFY(file.save());
}

} // namespace

class TestZelUpgradeServices : public QObject
{
    Q_OBJECT

private slots:
    void probesEmbeddedPictures_data()
    {
        // The enums travel as int, so neither needs registering as a meta type.
        QTest::addColumn<int>("tagging");
        QTest::addColumn<int>("expected");
        QTest::newRow("no tag") << int(Tagging::None) << int(ZelUpgradeServices::PictureProbe::NoPicture);
        QTest::newRow("tag without picture")
            << int(Tagging::TitleOnly) << int(ZelUpgradeServices::PictureProbe::NoPicture);
        QTest::newRow("picture") << int(Tagging::Picture)
                                 << int(ZelUpgradeServices::PictureProbe::HasPicture);
    }

    void probesEmbeddedPictures()
    {
        QFETCH(int, tagging);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("silence.wav"));
        writeWav(path);
        tagWav(path, Tagging(tagging));
        QCOMPARE(int(ZelUpgradeServices::instance().probeEmbeddedPicture(path)), expected);
    }

    void filesThatDoNotOpen()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("notes.mp3"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some words, not audio");
        // Closing flushes the text to disk before the probe opens the same path.
        file.close();
        for (const QString &path :
            { text, dir.filePath(QStringLiteral("missing.flac")), QStringLiteral("a") })
            QCOMPARE(ZelUpgradeServices::instance().probeEmbeddedPicture(path),
                ZelUpgradeServices::PictureProbe::NotOpened);
    }
};

QTEST_GUILESS_MAIN(TestZelUpgradeServices)
#include "tst_zelupgradeservices.moc"
