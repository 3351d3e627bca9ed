/*
 * Checks the file helpers against real files, folders and links in one temporary directory, which
 * init empties before every test function and data row. makeFile and makeFolder build what a test
 * needs below that directory and return full paths to hand to the helpers. For fileStatus,
 * QFileInfo serves as the reference. The store path is a setting outside the test object, so the
 * test that changes it sets it back to empty at its end.
 */
#include "appstoredir.h"
#include "filestatus.h"
#include "fileutils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

class TestFileUtils : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // Makes the folders above the file first, as QFile doesn't create them. An existing file is
    // truncated. The file is closed when it goes out of scope, so the content is written out by
    // the time the caller uses the path. An empty path means the file couldn't be opened.
    QString makeFile(const QString &relative, const QByteArray &content = QByteArray())
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content);
        return path;
    }

    QString makeFolder(const QString &relative)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(path);
        return path;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Hidden and System are needed to see all that the tests leave behind: without System,
        // QDir leaves out the fifo and the dangling link.
        const QStringList entries
            = QDir(m_dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // QFile::remove runs only if removeDirRecursively returns false. The clean-up relies on a
        // function that is itself tested here, so a change to it can show up in other tests as
        // left-over entries.
        for (const QString &entry : entries)
            removeDirRecursively(m_dir.filePath(entry)) || QFile::remove(m_dir.filePath(entry));
    }

    void isSameOrInside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        QTest::newRow("same") << "/a/Rock"
                              << "/a/Rock" << true;
        QTest::newRow("below") << "/a/Rock/x"
                               << "/a/Rock" << true;
        // /a/Rockabilly begins with the text /a/Rock, but the next character is no slash, so a
        // plain prefix check would give the wrong answer.
        QTest::newRow("sibling") << "/a/Rockabilly"
                                 << "/a/Rock" << false;
        QTest::newRow("folder with slash") << "/a/Rock/x"
                                           << "/a/Rock/" << true;
        QTest::newRow("same as folder with slash") << "/a/Rock"
                                                   << "/a/Rock/" << true;
        QTest::newRow("sibling of folder with slash") << "/a/Rockabilly"
                                                      << "/a/Rock/" << false;
        QTest::newRow("above") << "/a"
                               << "/a/Rock" << false;
    }

    void isSameOrInside()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        // The leading :: picks the free function, since the slot of the same name hides it inside
        // the class.
        QCOMPARE(::isSameOrInside(path, folder), inside);
    }

    void listFolderEntriesSplitsAndFilters()
    {
        const QString folder = makeFolder("music");
        makeFile("music/a.flac");
        makeFile("music/.Folder.jpg");
        makeFile("music/.cover.PNG");
        makeFile("music/.desktop.ini");
        makeFolder("music/Disc 1");
        makeFolder("music/.hidden folder");

        // Folders come first in the pair and files second, both as full paths. Of the names
        // starting with a dot, the two images are expected in the list, while .desktop.ini and the
        // hidden folder are not.
        auto entries = listFolderEntries(folder);
        QCOMPARE(entries.first, QStringList { folder + "/Disc 1" });
        QStringList files = entries.second;
        // The order in which files are listed isn't part of the check. Sorting goes by character
        // code, which puts the dot before letters and capital F before small c.
        files.sort();
        QCOMPARE(
            files, (QStringList { folder + "/.Folder.jpg", folder + "/.cover.PNG", folder + "/a.flac" }));

        // A folder given with its slash gets no second one.
        entries = listFolderEntries(folder + "/");
        QCOMPARE(entries.first, QStringList { folder + "/Disc 1" });
    }

    void listFolderEntriesOfMissingFolderIsEmpty()
    {
        const auto entries = listFolderEntries(m_dir.filePath("missing"));
        QVERIFY(entries.first.isEmpty());
        QVERIFY(entries.second.isEmpty());
    }

    void folderHasEntries_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty folder") << QStringList() << QStringList() << false;
        // Names starting with a dot don't count, so a folder holding nothing else is expected to
        // pass as empty.
        QTest::newRow("only a hidden file") << QStringList { ".hidden" } << QStringList() << false;
        QTest::newRow("only a hidden folder") << QStringList() << QStringList { ".git" } << false;
        QTest::newRow("a visible file") << QStringList { "a.mp3" } << QStringList() << true;
        QTest::newRow("a visible sub-folder") << QStringList() << QStringList { "sub" } << true;
    }

    void folderHasEntries()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(bool, expected);
        const QString folder = makeFolder("f");
        for (const QString &file : files)
            makeFile("f/" + file);
        for (const QString &sub : folders)
            makeFolder("f/" + sub);
        QCOMPARE(::folderHasEntries(folder), expected);
    }

    void folderHasEntriesOfMissingPathOrFile()
    {
        QVERIFY(!::folderHasEntries(m_dir.filePath("missing")));
        QVERIFY(!::folderHasEntries(makeFile("plain.txt", "x")));
    }

    void removeDirRecursivelyRemovesEverything()
    {
        const QString folder = makeFolder("tree");
        const QString readOnly = makeFile("tree/sub/locked.txt", "x");
        makeFile("tree/.hidden", "x");
        makeFolder("tree/sub/empty");
        // Everything inside tree/sub has to exist before its write permission is taken away. On
        // Unix, deleting an entry needs write permission on the folder that holds it, so the
        // function has to get past the locked folder, not just the read-only file.
        QFile::setPermissions(readOnly, QFile::ReadOwner);
        const QString lockedFolder = m_dir.filePath("tree/sub");
        QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner);

        QVERIFY(removeDirRecursively(folder));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void removeDirRecursivelyOfMissingFolderIsTrue()
    {
        QVERIFY(removeDirRecursively(m_dir.filePath("missing")));
    }

    void removeDirRecursivelyLeavesLinkTargetsAlone()
    {
        const QString outside = makeFile("outside/keep.txt", "precious");
        const QString folder = makeFolder("tree");
        // QFile::link takes the target first and the link's name second. Two links lie inside the
        // tree; the third is itself the path handed over for removal.
        QVERIFY(QFile::link(m_dir.filePath("outside"), folder + "/link-to-folder"));
        QVERIFY(QFile::link(outside, folder + "/link-to-file"));
        QVERIFY(QFile::link(m_dir.filePath("outside"), m_dir.filePath("top-link")));

        QVERIFY(removeDirRecursively(folder));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(removeDirRecursively(m_dir.filePath("top-link")));
        // isSymLink looks at the link itself, whereas exists() would follow it to its target.
        QVERIFY(!QFileInfo(m_dir.filePath("top-link")).isSymLink());
        QFile kept(outside);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("precious"));
    }

    void createEmptyFileKeepsContent()
    {
        const QString missing = m_dir.filePath("doNotStopServerFile");
        QVERIFY(createEmptyFile(missing));
        QVERIFY(QFileInfo(missing).isFile());
        QCOMPARE(QFileInfo(missing).size(), 0);

        const QString existing = makeFile("existing", "content");
        QVERIFY(createEmptyFile(existing));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("content"));

        // Parent folders aren't created; the call is expected to report failure instead.
        QVERIFY(!createEmptyFile(m_dir.filePath("no/such/folder/file")));
    }

    void splitFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("part");
        // The result is what follows the last dot or slash, whichever comes later, once slashes at
        // the end are dropped: a.d/b/README gives README, as its last slash stands behind its last
        // dot, and a/b.c/ gives c.
        QTest::newRow("extension") << "a/b/song.flac"
                                   << "flac";
        QTest::newRow("no dot gives the name") << "a/b/README"
                                               << "README";
        QTest::newRow("trailing dot") << "a/b/x."
                                      << "";
        QTest::newRow("dot in a folder only") << "a.d/b/README"
                                              << "README";
        QTest::newRow("trailing slash") << "a/b.c/"
                                        << "c";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only slashes") << "///"
                                      << "";
    }

    void splitFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, part);
        QCOMPARE(::splitFileName(path), part);
    }

    void fileStatusOfFileFolderAndMissingPath()
    {
        const QString file = makeFile("track.flac", QByteArray(1234, 'x'));
        const fileStatus status(file);
        QCOMPARE(status.path, file);
        QVERIFY(status.isFile);
        QCOMPARE(status.size, 1234);
        QVERIFY(!status.hidden);
        QVERIFY(status.created.isValid());
        // The status keeps whole seconds, so the reference is cut the same way: 10:00:00.750
        // counts as 10:00:00.
        QCOMPARE(status.modified,
            QDateTime::fromSecsSinceEpoch(QFileInfo(file).lastModified().toSecsSinceEpoch()));

        const fileStatus folder(makeFolder("album"));
        QVERIFY(!folder.isFile);
        QVERIFY(!folder.hidden);
        QVERIFY(folder.modified.isValid());

        QVERIFY(fileStatus(makeFile(".hidden.mp3")).hidden);

        const fileStatus missing(m_dir.filePath("missing.mp3"));
        QCOMPARE(missing.path, m_dir.filePath("missing.mp3"));
        QVERIFY(missing.created.isNull());
        QVERIFY(missing.modified.isNull());
        QVERIFY(!missing.isFile);
        QCOMPARE(missing.size, 0);
        QVERIFY(missing.hidden);
    }

    // The status is read with one statx call; it must give what QFileInfo
    // gives, links followed, times to the whole second in local time.
    void fileStatusAgreesWithFileInfo_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("linkTarget");
        QTest::newRow("file") << "a/track.mp3" << QString();
        QTest::newRow("folder") << "a" << QString();
        QTest::newRow("link to a file") << "link.mp3"
                                        << "a/track.mp3";
        QTest::newRow("link to a folder") << "folderlink"
                                          << "a";
        // QFileInfo::exists() follows links, so this row takes the branch for a missing path
        // although the link itself is there.
        QTest::newRow("dangling link") << "gone.mp3"
                                       << "a/missing.mp3";
        // QFileInfo gives an empty file name for a path ending in a slash, so hidden is expected
        // to be false here.
        QTest::newRow("trailing slash") << "a/" << QString();
        QTest::newRow("hidden file") << "a/.hidden" << QString();
    }

    void fileStatusAgreesWithFileInfo()
    {
        QFETCH(QString, relative);
        QFETCH(QString, linkTarget);
        makeFile("a/track.mp3", QByteArray(777, 'x'));
        makeFile("a/.hidden", "y");
        const QString path = m_dir.filePath(relative);
        if (!linkTarget.isEmpty())
            QVERIFY(QFile::link(m_dir.filePath(linkTarget), path));

        const fileStatus status(path);
        const QFileInfo info(path);
        // Cuts a time to the whole second, in local time. An invalid time becomes a null one, as
        // its seconds would be undefined.
        const auto seconds = [](const QDateTime &time) {
            return time.isValid() ? QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch()) : QDateTime();
        };
        QCOMPARE(status.path, path);
        if (!info.exists()) {
            QVERIFY(status.created.isNull());
            QVERIFY(status.hidden);
            QVERIFY(!status.isFile);
            return;
        }
        const QDateTime birth = info.birthTime();
        // Not every file system records when a file was made; the time of the last metadata change
        // then takes its place.
        QCOMPARE(status.created, seconds(birth.isValid() ? birth : info.metadataChangeTime()));
        // QDateTime's == compares moments and not kinds, so a UTC value would pass the check
        // above; the kind is checked by itself.
        QCOMPARE(status.created.timeSpec(), Qt::LocalTime);
        QCOMPARE(status.modified, seconds(info.lastModified()));
        QCOMPARE(status.modified.timeSpec(), Qt::LocalTime);
        QCOMPARE(status.isFile, info.isFile());
        QCOMPARE(status.size, info.size());
        QCOMPARE(status.hidden, info.fileName().startsWith(QLatin1Char('.')));
    }

    // The resolved store path is kept between calls: a store folder
    // replaced by a link elsewhere must be resolved again.
    void storeCanonicalDirFollowsAReplacedStore()
    {
        const QString store = makeFolder("store");
        const QString elsewhere = makeFolder("elsewhere");
        // The folder is given with a slash at its end, while a canonical path has none. The
        // expected value is resolved through QFileInfo too, since the temporary directory may
        // itself lie behind a link.
        setAppStoreDir(store + QLatin1Char('/'));
        QCOMPARE(appStoreCanonicalDir(), QFileInfo(store).canonicalFilePath());
        // The folder has to go before a link can take its name. While nothing is there, an empty
        // path is expected, not the one resolved before.
        QVERIFY(QDir(store).removeRecursively());
        QCOMPARE(appStoreCanonicalDir(), QString());
        QVERIFY(QFile::link(elsewhere, store));
        QCOMPARE(appStoreCanonicalDir(), QFileInfo(elsewhere).canonicalFilePath());
        setAppStoreDir(QString());
        QCOMPARE(appStoreCanonicalDir(), QString());
    }

    void fileStatusOfSpecialFileIsNotAFile()
    {
        const QString fifo = m_dir.filePath("fifo");
        // mkfifo returns 0 on success and takes the path in the file system's encoding, hence
        // encodeName. A fifo exists but isn't a regular file, so isFile has to mean more than not
        // being a folder.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!fileStatus(fifo).isFile);
    }
};

// The moc file is included after this because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFileUtils)
#include "tst_fileutils.moc"
