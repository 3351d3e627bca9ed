#include "loopbackhttp.h"
#include "zelparserplaylist.h"

#include <QSignalSpy>
#include <QtTest>

// The playlist parser against playlists served on loopback.
class TestZelParserPlaylist : public QObject
{
    Q_OBJECT

private slots:
    void playlists_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        QTest::newRow("first File line")
            << QByteArray("[playlist]\r\nFile1=http://a/one\r\nFile2=http://a/two\r\n") << "http://a/one"
            << QString();
        QTest::newRow("a query keeps its '='")
            << QByteArray("[playlist]\nFile1=http://h/s?x=1&y=2\n") << "http://h/s?x=1&y=2" << QString();
        QTest::newRow("any File... line")
            << QByteArray("[playlist]\nFilename=http://a/first\nFile1=http://a/b\n") << "http://a/first"
            << QString();
        QTest::newRow("bytes around the marker")
            << QByteArray("\xef\xbb\xbf [playlist] \nFile1=http://a/b\n") << "http://a/b" << QString();
        QTest::newRow("blank first line")
            << QByteArray("\n[playlist]\nFile1=http://a/b\n") << QString() << "bad playlist fromat";
        QTest::newRow("no File line")
            << QByteArray("[playlist]\nNumberOfEntries=0\n") << QString() << QString();
    }

    void playlists()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        QFETCH(QString, error);
        LoopbackHttp http;
        http.setHttp("/list.pls", 200, "audio/x-scpls", body);
        ZelParserPlaylist parser;
        QSignalSpy finished(&parser, &ZelParserPlaylist::signalFinished);
        parser.download(http.base() + "/list.pls");
        QVERIFY(finished.wait(15000));
        QCOMPARE(parser.url(), url);
        QCOMPARE(parser.error(), error);
        QVERIFY(!finished.wait(200));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("redirection to itself") << QByteArray("/self.pls") << "Bad url to redirect";
        QTest::newRow("endless chain") << QByteArray("/chain0.pls") << "More than 5 redirections";
        QTest::newRow("too large") << QByteArray("/large.pls") << "Playlist larger than 65536 bytes";
    }

    void failures()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, error);
        LoopbackHttp http;
        http.setRedirect("/self.pls", http.base().toUtf8() + "/self.pls");
        for (int i = 0; i < 10; ++i)
            http.setRedirect(
                "/chain" + QByteArray::number(i) + ".pls", "/chain" + QByteArray::number(i + 1) + ".pls");
        http.setHttp("/large.pls", 200, "audio/x-scpls", "[playlist]\n" + QByteArray(70000, 'x'));
        ZelParserPlaylist parser;
        QSignalSpy finished(&parser, &ZelParserPlaylist::signalFinished);
        parser.download(http.base() + QString::fromUtf8(path));
        QVERIFY(finished.wait(15000));
        QCOMPARE(parser.error(), error);
        QVERIFY(parser.url().isEmpty());
        QCOMPARE(int(finished.size()), 1);
    }

    // Each download starts clean, and an HTTP failure reports the reply's
    // own error text.
    void aFailureAfterASuccess()
    {
        LoopbackHttp http;
        http.setHttp("/ok.pls", 200, "audio/x-scpls", "[playlist]\nFile1=http://a/b\n");
        ZelParserPlaylist parser;
        QSignalSpy finished(&parser, &ZelParserPlaylist::signalFinished);
        parser.download(http.base() + "/ok.pls");
        QVERIFY(finished.wait(15000));
        QCOMPARE(parser.url(), QStringLiteral("http://a/b"));
        parser.download(http.base() + "/missing.pls");
        QVERIFY(finished.wait(15000));
        QVERIFY(parser.url().isEmpty());
        QVERIFY(!parser.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestZelParserPlaylist)
#include "tst_zelparserplaylist.moc"
