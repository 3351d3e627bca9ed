/*
 * Plays radio stations on a loopback server with hand-written raw answers and checks what the
 * stream prober makes of them. Tests that connect go through query, which starts the prober and
 * accepts exactly one gotInfo signal; state, info, final address and the requests seen by the
 * server are examined after that. The spy has to be attached before query is called. Header
 * parsing and the naming of formats are also tested directly through static functions, without a
 * server.
 */
#include "loopbackhttp.h"
#include "zelradioinfogetter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// An ICY answer: the header lines, the blank line, then audio bytes.
QByteArray icyAnswer(const QByteArray &headers)
{
    // Each line in headers must bring its own line end, since only the one for the blank line is
    // added here. The length 4 is given because the last of these bytes is zero and would
    // otherwise end the string early.
    return "ICY 200 OK\r\n" + headers + "\r\n" + QByteArray("\xff\xfb\x90\x00", 4) + QByteArray(64, '\x01');
}

} // namespace

// The stream prober against stations served on loopback: one report per
// query, the fields its headers give, and its redirections and playlists.
class TestZelRadioInfoGetter : public QObject
{
    Q_OBJECT

private:
    // Queries the station and waits for the one report.
    static bool query(
        ZelRadioInfoGetter &getter, const QString &url, QSignalSpy &reports, int timeoutMs = 15000)
    {
        // Returns false on a time-out, on a second report within 300 ms, and also if the spy held
        // a report before the call, since size() counts from the spy's creation. A test that
        // queries twice therefore needs a new spy for the second call. A successful call takes at
        // least those 300 ms.
        ZelRadio radio;
        // Comes back as info().idRadio, which ties a report to its station.
        radio.id = 42;
        radio.Title = QStringLiteral("Station");
        radio.Url = url;
        getter.getInfo(radio);
        // Only signals emitted after this point are seen, so getInfo() has to return before the
        // prober reports.
        if (!reports.wait(timeoutMs))
            return false;
        // Exactly one: nothing follows the report.
        return !reports.wait(300) && reports.size() == 1;
    }

private slots:
    void headers_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<double>("bitrate");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("format");
        // The bitrate that comes first wins: icy-br gives 128 and the later ice-bitrate=96 is
        // ignored, while sample rate and channels are still taken from the same line.
        QTest::newRow("icy-br above ice-audio-info") << QByteArray(
            "icy-br:128\r\nice-audio-info: ice-samplerate=44100;ice-bitrate=96;ice-channels=2\r\n"
            "content-type: audio/aacp\r\n") << 128.0 << 44100
                                                     << 2 << "AAC+";
        // The same two lines in the other order, so 96 stays and 128 is ignored. The rows also
        // differ in the letter case of the content type's key, which must not matter.
        QTest::newRow("ice-audio-info above icy-br") << QByteArray(
            "ice-audio-info:ice-samplerate=44100;ice-bitrate=96;ice-channels=2\r\nicy-br:128\r\n"
            "Content-Type: audio/mpeg\r\n") << 96.0 << 44100
                                                     << 2 << "MP3";
        // The item after "; " is not recognised because of its leading blank, so channels stays 0
        // although the line says 2. No line gives a bitrate, hence 0.0.
        QTest::newRow("a blank after ';' hides the item") << QByteArray(
            "ice-audio-info:ice-samplerate=44100; ice-channels=2\r\nContent-Type: audio/ogg\r\n")
                                                          << 0.0 << 44100 << 0 << "unknown (audio/ogg)";
    }

    void headers()
    {
        QFETCH(QByteArray, headers);
        QFETCH(double, bitrate);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(QString, format);
        LoopbackHttp http;
        // The fixed lines come before those of the row. The last of them has a blank and a '=' in
        // its key and must be skipped without disturbing the lines after it.
        http.setRaw("/live",
            icyAnswer("icy-name:Smooth\r\nicy-genre:Jazz\r\nicy-description:Soft\r\n"
                      "Server: Icecast 2.4\r\nbad key=x: ignored\r\n"
                + headers));
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        QVERIFY(query(getter, http.base() + "/live", reports));
        QCOMPARE(getter.state(), int(ZelRadioInfoGetter::stFinished));
        const ZelRadioInfo info = getter.info();
        QCOMPARE(info.idRadio, qint64(42));
        QCOMPARE(info.Name, QStringLiteral("Smooth"));
        QCOMPARE(info.Genre, QStringLiteral("Jazz"));
        QCOMPARE(info.Description, QStringLiteral("Soft"));
        QCOMPARE(info.Server, QStringLiteral("Icecast 2.4"));
        QCOMPARE(info.Bitrate, bitrate);
        QCOMPARE(info.SampleRate, sampleRate);
        QCOMPARE(info.Channels, channels);
        QCOMPARE(info.MediaFormat, format);
    }

    void mediaFormats_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("format");
        // "audio/aacp" begins with "audio/aac", so this row and the next make sure that the
        // shorter type does not swallow the longer one.
        QTest::newRow("aacp") << "audio/aacp"
                              << "AAC+";
        QTest::newRow("aac") << "audio/aac"
                             << "AAC";
        QTest::newRow("mpeg") << "audio/mpeg"
                              << "MP3";
        QTest::newRow("nsv") << "video/nsv"
                             << "NSV";
        QTest::newRow("ogg application") << "application/ogg"
                                         << "OGG";
        QTest::newRow("wma") << "audio/x-ms-wma"
                             << "WMA";
        // Unlike application/ogg, this type has no name of its own; it is reported as unknown with
        // the type in brackets.
        QTest::newRow("ogg audio") << "audio/ogg"
                                   << "unknown (audio/ogg)";
    }

    void mediaFormats()
    {
        QFETCH(QString, contentType);
        QFETCH(QString, format);
        QCOMPARE(ZelRadioInfoGetter::mediaFormat(contentType), format);
    }

    // A playlist answer is followed to its first stream, with one report in
    // all, and the station's address becomes the stream's.
    void playlistsAndRedirectionsAreFollowed_data()
    {
        // %STREAM% stands for the stream's address, which is known only once the server of the
        // test exists.
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("pls") << QByteArray("HTTP/1.0 200 OK\r\ncontent-type: audio/x-scpls\r\n\r\n"
                                           "[playlist]\r\nNumberOfEntries=1\r\nFile1=%STREAM%\r\n");
        // Lines starting with '#' are not addresses; the first other line is the stream.
        QTest::newRow("m3u") << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n"
                                           "#EXTM3U\r\n#EXTINF:-1,Live\r\n%STREAM%\r\n");
        // Has no body, so the stream can be found through the header alone.
        QTest::newRow("location") << QByteArray("HTTP/1.0 302 Found\r\nLocation: %STREAM%\r\n\r\n");
    }

    void playlistsAndRedirectionsAreFollowed()
    {
        QFETCH(QByteArray, first);
        LoopbackHttp http;
        const QByteArray stream = http.base().toUtf8() + "/stream";
        // replace() changes the array in place, which is fine here because QFETCH made a copy for
        // this row.
        http.setRaw("/station", first.replace("%STREAM%", stream));
        http.setRaw("/stream", icyAnswer("icy-name:Found\r\ncontent-type: audio/mpeg\r\n"));
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        QVERIFY(query(getter, http.base() + "/station", reports));
        QCOMPARE(getter.state(), int(ZelRadioInfoGetter::stFinished));
        QCOMPARE(getter.radio().Url, QString::fromUtf8(stream));
        QCOMPARE(getter.info().Name, QStringLiteral("Found"));
        // The stream is asked once: the answer that gives the name is not requested a second time.
        QCOMPARE(http.requests("/stream"), 1);
    }

    void aLocationWithoutSchemeIsIgnored()
    {
        LoopbackHttp http;
        // With the Location ignored, this answer itself counts as the station's, and its icy-name
        // is reported although the status is 302.
        http.setRaw("/station", "HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\nicy-name:Here\r\n\r\n");
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        QVERIFY(query(getter, http.base() + "/station", reports));
        QCOMPARE(getter.info().Name, QStringLiteral("Here"));
        QCOMPARE(http.requests("/elsewhere"), 0);
    }

    void redirectionsAreBounded()
    {
        LoopbackHttp http;
        // The address is complete, with its scheme, because a Location without one would not be
        // followed.
        http.setRaw("/loop", "HTTP/1.0 302 Found\r\nLocation: " + http.base().toUtf8() + "/loop\r\n\r\n");
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        QVERIFY(query(getter, http.base() + "/loop", reports));
        QCOMPARE(getter.state(), int(ZelRadioInfoGetter::stFailed));
        // The first request plus MAX_STEPS redirections followed; a limit of 3 would give 4
        // requests. The next redirection ends the query as failed, still with a single report.
        QCOMPARE(http.requests("/loop"), ZelRadioInfoGetter::MAX_STEPS + 1);
    }

    // The request line carries the path and query as the address has them.
    void theRequestIsPercentEncoded()
    {
        LoopbackHttp http;
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        // Nothing is registered for this path, as only the request line matters. Decoded, %0D%0A
        // would be a line end, and "X: y" would become a header line of its own.
        QVERIFY(query(getter, http.base() + "/a%20b%0D%0AX:%20y?q=1%202", reports));
        QCOMPARE(http.requestLines().value(0), QByteArray("GET /a%20b%0D%0AX:%20y?q=1%202 HTTP/1.0"));
        // An address without a path asks for "/".
        QSignalSpy second(&getter, &ZelRadioInfoGetter::gotInfo);
        // Uses the second spy because the first already holds a report, which would make the count
        // in query 2.
        QVERIFY(query(getter, http.base(), second));
        QCOMPARE(http.requestLines().value(1), QByteArray("GET / HTTP/1.0"));
    }

    // A server that never ends its header text, and one that accepts and
    // says nothing, each end the query with one report within the time-out.
    void misbehavingServersEndWithOneReport_data()
    {
        // The enumeration travels as an int, which needs no registration as a meta type, and is
        // cast back in the test.
        QTest::addColumn<int>("behaviour");
        QTest::newRow("endless header text") << int(LoopbackHttp::EndlessText);
        QTest::newRow("silent") << int(LoopbackHttp::StaySilent);
    }

    void misbehavingServersEndWithOneReport()
    {
        QFETCH(int, behaviour);
        LoopbackHttp http;
        http.setBehaviour("/live", LoopbackHttp::Behaviour(behaviour));
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        QElapsedTimer timer;
        timer.start();
        // The wait has to be longer than TIMEOUT_MS, or query would give up before the prober
        // does.
        QVERIFY(query(getter, http.base() + "/live", reports, 8000));
        // The measured time includes the 300 ms that query spends looking for a second report,
        // which leaves about 1700 ms of the allowance for delays.
        QVERIFY2(timer.elapsed() < ZelRadioInfoGetter::TIMEOUT_MS + 2000,
            qPrintable(QString::number(timer.elapsed())));
        // Running out of time after the connection was made counts as finished, not as failed,
        // even if no header was complete.
        QCOMPARE(getter.state(), int(ZelRadioInfoGetter::stFinished));
    }

    void aRefusedConnectionFails()
    {
        ZelRadioInfoGetter getter;
        QSignalSpy reports(&getter, &ZelRadioInfoGetter::gotInfo);
        // Port 1 on loopback is expected to have no listener, so the connection is refused at
        // once. No server is needed.
        QVERIFY(query(getter, QStringLiteral("http://127.0.0.1:1/live"), reports));
        QCOMPARE(getter.state(), int(ZelRadioInfoGetter::stFailed));
        // The id is filled in on failure too, so the receiver can still tell which station the
        // report is about.
        QCOMPARE(getter.info().idRadio, qint64(42));
    }

    void headerLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pairs");
        // The status line has no colon and so forms no pair.
        QTest::newRow("status line dropped") << "ICY 200 OK\r\nicy-name:A\r\n" << 1;
        // Split at the first colon only; the value keeps the two others.
        QTest::newRow("value keeps its colons") << "icy-url:http://a:8000/x\r\n" << 1;
        QTest::newRow("key with a blank") << "icy name:A\r\n" << 0;
        // Up to its first colon this playlist line reads "File1=http". Refusing '=' in a key keeps
        // such lines from passing as headers.
        QTest::newRow("key with '='") << "File1=http://a/b\r\n" << 0;
    }

    void headerLines()
    {
        QFETCH(QString, text);
        QFETCH(int, pairs);
        const ZelRadioInfoGetter::Headers headers = ZelRadioInfoGetter::parseHeaders(text);
        QCOMPARE(int(headers.size()), pairs);
        // Only this row has its value checked. first() needs a list that is not empty, which the
        // comparison above has ensured, since QCOMPARE leaves the function on a mismatch.
        if (text.startsWith(QLatin1String("icy-url")))
            QCOMPARE(headers.first().second, QStringLiteral("http://a:8000/x"));
    }
};

QTEST_GUILESS_MAIN(TestZelRadioInfoGetter)
#include "tst_zelradioinfogetter.moc"
