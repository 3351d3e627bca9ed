/*
 * Runs the server's start-up steps against a temporary home folder and checks what they leave on
 * disk and in the settings. The steps are preparing the data folders, writing the radio icon and
 * applying the one-time settings migrations. The cases share one home, so init() wipes the store
 * and the settings before each case, and none depends on another's leftovers.
 */
#include "appstoredir.h"
#include "serversettings.h"
#include "zelserverstartup.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestZelServerStartup : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

    static void touch(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

private slots:
    // Qt Test calls this before each test function. removeRecursively() also returns true for a
    // folder that does not exist, so the first case gets past it. HOME has to be set before the
    // QSettings object is made, because Qt can derive its settings folder from it, and clear()
    // must empty the test's own settings.
    void init()
    {
        QVERIFY(QDir(m_home.path() + "/Corvane").removeRecursively());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
    }

    void foldersOfAFreshStore()
    {
        initDataFolders();
        const QString store = m_home.path() + "/Corvane/";
        QCOMPARE(appStoreDir(), store);
        QCOMPARE(appCoversDir(), store + "covers/");
        QCOMPARE(appGaplessDir(), store + "gapless/");
        QVERIFY(QFileInfo(store + "covers").isDir());
        QVERIFY(QFileInfo(store + "gapless").isDir());
    }

    void gaplessFilesGoSubFoldersStay()
    {
        const QString gapless = m_home.path() + "/Corvane/gapless/";
        QVERIFY(QDir().mkpath(gapless + "album/inner"));
        touch(gapless + "one.wav");
        touch(gapless + ".hidden");
        touch(gapless + "album/inner/kept.wav");
        // A link to a folder elsewhere goes; the folder it points to stays.
        QTemporaryDir elsewhere;
        touch(elsewhere.filePath("outside.wav"));
        QVERIFY(QFile::link(elsewhere.path(), gapless + "link"));

        initDataFolders();

        // Hidden and System widen the listing, so a leftover dot file or dangling link would show
        // up too. Four entries went in (album, one.wav, .hidden and link) and only album may
        // remain.
        QCOMPARE(QDir(gapless).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"album"});
        QVERIFY(QFile::exists(gapless + "album/inner/kept.wav"));
        QVERIFY(QFile::exists(elsewhere.filePath("outside.wav")));
    }

    void picturesFolder()
    {
        initDataFolders();
        initPicturesFolder();
        const QString radio = appRadioPicturesDir();
        QCOMPARE(radio, m_home.path() + "/Corvane/pictures/radio/");
        const QImage icon(radio + "fstream-icon.png");
        QVERIFY(!icon.isNull());
        QVERIFY(QFileInfo(radio + "fstream-icon.png").isWritable());
        QCOMPARE(QFileInfo(radio + "fstream-icon.bmp").size(), qint64(51266));

        // With the PNG in place nothing is written, even when the BMP is gone.
        QVERIFY(QFile::remove(radio + "fstream-icon.bmp"));
        initPicturesFolder();
        QVERIFY(!QFile::exists(radio + "fstream-icon.bmp"));
    }

    void migrationsOnAFreshStore()
    {
        applySettingsMigrations();
        const ServerSettings::CategoryList expected = {
            {"artist", true},    {"artist_album", true}, {"genre", true},     {"album", true},
            {"folder", true},    {"all_tracks", true},   {"playlist", true},  {"radio", true},
            {"composer", false}, {"conductor", false},   {"grouping", false}, {"instrument", false},
            {"orchestra", false},
        };
        QCOMPARE(ServerSettings::serverCategories(), expected);
        QCOMPARE(ServerSettings::embedTags(), false);
        QCOMPARE(ServerSettings::value("ChangeDefCatsFormat1", {}, "SmallUpdates").toString(), QStringLiteral("done"));
        QCOMPARE(ServerSettings::value("TurnEmbedTagsOff1", {}, "SmallUpdates").toString(), QStringLiteral("done"));
    }

    // A second run that ignored the "done" markers would turn embedTags back to false. The
    // two-entry list must come back unchanged: missing defaults are not added, and "playingquery",
    // which is not a default, is not dropped.
    void migrationsRunOnce()
    {
        applySettingsMigrations();
        // What the user (or a database upgrade) sets afterwards is kept.
        ServerSettings::setEmbedTags(true);
        ServerSettings::CategoryList mine = {{"album", true}, {"playingquery", true}};
        ServerSettings::setServerCategories(mine);
        applySettingsMigrations();
        QCOMPARE(ServerSettings::embedTags(), true);
        QCOMPARE(ServerSettings::serverCategories(), mine);
    }

    void emptyCategoryListIsRepaired()
    {
        applySettingsMigrations();
        ServerSettings::setServerCategories({});
        applySettingsMigrations();
        // The first run has already stored its "done" marker, yet the empty list is filled again
        // with the 13 defaults, so this repair does not hang on the marker.
        QCOMPARE(ServerSettings::serverCategories().size(), 13);
    }
};

QTEST_GUILESS_MAIN(TestZelServerStartup)
#include "tst_zelserverstartup.moc"
