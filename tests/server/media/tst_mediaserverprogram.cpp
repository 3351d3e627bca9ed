#include "serverprogram.h"
#include "upnpcontrol.h"

#include <QRegularExpression>
#include <QtTest>

// The media server of the real program: announced at start, the same
// identity in the next run, and a stop that ends its threads in order.
class TestMediaServerProgram : public QObject
{
    Q_OBJECT

private:
    static UpnpTest::XmlTexts description()
    {
        UpnpTest::XmlTexts texts;
        const bool answered = QTest::qWaitFor(
            [&] {
                texts = UpnpTest::deviceDescription(56565);
                return texts.status == 200;
            },
            10000);
        // A description that never came answers with status 0.
        return answered ? texts : UpnpTest::XmlTexts();
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
    }

    void identityAcrossRuns()
    {
        ServerProgram server;
        QVERIFY(server.start());
        QVERIFY(server.waitUntilUp());
        const UpnpTest::XmlTexts first = description();
        QCOMPARE(first.status, 200);
        QCOMPARE(first.value("friendlyName"), QStringLiteral("Corvane"));
        const QString udn = first.value("UDN");
        QVERIFY2(QRegularExpression(QStringLiteral("^uuid:Corvane_[0-9a-f]{32}$")).match(udn).hasMatch(),
            qPrintable(udn));
        QVERIFY(server.stop(15000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QVERIFY(server.log().contains(QStringLiteral("Vuduruze UPnP server is stopped")));

        // The same home folder: the stored identity is read again.
        QVERIFY(server.start());
        const UpnpTest::XmlTexts second = description();
        QCOMPARE(second.status, 200);
        QCOMPARE(second.value("UDN"), udn);
        QVERIFY(server.stop(15000));
    }
};

QTEST_GUILESS_MAIN(TestMediaServerProgram)
#include "tst_mediaserverprogram.moc"
