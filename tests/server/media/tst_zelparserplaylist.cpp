/*
 * Serves playlists, redirections and errors from a local HTTP server to the playlist parser and
 * checks the address and error text it ends with. Every test registers its paths, attaches a spy
 * to signalFinished before calling download, and reads url() and error() only after the signal.
 * Server, parser and spy are made anew for each data row; aFailureAfterASuccess alone uses one
 * parser for two downloads.
 */
#include "loopbackhttp.h"
#include "zelparserplaylist.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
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
        // Only the first '=' separates key and value; the two in the query belong to the address.
        QTest::newRow("a query keeps its '='")
            << QByteArray("[playlist]\nFile1=http://h/s?x=1&y=2\n") << "http://h/s?x=1&y=2" << QString();
        // "Filename" also begins with "File", and it wins over File1 because it comes first.
        QTest::newRow("any File... line")
            << QByteArray("[playlist]\nFilename=http://a/first\nFile1=http://a/b\n") << "http://a/first"
            << QString();
        // The body starts with a UTF-8 byte order mark and a blank, and another blank follows the
        // marker; none of them may spoil its recognition.
        QTest::newRow("bytes around the marker")
            << QByteArray("\xef\xbb\xbf [playlist] \nFile1=http://a/b\n") << "http://a/b" << QString();
        // The marker has to be on the very first line, even an empty line before it is an error.
        QTest::newRow("blank first line")
            << QByteArray("\n[playlist]\nFile1=http://a/b\n") << QString() << "bad playlist fromat";
        // Address and error both stay empty, so an empty error does not mean that a stream was
        // found.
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
        // wait() counts only signals that arrive after it was called, so the parser must not
        // finish inside download() itself.
        QVERIFY(finished.wait(15000));
        QCOMPARE(parser.url(), url);
        QCOMPARE(parser.error(), error);
        // A second signal within 200 ms would mean that one download finished twice.
        QVERIFY(!finished.wait(200));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("redirection to itself") << QByteArray("/self.pls") << "Bad url to redirect";
        QTest::newRow("endless chain") << QByteArray("/chain0.pls") << "More than 5 redirections";
        QTest::newRow("too large") << QByteArray("/large.pls") << "Playlist larger than 65536 bytes";
        // A station's server that redirected to a file of this computer had
        // it read and its first stream address published.
        QTest::newRow("redirection to a local file")
            << QByteArray("/local.pls") << "Not a web address: file://%1";
    }

    void failures()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, error);
        LoopbackHttp http;
        http.setRedirect("/self.pls", http.base().toUtf8() + "/self.pls");
        // Ten redirections, from chain0 to chain10, so the limit of five is passed well before the
        // chain runs out.
        for (int i = 0; i < 10; ++i)
            http.setRedirect(
                "/chain" + QByteArray::number(i) + ".pls", "/chain" + QByteArray::number(i + 1) + ".pls");
        // 11 bytes of marker line and 70000 of filler make 70011, above the limit of 65536.
        http.setHttp("/large.pls", 200, "audio/x-scpls", "[playlist]\n" + QByteArray(70000, 'x'));
        QTemporaryDir dir;
        const QString localFile = dir.filePath(QStringLiteral("local.pls"));
        QFile local(localFile);
        QVERIFY(local.open(QIODevice::WriteOnly));
        // A complete playlist, so that a parser that did open the file would end with an address
        // and fail the check for an empty url().
        local.write("[playlist]\nFile1=http://local/secret\n");
        local.close();
        http.setRedirect("/local.pls", QUrl::fromLocalFile(localFile).toEncoded());
        ZelParserPlaylist parser;
        QSignalSpy finished(&parser, &ZelParserPlaylist::signalFinished);
        parser.download(http.base() + QString::fromUtf8(path));
        QVERIFY(finished.wait(15000));
        // The temporary path is known only at run time, so the row carries %1 in its place. The
        // other rows have no marker, and arg() would print a warning for them.
        QCOMPARE(parser.error(), error.contains(QLatin1String("%1")) ? error.arg(localFile) : error);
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
        // This path was never registered. The same parser must drop the address of the first
        // download.
        parser.download(http.base() + "/missing.pls");
        QVERIFY(finished.wait(15000));
        QVERIFY(parser.url().isEmpty());
        // The wording is the network library's, so only its presence is checked.
        QVERIFY(!parser.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestZelParserPlaylist)
#include "tst_zelparserplaylist.moc"
