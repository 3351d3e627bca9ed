#include "zelcrashreporter.h"

#include "appstoredir.h"
#include "logcapture.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestZelCrashReporter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        Logger::setFileName(m_dir.filePath("crash.log"));
        QFile::remove(Logger::fileName());
        setAppStoreDir(QString());
    }

    void firstReporterSetsUpTheHandlerLastTakesItDown()
    {
        auto first = std::make_unique<ZelCrashReporter>(QStringLiteral("frontend"));
        QCOMPARE(ZelCrashReporter::componentName(), QStringLiteral("frontend"));
        auto second = std::make_unique<ZelCrashReporter>(QStringLiteral("backend"));
        QCOMPARE(ZelCrashReporter::componentName(), QStringLiteral("backend"));
        QCOMPARE(loggedText().count("setting up SEH exception handler"), 1);

        first.reset();
        QVERIFY(!loggedText().contains("unsetting up SEH exception handler"));
        second.reset();
        QCOMPARE(loggedText().count("unsetting up SEH exception handler"), 1);
    }

    void reportFolderIsMadeInTheStoreFolder()
    {
        const QString store = m_dir.filePath("store") + "/";
        QVERIFY(QDir().mkpath(store));
        setAppStoreDir(store);
        const ZelCrashReporter reporter(QStringLiteral("backend"));
        QVERIFY(QFileInfo(store + "CrashesToSend").isDir());
        QCOMPARE(ZelCrashReporter::crashesToSendDir(), store + "CrashesToSend");
        QCOMPARE(loggedText().count("Creating CrashesToSend directory"), 1);
        QCOMPARE(loggedText().count("Directory has been created"), 1);
    }

    void reporterBuiltBeforeTheStoreFolderIsKnownWaitsForIt()
    {
        // Built at load, as the frontend's is: nothing may appear in the
        // folder the program was started in.
        const QString startFolder = m_dir.filePath("start");
        QVERIFY(QDir().mkpath(startFolder));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(startFolder));
        const ZelCrashReporter reporter(QStringLiteral("frontend"));
        QVERIFY(ZelCrashReporter::crashesToSendDir().isEmpty());
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(!QFileInfo::exists(startFolder + "/CrashesToSend"));
        QVERIFY(!loggedText().contains("Creating CrashesToSend directory"));

        const QString store = m_dir.filePath("later") + "/";
        QVERIFY(QDir().mkpath(store));
        setAppStoreDir(store);
        QCOMPARE(ZelCrashReporter::crashesToSendDir(), store + "CrashesToSend");
        QVERIFY(QFileInfo(store + "CrashesToSend").isDir());
    }
};

QTEST_GUILESS_MAIN(TestZelCrashReporter)
#include "tst_zelcrashreporter.moc"
