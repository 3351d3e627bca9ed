#include "frontendglobals.h"

#include "appstoredir.h"
#include "logger.h"
#include "zelcrashreporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestFrontendGlobals : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void crashReporterIsInPlaceBeforeMain()
    {
        // Nothing of this test has built it: the program's load did.
        QCOMPARE(ZelCrashReporter::componentName(), QStringLiteral("frontend"));
        createFrontendGlobals();
        // Built while the store folder was unknown: no report folder was made
        // in the folder the program started in.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath("CrashesToSend")));
    }

    void reportFolderFollowsTheStoreFolder()
    {
        QVERIFY(m_dir.isValid());
        Logger::setFileName(m_dir.filePath("frontend.log"));
        const QString store = m_dir.filePath("Corvane") + "/";
        QVERIFY(QDir().mkpath(store));
        setAppStoreDir(store);
        QCOMPARE(ZelCrashReporter::crashesToSendDir(), store + "CrashesToSend");
        QVERIFY(QFileInfo(store + "CrashesToSend").isDir());
    }
};

QTEST_GUILESS_MAIN(TestFrontendGlobals)
#include "tst_frontendglobals.moc"
