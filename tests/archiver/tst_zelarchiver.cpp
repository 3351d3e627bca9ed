#include "archiverbinding.h"
#include "filesizelimit.h"
#include "hangwatchdog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <sys/stat.h>

namespace {

constexpr qint64 piece = 26214400;

struct Entry
{
    QString name;
    qint64 size;
    bool operator==(const Entry &other) const { return name == other.name && size == other.size; }
};

// Incompressible, so sizes and the check of every byte mean something.
QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator { quint32(size) };
    for (qint64 i = 0; i + 4 <= size; i += 4)
        *reinterpret_cast<quint32 *>(bytes.data() + i) = generator.generate();
    for (qint64 i = size & ~qint64(3); i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Path relative to the folder -> size, sub-folders included.
QMap<QString, qint64> folderContents(const QString &folder)
{
    QMap<QString, qint64> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        contents.insert(QDir(folder).relativeFilePath(it.filePath()), it.fileInfo().size());
    }
    return contents;
}

using Files = QMap<QString, qint64>;

} // namespace

Q_DECLARE_METATYPE(Entry)

namespace QTest {
template <> char *toString(const Entry &entry)
{
    return qstrdup(qPrintable(QStringLiteral("%1 (%2 bytes)").arg(entry.name).arg(entry.size)));
}
} // namespace QTest

class TestZelArchiver : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    ArchiverBinding m_archiver { QStringLiteral(ZEL_ARCHIVER_PATH) };

    QString folder() const { return m_scratch.filePath(QStringLiteral("report")); }
    QString zipPath() const { return folder() + QStringLiteral(".zip"); }

    // Each entry read back whole (libzip checks its CRC at the end); every
    // entry deflated, and its bytes those of the file range it came from.
    static bool readBack(const QString &zipPath, const QString &folder, QList<Entry> *entries)
    {
        int error = 0;
        zip_t *zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip) {
            qWarning("cannot open %s: %d", qPrintable(zipPath), error);
            return false;
        }
        bool ok = true;
        for (zip_int64_t i = 0; ok && i < zip_get_num_entries(zip, 0); ++i) {
            zip_stat_t stat;
            zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
            const QString name = QString::fromUtf8(stat.name);
            entries->append({ name, qint64(stat.size) });
            if (stat.comp_method != ZIP_CM_DEFLATE) {
                qWarning("%s is not deflated", stat.name);
                ok = false;
                break;
            }
            QByteArray data(qint64(stat.size), Qt::Uninitialized);
            zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
            ok = file && zip_fread(file, data.data(), stat.size) == zip_int64_t(stat.size);
            char more = 0;
            ok = ok && zip_fread(file, &more, 1) == 0; // the CRC is checked here
            if (file)
                zip_fclose(file);

            // "<name>.partNN" holds the NN-th range of <name>.
            QString source = name;
            qint64 offset = 0;
            const QRegularExpressionMatch part = QRegularExpression("^(.*)\\.part(\\d{2,})$").match(name);
            if (part.hasMatch() && !QFile::exists(folder + '/' + name)) {
                source = part.captured(1);
                offset = (part.captured(2).toLongLong() - 1) * piece;
            }
            QFile original(folder + '/' + source);
            ok = ok && original.open(QIODevice::ReadOnly) && original.seek(offset)
                && original.read(data.size()) == data;
            if (!ok)
                qWarning("%s does not read back", stat.name);
        }
        zip_discard(zip);
        return ok;
    }

    void makeFiles(const QMap<QString, qint64> &files)
    {
        QVERIFY(QDir().mkpath(folder()));
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString path = folder() + '/' + it.key();
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(randomBytes(it.value())), it.value());
        }
    }

private slots:
    void init()
    {
        QVERIFY(m_scratch.isValid());
        QVERIFY(m_archiver.isBound());
        QDir(folder()).removeRecursively();
        QFile::remove(zipPath());
    }

    void packsTheFolder_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::newRow("one byte over a piece")
            << Files { { "small.txt", 10 }, { "big.dat", piece + 1 } }
            << QList<Entry> { { "big.dat.part01", piece }, { "big.dat.part02", 1 }, { "small.txt", 10 } };
        QTest::newRow("exactly one piece")
            << Files { { "exact.bin", piece } } << QList<Entry> { { "exact.bin", piece } };
        QTest::newRow("exactly two pieces")
            << Files { { "twice.bin", 2 * piece } }
            << QList<Entry> { { "twice.bin.part01", piece }, { "twice.bin.part02", piece } };
        QTest::newRow("hidden file in, sub-folder out") << Files { { ".hidden", 5 }, { "sub/inner.txt", 3 },
            { "empty", 0 } } << QList<Entry> { { ".hidden", 5 }, { "empty", 0 } };
        QTest::newRow("by name ignoring case") << Files { { "b.txt", 2 }, { "A.txt", 1 },
            { "c.TXT", 3 } } << QList<Entry> { { "A.txt", 1 }, { "b.txt", 2 }, { "c.TXT", 3 } };
        QTest::newRow("a file named like a piece stays itself")
            << Files { { "log.part01", 7 } } << QList<Entry> { { "log.part01", 7 } };
        QTest::newRow("empty folder") << Files {} << QList<Entry> {};
    }

    void packsTheFolder()
    {
        QFETCH(Files, files);
        QFETCH(QList<Entry>, entries);
        makeFiles(files);

        QVERIFY(m_archiver.archive(folder()));
        QList<Entry> found;
        QVERIFY(readBack(zipPath(), folder(), &found));
        QCOMPARE(found, entries);
        // The folder is left exactly as it was: no piece files.
        QCOMPARE(folderContents(folder()), files);
    }

    void replacesAnOldZip()
    {
        makeFiles({ { "new.txt", 100 } });
        QFile old(zipPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
        old.close();

        QVERIFY(m_archiver.archive(folder()));
        QList<Entry> found;
        QVERIFY(readBack(zipPath(), folder(), &found));
        QCOMPARE(found, (QList<Entry> { { "new.txt", 100 } }));
    }

    void unwritableZipFailsAndKeepsTheOldOne_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<int>("limit");
        QTest::newRow("a dump past the limit") << Files { { "dump.bin", 256 * 1024 } } << 64 * 1024;
        // The empty zip's 22 bytes are written at its close, where a
        // failure did not stop the save file from replacing the old zip.
        QTest::newRow("an empty folder") << Files {} << 16;
    }

    // A zip that cannot be written is a failure, even with an old zip of that
    // name lying there, which stays as it was. Root writes anywhere, so the
    // write is stopped by a file-size limit.
    void unwritableZipFailsAndKeepsTheOldOne()
    {
        QFETCH(Files, files);
        QFETCH(int, limit);
        makeFiles(files);
        const QByteArray oldZip(1000, 'o');
        QFile old(zipPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldZip);
        old.close();

        bool packed = true;
        {
            const FileSizeLimit sizeLimit { rlim_t(limit) };
            QVERIFY(sizeLimit.isActive());
            packed = m_archiver.archive(folder());
        }

        QVERIFY(!packed);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), oldZip);
        // No temporary file of the writer is left beside it.
        QCOMPARE(QDir(m_scratch.path()).entryList(QDir::Files), QStringList { "report.zip" });
    }

    // The zip writer refuses an entry name holding a control character; that
    // one file is left out, named in the warning, and the report beside it is
    // still packed.
    void refusedNameLeftOut()
    {
        makeFiles({ { "a\x01"
                      "b.log",
                        20 },
            { "report.txt", 300 } });
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("cannot add a\x01"
                                              "b\\.log")));
        QVERIFY(m_archiver.archive(folder()));
        QList<Entry> found;
        QVERIFY(readBack(zipPath(), folder(), &found));
        QCOMPARE(found, (QList<Entry> { { "report.txt", 300 } }));
    }

    // Entries that are no plain files are left out: opening a pipe waits
    // for a writer, a device may never end. A link to a plain file, even
    // outside the folder, is packed with that file's bytes.
    void onlyPlainFilesArePacked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<Entry>>("entries");
        const QList<Entry> reportOnly { { "report.txt", 300 } };
        QTest::newRow("pipe") << "pipe" << reportOnly;
        QTest::newRow("link to a device") << "device" << reportOnly;
        QTest::newRow("dangling link") << "dangling" << reportOnly;
        QTest::newRow("link loop") << "loop" << reportOnly;
        QTest::newRow("link to a file outside")
            << "outside" << QList<Entry> { { "other.log", 40 }, { "report.txt", 300 } };
    }

    void onlyPlainFilesArePacked()
    {
        QFETCH(QString, kind);
        QFETCH(QList<Entry>, entries);
        makeFiles({ { "report.txt", 300 } });
        const auto link = [this](const QString &target, const QString &name) {
            return QFile::link(target, folder() + '/' + name);
        };
        if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(folder() + "/pipe").constData(), 0600), 0);
        } else if (kind == "device") {
            QVERIFY(link("/dev/zero", "zero"));
        } else if (kind == "dangling") {
            QVERIFY(link(m_scratch.filePath("nowhere"), "gone"));
        } else if (kind == "loop") {
            QVERIFY(link(folder() + "/b", "a"));
            QVERIFY(link(folder() + "/a", "b"));
        } else {
            QFile outside(m_scratch.filePath("outside.log"));
            QVERIFY(outside.open(QIODevice::WriteOnly));
            QCOMPARE(outside.write(randomBytes(40)), qint64(40));
            outside.close();
            QVERIFY(link(outside.fileName(), "other.log"));
        }

        bool packed = false;
        {
            const HangWatchdog watchdog(std::chrono::seconds(120), "packing a folder with a special entry");
            packed = m_archiver.archive(folder());
        }
        QVERIFY(packed);
        QList<Entry> found;
        QVERIFY(readBack(zipPath(), folder(), &found));
        QCOMPARE(found, entries);
    }

    void missingFolderGivesAnEmptyZip()
    {
        QVERIFY(m_archiver.archive(folder()));
        QList<Entry> found;
        QVERIFY(readBack(zipPath(), folder(), &found));
        QVERIFY(found.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestZelArchiver)
#include "tst_zelarchiver.moc"
