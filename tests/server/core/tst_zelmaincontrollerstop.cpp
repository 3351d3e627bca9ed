#include "appstoredir.h"
#include "logcapture.h"
#include "logger.h"
#include "zelmaincontroller.h"
#include "zelscaledcovercache.h"
#include "zelserverstartup.h"
#include "zelstream.h"
#include "zelstreamedpng.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// The orderly shut-down, with the process exit replaced by a recorder. The
// controller is the process's one instance, so the cases follow each other.
class TestZelMainControllerStop : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    ZelMainController *m_controller = nullptr;
    QList<int> m_exitCodes;
    QElapsedTimer m_clock;
    qint64 m_exitAt = -1;

private slots:
    void initTestCase()
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        initDataFolders();
        Logger::setFileName(appStoreDir() + "backend.log");
        QVERIFY(createEmptyStopFile());
        m_controller = ZelMainController::instance();
        m_controller->setExitFunction([this](int code) {
            m_exitCodes.append(code);
            m_exitAt = m_clock.elapsed();
        });
    }

    // Requests from other threads (a frontend's shut-down request arrives on
    // the task manager's thread) are carried out on the main thread, one
    // after the other, and a second trigger joins the pending retry instead
    // of using up the attempts twice as fast. A cover load still held is
    // written to the preview cache on the way out.
    void requestsFromOtherThreadsJoinOneShutdown()
    {
        QFile transcoderStop(transcoderStopFilePath());
        QVERIFY(transcoderStop.open(QIODevice::WriteOnly));
        transcoderStop.close();
        QImage preview(48, 48, QImage::Format_RGB32);
        preview.fill(Qt::green);
        ZelScaledCoverCache &covers = ZelScaledCoverCache::instance();
        covers.beginBatch();
        covers.hold(7, ZelStreamedPng::encode(preview));
        QVERIFY(!QFile::exists(ZelScaledCoverCache::filePath()));

        m_clock.start();
        QList<QThread *> senders;
        for (int i = 0; i < 4; ++i)
            senders.append(QThread::create([this] { m_controller->stopProgram(); }));
        for (QThread *sender : senders)
            sender->start();
        for (QThread *sender : senders) {
            QVERIFY(sender->wait(2000));
            delete sender;
        }
        // Every attempt removes the transcoder's stop file.
        QTRY_VERIFY(!QFile::exists(transcoderStopFilePath()));

        QTRY_COMPARE_WITH_TIMEOUT(m_exitCodes.size(), 1, 5000);
        QCOMPARE(m_exitCodes.first(), 0);
        // The first attempt never exits; the retry a second later does, as
        // every job is idle.
        QVERIFY2(m_exitAt >= 950 && m_exitAt < 2500, qPrintable(QString::number(m_exitAt)));
        QVERIFY(!Logger::isEnabled());

        QFile written(ZelScaledCoverCache::filePath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QDataStream in(written.readAll());
        in.setVersion(ZEL_STREAM_VERSION);
        QMap<qint64, QImage> stored;
        in >> stored;
        QCOMPARE(stored.keys(), QList<qint64> { 7 });
        QCOMPARE(stored.value(7).pixelColor(0, 0), QColor(Qt::green));
    }

    void laterCallsOnlyRemoveTheTranscoderStopFile()
    {
        Logger::setEnabled(true);
        QFile transcoderStop(transcoderStopFilePath());
        QVERIFY(transcoderStop.open(QIODevice::WriteOnly));
        transcoderStop.close();
        LogCapture log;
        m_controller->stopProgram();
        QVERIFY(!QFile::exists(transcoderStopFilePath()));
        // The call returned at once without starting a retry series: a retry
        // would have cancelled the jobs first and logged it.
        QCOMPARE(log.count(QStringLiteral("Unnecessary stop call. Exiting.")), 1);
        QVERIFY(!log.contains(QStringLiteral("Shutdown server task.")));
        QVERIFY(!log.contains(QStringLiteral("Shut-down already under way.")));
        QCOMPARE(m_exitCodes.size(), 1);
    }

private:
    static bool createEmptyStopFile()
    {
        QFile file(serverStopFilePath());
        return file.open(QIODevice::WriteOnly);
    }
};

QTEST_GUILESS_MAIN(TestZelMainControllerStop)
#include "tst_zelmaincontrollerstop.moc"
