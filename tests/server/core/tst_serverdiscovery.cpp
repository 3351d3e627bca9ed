#include "serversettings.h"
#include "streamhelpers.h"
#include "zelserverdiscovery.h"

#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// The server's answer to discovery, on the real ports inside the private
// loopback network the test runner provides.
class TestServerDiscovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static QByteArray request()
    {
        return streamTexts({ZelNetworkDiscovery::magicText(), QStringLiteral("discovery")});
    }

private slots:
    void initTestCase() { ServerSettings::setStoreFile(m_dir.filePath(QStringLiteral("settings.ini"))); }
    void cleanupTestCase() { ServerSettings::setStoreFile(QString()); }

    // The name is read at every answer, so a rename is seen at once.
    void answerCarriesTheServerName()
    {
        QObject owner;
        createServerDiscovery(&owner);

        QUdpSocket asker;
        QVERIFY(asker.bind(QHostAddress::AnyIPv4, 12876));
        for (const QString &name : {QStringLiteral("Studio"), QStringLiteral("Attic")}) {
            ServerSettings::setName(name);
            asker.writeDatagram(request(), QHostAddress::LocalHost, 12875);
            QVERIFY(QTest::qWaitFor([&] { return asker.hasPendingDatagrams(); }, 5000));
            const QNetworkDatagram answer = asker.receiveDatagram();
            QCOMPARE(readTexts(answer.data()),
                     QStringList({ZelNetworkDiscovery::magicText(), QStringLiteral("discovery_reply"),
                                  QStringLiteral("backend"), QStringLiteral("0.32.03"), QStringLiteral("Linux"),
                                  name}));
        }
    }
};

QTEST_MAIN(TestServerDiscovery)
#include "tst_serverdiscovery.moc"
