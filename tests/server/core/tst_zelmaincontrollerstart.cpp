#include "appstoredir.h"
#include "zellibrary.h"
#include "zelmaincontroller.h"
#include "zelmediadb.h"
#include "zelnativemediawatcher.h"
#include "zelserverstartup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// What the controller sets going when it is made. It is the process's one
// instance, so the whole start is one case.
class TestZelMainControllerStart : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private slots:
    void watchesTheLibrariesThatAreNotDeleted()
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        initDataFolders();
        // The watcher refuses folders that do not exist.
        for (const char *folder : {"Music", "Old", "Away"})
            QVERIFY(QDir(m_home.path()).mkpath(folder));
        {
            ZelMediaDb db;
            ZelLibrary kept(-1, "Music", m_home.path() + "/Music");
            ZelLibrary gone(-1, "Old", m_home.path() + "/Old", true, true);
            ZelLibrary inactive(-1, "Away", m_home.path() + "/Away", false, false);
            QVERIFY(db.insertLibrary(kept));
            QVERIFY(db.insertLibrary(gone));
            QVERIFY(db.insertLibrary(inactive));
        }
        ZelMainController *controller = ZelMainController::instance();
        QVERIFY(controller);
        // The folders are walked on the watcher's own thread, then watched.
        const auto watched = [] {
            QStringList folders = ZelNativeMediaWatcher::instance()->watchedDirectories();
            folders.sort();
            return folders;
        };
        QTRY_COMPARE(watched(), (QStringList{m_home.path() + "/Away", m_home.path() + "/Music"}));
    }
};

QTEST_GUILESS_MAIN(TestZelMainControllerStart)
#include "tst_zelmaincontrollerstart.moc"
