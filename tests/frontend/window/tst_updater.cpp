// The update check against a small web server on loopback: the update
// document, the version comparison, the answers that are dropped, and the
// window's side (the question, "Remind later" and "Ignore").

#include "appversion.h"
#include "hostilexml.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "modalanswerer.h"
#include "zelsettings.h"
#include "zelupdater.h"

#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

namespace {

// The server keys its prepared answers by this path, query included, so it has to match what the
// updater builds, the program's own version 0.32.03 among it. When that version is raised, this
// and the literals below have to follow.
const QByteArray checkPath = "/vesquor/updates.php?version=0.32.03";

// The content goes in unescaped between the root's tags, so a caller can pass several systems, a
// foreign element, or millions of spaces just to reach a size.
QByteArray document(const QByteArray &systems)
{
    return "<?xml version=\"1.0\"?>\n<vesquor>" + systems + "</vesquor>";
}

// The name attribute is passed whole, with its leading space: " name=\"Linux\"" gives <system
// name="Linux">, and nothing gives a <system> without any name. The default address is the one
// offeredVersions looks for in the log and the signal.
QByteArray system(const QByteArray &nameAttribute, const QByteArray &version,
    const QByteArray &url = "http://127.0.0.1:9/corvane.deb")
{
    return "<system" + nameAttribute + "><version>" + version + "</version><download url=\"" + url
        + "\"/><description>Better tags</description></system>";
}

// Catches what the program hands to the desktop's browser or file handler.
class DesktopCatcher : public QObject
{
    Q_OBJECT

public:
    // A handler set with setUrlHandler applies to the whole process, so while this object lives an
    // address of these schemes ends in openUrl instead of starting a browser. It has to be built
    // before the code that might open something.
    DesktopCatcher()
    {
        // The schemes that must be refused are caught too: if a file or ftp address were opened
        // after all, it would show up in the list.
        for (const char *scheme : { "http", "https", "file", "ftp" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    }
    // Gives the schemes back to the desktop, so that the catching lasts no longer than the test
    // that declared the object.
    ~DesktopCatcher() override
    {
        for (const char *scheme : { "http", "https", "file", "ftp" })
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // In the order of opening; tests compare the whole list or its size, so an address opened
    // twice is noticed.
    QList<QUrl> opened;

public slots:
    void openUrl(const QUrl &url) { opened.append(url); }
};

} // namespace

// A test first gives the loopback server its answer for checkPath, then builds the updater with
// its spies and log capture, and runs the check last, since spies and capture see only what
// happens after they exist. Tests of the window's side call the updater's static functions and
// queue the user's answers beforehand.
class TestUpdater : public QObject
{
    Q_OBJECT

private:
    // Runs one check against the server and waits until its answer was
    // handled.
    void check(ZelUpdater &updater)
    {
        // The QVERIFY and QTRY macros leave only this helper when they fail: the failure is
        // recorded, but the calling test goes on with its next line.
        QVERIFY(updater.checkForNewVersion(false));
        // The updater has to be busy as soon as the call returns. Otherwise the wait below would
        // end at once and the caller would count signals before the answer came.
        QVERIFY(updater.isBusy());
        // The wait keeps the event loop running, which the request and the server, both in this
        // process, need to make progress.
        QTRY_VERIFY_WITH_TIMEOUT(!updater.isBusy(), 15000);
    }

    // Runs one check that must end in no answer either way: neither an
    // update nor "no update" is reported, and the progress window shown at
    // the start is closed again.
    void checkWithoutAnswer()
    {
        ZelUpdater updater;
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        QSignalSpy unavailable(&updater, &ZelUpdater::updateUnavailable);
        QSignalSpy stopped(&updater, &ZelUpdater::stopDownload);
        check(updater);
        // Neither count can be negative, so a sum of zero means that both signals stayed away.
        QCOMPARE(available.size() + unavailable.size(), 0);
        QVERIFY(!stopped.isEmpty());
    }

    // Owned by the fixture: init makes it and cleanup deletes it. Every data row thus has a server
    // with no requests counted and no answers left from the row before.
    LoopbackHttp *m_http = nullptr;

private slots:
    // QtTest calls this before each test function, and for a function with data before each row.
    void init()
    {
        // Each case starts without stored choices.
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        m_http = new LoopbackHttp;
        // Comes after the server's creation because the base address is that of the new server.
        ZelSettings::setUpdateBaseUrl(m_http->base());
    }

    // Runs after a failed test as well, so a test that returns early leaves no server and no
    // address behind.
    void cleanup()
    {
        delete m_http;
        m_http = nullptr;
        // Without a base address the updater sends nothing, so no later check can go to the server
        // just deleted.
        ZelSettings::setUpdateBaseUrl(QString());
    }

    void theRequestCarriesTheOwnVersion()
    {
        // Pins the version that the rows of this file are chosen around: 0.32.10 counts as later
        // and 0.31.99 as earlier only while the program is at 0.32.03.
        QCOMPARE(ZelAppVersion(), QStringLiteral("0.32.03"));
        // A base address ending in a slash must not lead to a double one: the address expected
        // next has a single slash before "vesquor", as without it.
        ZelSettings::setUpdateBaseUrl(m_http->base() + QStringLiteral("/"));
        QCOMPARE(ZelUpdater::checkAddress(), m_http->base() + QString::fromLatin1(checkPath));
        m_http->setHttp(checkPath, 200, "text/xml", document(system(" name=\"Linux\"", "0.32.03")));
        ZelUpdater updater;
        QSignalSpy started(&updater, &ZelUpdater::startDownload);
        check(updater);
        QCOMPARE(started.size(), 1);
        // The whole list is compared, so this also proves that one check sends a single request.
        QCOMPARE(m_http->requestLines(), QList<QByteArray> { "GET " + checkPath + " HTTP/1.1" });
    }

    void offeredVersions_data()
    {
        QTest::addColumn<QByteArray>("offered");
        QTest::addColumn<int>("expected"); // 0 no signal, 1 available, 2 unavailable

        // Compared part by part against 0.32.03: 0 and 32 are equal, then 10 is more than 3.
        QTest::newRow("a later minor part") << QByteArray("0.32.10") << 1;
        QTest::newRow("the same version") << QByteArray("0.32.03") << 2;
        QTest::newRow("an earlier version") << QByteArray("0.31.99") << 2;
        // Parts are numbers: 100 comes after 32 and 4 before it.
        QTest::newRow("a three-digit part") << QByteArray("0.100.0") << 1;
        // Compared as text, "4" would sort after "32" and this would pass for an update; as
        // numbers, 4 is less than 32.
        QTest::newRow("a one-digit part") << QByteArray("0.4.0") << 2;
        // The first part that differs decides: 1 is more than 0, and the smaller parts after it no
        // longer matter.
        QTest::newRow("a later major part") << QByteArray("1.0.0") << 1;
        // From here on the versions are malformed. Most would look later than 0.32.03 if read
        // leniently, so the rows show that anything but three plain numbers is refused rather than
        // completed or cut.
        QTest::newRow("two parts") << QByteArray("0.33") << 0;
        QTest::newRow("four parts") << QByteArray("0.33.0.1") << 0;
        QTest::newRow("an empty part") << QByteArray("0..1") << 0;
        QTest::newRow("a part that is no number") << QByteArray("0.33.beta") << 0;
        // Qt's own number conversion accepts a leading plus sign and would read 33 here, so
        // conversion alone is not enough to refuse this part.
        QTest::newRow("a signed part") << QByteArray("0.+33.0") << 0;
    }

    void offeredVersions()
    {
        QFETCH(QByteArray, offered);
        QFETCH(int, expected);
        LogCapture log;
        m_http->setHttp(
            checkPath, 200, "text/xml; charset=utf-8", document(system(" name=\"Linux\"", offered)));
        ZelUpdater updater;
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        QSignalSpy unavailable(&updater, &ZelUpdater::updateUnavailable);
        check(updater);

        // Expected for every row, the malformed ones too: the offered version and address are
        // logged whether or not the version can be compared.
        QVERIFY(log.contains(QStringLiteral("Check version: ") + QString::fromLatin1(offered)
            + QStringLiteral(" (http://127.0.0.1:9/corvane.deb)")));
        QCOMPARE(available.size(), expected == 1 ? 1 : 0);
        QCOMPARE(unavailable.size(), expected == 2 ? 1 : 0);
        // Ties the log to the result in both directions: a malformed version must leave this line,
        // and a well-formed one must not.
        QCOMPARE(log.contains(QStringLiteral("Wrong version format")), expected == 0);
        // Both signals carry the same three arguments, version, description and address, so one
        // set of checks serves both. With 0 expected, neither spy has an entry, and the condition
        // below keeps first() from an empty list.
        const QSignalSpy &spy = expected == 1 ? available : unavailable;
        if (expected != 0) {
            QCOMPARE(spy.first().at(0).toString(), QString::fromLatin1(offered));
            QCOMPARE(spy.first().at(1).toString(), QStringLiteral("Better tags"));
            QCOMPARE(spy.first().at(2).toString(), QStringLiteral("http://127.0.0.1:9/corvane.deb"));
        }
    }

    void documents_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version"); // offered by the signal; empty: none
        // Three kinds of value: empty means the log is not looked at, a full message must be the
        // only error, and the bare "XML error: " stands for a parser's error, of which documents()
        // checks the beginning and the line number.
        QTest::addColumn<QString>("logged");

        QTest::newRow("the name in capitals matches")
            << document(system(" name=\"LINUX\"", "0.32.10")) << QStringLiteral("0.32.10") << QString();
        // Windows is passed over although 0.50.00 is the highest, and linux with 0.32.10 is taken;
        // the Linux entry after it is not preferred for its later 0.40.00.
        QTest::newRow("the first of two matching counts") << document(system(" name=\"Windows\"", "0.50.00")
            + system(" name=\"linux\"", "0.32.10") + system(" name=\"Linux\"", "0.40.00"))
                                                          << QStringLiteral("0.32.10") << QString();
        QTest::newRow("a system without a name never matches") << document(
            system("", "0.32.10")) << QString() << QStringLiteral("XML error: system tag have wrong data");
        QTest::newRow("another platform only")
            << document(system(" name=\"Windows\"", "0.32.10")) << QString()
            << QStringLiteral("XML error: system tag have wrong data");
        // The system inside is one that would be accepted, so the refusal rests on the root
        // element's name alone.
        QTest::newRow("another document")
            << QByteArray("<other>" + system(" name=\"Linux\"", "0.32.10") + "</other>") << QString()
            << QStringLiteral("XML error: wrong product");
        // The root is right but holds no system element, which is reported differently from
        // systems that are there and do not match.
        QTest::newRow("no system") << document("<platform name=\"Linux\"/>") << QString()
                                   << QStringLiteral("XML error: unable to find system tags!");
        QTest::newRow("no description")
            << document("<system name=\"Linux\"><version>0.32.10</version><download url=\"x\"/></system>")
            << QString() << QStringLiteral("XML error: incomplete data");
        // The description element is present, though empty, so the download is the only thing
        // missing.
        QTest::newRow("no download") << document(
            "<system name=\"Linux\"><version>0.32.10</version><description/></system>")
                                     << QString() << QStringLiteral("XML error: incomplete data");
        // The system element is still open when the root's end tag comes, on the second line.
        QTest::newRow("broken markup") << QByteArray("<vesquor><system name=\"Linux\">\n</vesquor>")
                                       << QString() << QStringLiteral("XML error: ");
        // Read with name-space processing: a prefix nobody declared is an
        // error at once, however deep the rest goes.
        QTest::newRow("undeclared prefix, shallow")
            << QByteArray("<x:vesquor>" + system(" name=\"Linux\"", "0.32.10") + "</x:vesquor>") << QString()
            << QStringLiteral("XML error: ");
        // The nesting takes 100 000 times 3 bytes to open and 4 to close, about 700 000 in all.
        // That is below the cap of 1 048 576, so the parser has to refuse it and not the size
        // limit.
        QTest::newRow("undeclared prefix, then 100 000 deep") << QByteArray("<x:vesquor>"
            + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</x:vesquor>")
                                                              << QString() << QStringLiteral("XML error: ");
        // No tree is built from an answer deeper than any real one.
        QTest::newRow("100 000 deep") << document(system(" name=\"Linux\"", "0.32.10")
            + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000))
                                      << QString() << QStringLiteral("XML error: ");
        // The counterpart to the refused rows: a document type and a prefix that is declared are
        // no reason to drop the answer.
        QTest::newRow("declared prefix, document type")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE vesquor>\n<vesquor xmlns:x=\"urn:x\">"
                   + system(" name=\"Linux\" x:kind=\"deb\"", "0.32.10") + "</vesquor>")
            << QStringLiteral("0.32.10") << QString();
        // Attributes on one start tag: refused before Qt's parser compares
        // them.
        const QByteArray real = document(system(" name=\"Linux\"", "0.32.10"));
        // The attribute cases below are made from this document, so it must be accepted as it
        // stands for their refusals to mean anything.
        QTest::newRow("the real shape") << real << QStringLiteral("0.32.10") << QString();
        // The row's read flag says whether a document with that many attributes is still to be
        // accepted: then the version is offered, otherwise a parser's error is expected and no
        // offer.
        for (const HostileXml::Case &row : HostileXml::attributeCases())
            QTest::newRow(row.name) << HostileXml::withAttributes(real, "system", row.count)
                                    << (row.read ? QStringLiteral("0.32.10") : QString())
                                    << (row.read ? QString() : QStringLiteral("XML error: "));
    }

    void documents()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        QFETCH(QString, logged);
        LogCapture log;
        // Served as application/xml, where the other tests use text/xml: both types are taken.
        m_http->setHttp(checkPath, 200, "application/xml", body);
        ZelUpdater updater;
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        QElapsedTimer clock;
        clock.start();
        check(updater);
        // A ceiling far above a loopback answer's time.
        QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));

        // No offer may come from a document that was refused, whatever valid system it contained.
        QCOMPARE(available.size(), version.isEmpty() ? 0 : 1);
        if (!version.isEmpty())
            QCOMPARE(available.first().at(0).toString(), version);
        // Here the bare prefix is the marker from the data function: the rest of the message comes
        // from the parsing, so the test asks for one error with that beginning and a line number.
        if (logged == QStringLiteral("XML error: ")) {
            const QStringList errors = log.errors();
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().startsWith(logged) && errors.first().contains(QStringLiteral(" (line ")),
                qPrintable(errors.first()));
        } else if (!logged.isEmpty()) {
            // Compared as a whole list, so a second error after the expected one fails the row.
            QCOMPARE(log.errors(), QStringList { logged });
        }
    }

    // Nothing but the update document is taken: an installer or a web page
    // in its place is neither saved nor opened, and an answer above the cap
    // is dropped.
    void otherAnswersAreDropped_data()
    {
        // The complete answer as sent, status line and headers included, so that a row can choose
        // the type, the status, or leave out the length.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("logged");

        // 4002 bytes, far below the size cap, so this answer can be refused only for what it is
        // and not for its length.
        const QByteArray installer = "MZ" + QByteArray(4000, 'x');
        QTest::newRow("an installer") << LoopbackHttp::answer("application/octet-stream",
            installer) << QStringLiteral("Update check failed: the answer is not an update document");
        QTest::newRow("a web page") << LoopbackHttp::answer("text/html", "<html>vesquor</html>")
                                    << QStringLiteral(
                                           "Update check failed: the answer is not an update document");
        // Two MiB of spaces inside a well-formed document of the right type: twice the cap of 1
        // 048 576 bytes, so size is the only reason left to drop it.
        QTest::newRow("a large document")
            << LoopbackHttp::answer("text/xml", document(QByteArray(2 * 1024 * 1024, ' ')))
            << QStringLiteral("Update check failed: the answer is larger than 1048576 bytes");
        // Without a length the cap is met as the bytes arrive.
        QTest::newRow("a large document of unknown length")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                   + document(QByteArray(3 * 1024 * 1024, ' ')))
            << QStringLiteral("Update check failed: the answer is larger than 1048576 bytes");
        // Type and markup are fine here; the status 404 alone makes the check fail.
        QTest::newRow("not found") << LoopbackHttp::answer("text/xml", document(""), 404)
                                   << QStringLiteral("Update check failed: ");
    }

    void otherAnswersAreDropped()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, logged);
        LogCapture log;
        DesktopCatcher desktop;
        // The names in the temporary folder before the check. The same list afterwards shows that
        // the answer was not saved there.
        const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files);
        m_http->setRaw(checkPath, raw);
        checkWithoutAnswer();
        QVERIFY(desktop.opened.isEmpty());
        QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files), before);
        const QStringList errors = log.errors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(logged), qPrintable(errors.first()));
    }

    void progressIsReportedUpToTheTotal()
    {
        LogCapture log;
        m_http->setHttp(checkPath, 200, "text/xml", document(system(" name=\"Linux\"", "0.32.03")));
        ZelUpdater updater;
        // downloadProgress is overloaded, so the signal has to be picked by its argument type; the
        // plain member pointer would be ambiguous.
        QSignalSpy percents(&updater, qOverload<int>(&ZelUpdater::downloadProgress));
        QSignalSpy stopped(&updater, &ZelUpdater::stopDownload);
        check(updater);
        QVERIFY(!percents.isEmpty());
        // Only the last value is fixed. How many steps come before it depends on the pieces in
        // which the answer arrives.
        QCOMPARE(percents.last().first().toInt(), 100);
        QVERIFY(!stopped.isEmpty());
        QVERIFY(log.anyContains(QStringLiteral("(100%)")));
    }

    void anAnswerOfUnknownLengthIsRead()
    {
        // HTTP/1.0 without a Content-Length: the body ends when the server closes the connection,
        // so the updater cannot know the total in advance and must still read the document.
        m_http->setRaw(checkPath,
            "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                + document(system(" name=\"Linux\"", "0.32.10")));
        ZelUpdater updater;
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        check(updater);
        QCOMPARE(available.size(), 1);
    }

    void aRefusedConnectionOnlyLogs()
    {
        LogCapture log;
        quint16 closedPort = 0;
        {
            // Port 0 lets the system choose a free port. The probe closes at the end of its scope,
            // which leaves a port number where nothing listens and a connection is refused.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        // Replaces the address that init had set; the fixture's own server plays no part in this
        // test.
        ZelSettings::setUpdateBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        checkWithoutAnswer();
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().startsWith(QStringLiteral("Update check failed: ")));
    }

    void oneRequestAtATime()
    {
        // A held answer keeps the first check running for as long as the test wants, so the second
        // call surely falls into it.
        m_http->setHeld(
            checkPath, LoopbackHttp::answer("text/xml", document(system(" name=\"Linux\"", "0.32.10"))));
        ZelUpdater updater;
        QSignalSpy started(&updater, &ZelUpdater::startDownload);
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        QVERIFY(updater.checkForNewVersion(false));
        // Waits until the request has reached the server; only then is the first check known to be
        // under way on both sides.
        QTRY_COMPARE_WITH_TIMEOUT(m_http->heldCount(checkPath), 1, 15000);
        // A manual check while the automatic one runs is dropped.
        QVERIFY(updater.checkForNewVersion(true));
        // The dropped call returned true like the first, so its return value does not tell them
        // apart. That no second start was signalled does, and so does the single request counted
        // at the end.
        QCOMPARE(started.size(), 1);
        m_http->release(checkPath);
        QTRY_VERIFY_WITH_TIMEOUT(!updater.isBusy(), 15000);
        QCOMPARE(available.size(), 1);
        QCOMPARE(m_http->requests(checkPath), 1);
    }

    void abortingEndsTheRequest()
    {
        LogCapture log;
        m_http->setHeld(
            checkPath, LoopbackHttp::answer("text/xml", document(system(" name=\"Linux\"", "0.32.10"))));
        ZelUpdater updater;
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        QVERIFY(updater.checkForNewVersion(false));
        QTRY_COMPARE_WITH_TIMEOUT(m_http->heldCount(checkPath), 1, 15000);
        // Set up only now, with the request already under way, so that any stop it records comes
        // from the abort and not from earlier.
        QSignalSpy stopped(&updater, &ZelUpdater::stopDownload);
        updater.downloadAborted();
        QTRY_VERIFY_WITH_TIMEOUT(!updater.isBusy(), 15000);
        QVERIFY(!stopped.isEmpty());
        QVERIFY(log.contains(QStringLiteral("Download aborted")));
        // The abort counts as a failed check and leaves one error; "Download aborted" is in the
        // log too, but not as an error.
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().startsWith(QStringLiteral("Update check failed: ")));
        m_http->release(checkPath);
        QCOMPARE(available.size(), 0);
    }

    // A service that never finishes its answer ends the check all the same:
    // otherwise the progress window stays up and every later check, the
    // manual one from the Help menu too, is dropped as "one at a time".
    void anAnswerThatNeverEndsEndsTheCheck_data()
    {
        // The behaviour travels as an int, which a test column holds without registering the enum
        // as a meta type, and is cast back in the test.
        QTest::addColumn<int>("behaviour");
        QTest::newRow("no answer") << int(LoopbackHttp::StaySilent);
        // Bytes keep coming in this row, so a limit that started anew with each of them would
        // never be reached. The time allowed has to cover the answer as a whole.
        QTest::newRow("a body dribbled a byte at a time") << int(LoopbackHttp::Dribble);
    }

    void anAnswerThatNeverEndsEndsTheCheck()
    {
        QFETCH(int, behaviour);
        LogCapture log;
        m_http->setBehaviour(checkPath, LoopbackHttp::Behaviour(behaviour));
        ZelUpdater updater;
        // One second in place of the updater's own limit, set before the check starts; the wait of
        // 30 s below leaves ample room for it.
        updater.setAnswerTimeout(1000);
        QSignalSpy available(&updater, &ZelUpdater::updateAvailable);
        QSignalSpy unavailable(&updater, &ZelUpdater::updateUnavailable);
        QSignalSpy stopped(&updater, &ZelUpdater::stopDownload);
        QVERIFY(updater.checkForNewVersion(false));
        QTRY_VERIFY_WITH_TIMEOUT(!updater.isBusy(), 30000);
        QVERIFY(!stopped.isEmpty());
        QCOMPARE(available.size() + unavailable.size(), 0);
        const QStringList errors = log.errors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(
            errors.first().startsWith(QStringLiteral("Update check failed: ")), qPrintable(errors.first()));

        // The next check is sent.
        m_http->setRaw(
            checkPath, LoopbackHttp::answer("text/xml", document(system(" name=\"Linux\"", "0.32.10"))));
        // Uses the same updater, which shows that running out of time left it able to check again.
        // The spy had no entry so far, so the one counted next belongs to this check.
        check(updater);
        QCOMPARE(available.size(), 1);
    }

    // No update service set: nothing is sent and no progress window is
    // asked for; only a manual check leaves a line in the log.
    void withoutAServiceNothingIsSent()
    {
        LogCapture log;
        ZelSettings::setUpdateBaseUrl(QString());
        QCOMPARE(ZelUpdater::checkAddress(), QString());
        ZelUpdater updater;
        QSignalSpy started(&updater, &ZelUpdater::startDownload);
        // False means that no check was begun, unlike the true that a running check gives.
        QVERIFY(!updater.checkForNewVersion(false));
        // Looked at between the two calls, so that the single error counted at the end is known to
        // come from the manual check.
        QVERIFY(log.errors().isEmpty());
        QVERIFY(!updater.checkForNewVersion(true));
        QVERIFY(!updater.isBusy());
        QCOMPARE(started.size(), 0);
        QCOMPARE(log.errors().size(), 1);
        QVERIFY(log.errors().first().startsWith(QStringLiteral("Update check failed: ")));
        QVERIFY(m_http->requestLines().isEmpty());
    }

    void theQuestionAndItsAnswers_data()
    {
        QTest::addColumn<QString>("answer"); // a button, "Escape" or "Close"
        // The settings group that must hold the version afterwards. For "Update" there is none:
        // accepting stores nothing in either group.
        QTest::addColumn<QString>("delayedOrRejected");

        QTest::newRow("Remind later") << QStringLiteral("Remind later") << QStringLiteral("UpdateDelayed");
        QTest::newRow("Ignore") << QStringLiteral("Ignore") << QStringLiteral("UpdateRejected");
        QTest::newRow("Escape counts as Ignore")
            << QStringLiteral("Escape") << QStringLiteral("UpdateRejected");
        QTest::newRow("the frame's close counts as Ignore")
            << QStringLiteral("Close") << QStringLiteral("UpdateRejected");
        QTest::newRow("Update") << QStringLiteral("Update") << QString();
    }

    void theQuestionAndItsAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, delayedOrRejected);
        LogCapture log;
        DesktopCatcher desktop;
        ModalAnswerer answerer;
        // "Escape" and "Close" name no button of the box, so they are acted out with a key press
        // and a window close instead of a click.
        if (answer == QStringLiteral("Escape")) {
            answerer.handle([](QWidget *box) { QTest::keyClick(box, Qt::Key_Escape); });
        } else if (answer == QStringLiteral("Close")) {
            answerer.handle([](QWidget *box) { box->close(); });
        } else {
            answerer.clickButton(answer);
        }
        const QString url = QStringLiteral("http://127.0.0.1:9/corvane-0.33.00.deb");
        // The call returns only once the box is answered, which is why the answer had to be queued
        // before it.
        ZelUpdater::askAboutUpdate(QStringLiteral("0.33.00"), QStringLiteral("Faster scans"), url);

        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen &seen = answerer.seen().first();
        QCOMPARE(seen.title, QStringLiteral("A new version available"));
        QCOMPARE(seen.text,
            QStringLiteral("There is a new version of Corvane available for download.\nYour version: "
                           "0.32.03\nNew version: 0.33.00\nDescription: Faster scans\n\nDo you want "
                           "to update now?"));
        // The box lays its buttons out by role; the order of adding them is
        // not kept.
        QStringList buttons = seen.buttons;
        buttons.sort();
        QCOMPARE(buttons,
            (QStringList {
                QStringLiteral("Ignore"), QStringLiteral("Remind later"), QStringLiteral("Update") }));
        // One log entry over four lines.
        const QString logged = log.lines().join(QLatin1Char('\n'));
        QVERIFY(
            logged.contains(QStringLiteral("New version available:\n  Version:      0.33.00\n  Description:  "
                                           "Faster scans\n  Download URL: ")
                + url));

        // Both groups are looked at for every answer, so a choice stored in the wrong one, or in
        // both, fails as well.
        for (const QString &group : { QStringLiteral("UpdateDelayed"), QStringLiteral("UpdateRejected") }) {
            // The offered version is the key. The invalid default tells a missing entry from a
            // stored one.
            const QVariant stored = ZelSettings::value(QStringLiteral("0.33.00"), QVariant(), group);
            if (group == delayedOrRejected)
                QCOMPARE(stored.toDate(), QDate::currentDate());
            else
                QVERIFY(!stored.isValid());
        }
        QCOMPARE(
            desktop.opened, answer == QStringLiteral("Update") ? QList<QUrl> { QUrl(url) } : QList<QUrl>());
    }

    // "Update" hands the offered address to the browser only when it is a
    // web address: a local file or other kind is opened nowhere.
    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");

        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:9/a.deb") << true;
        QTest::newRow("https") << QStringLiteral("https://127.0.0.1:9/a.deb") << true;
        QTest::newRow("a local file") << QStringLiteral("file:///tmp/a.sh") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/a.deb") << false;
        QTest::newRow("a bare path") << QStringLiteral("/tmp/a.sh") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void onlyWebAddressesAreOpened()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        LogCapture log;
        DesktopCatcher desktop;
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("Update"));
        // The user's click is the same in every row; the address alone decides whether anything is
        // opened.
        ZelUpdater::askAboutUpdate(QStringLiteral("0.33.00"), QString(), url);
        QCOMPARE(desktop.opened.size(), opened ? 1 : 0);
        QVERIFY(log.contains(QStringLiteral("Updating...")));
        // The refusal is logged exactly when nothing was opened, so an address is never dropped
        // without a word.
        QCOMPARE(log.contains(QStringLiteral("Update address refused: ") + url), !opened);
    }

    // The window asks about an offered version unless an automatic check
    // finds it put off within seven days or ignored; a manual check always
    // asks.
    void whenToAsk_data()
    {
        QTest::addColumn<int>("delayedDaysAgo"); // -1: not put off
        QTest::addColumn<QString>("rejected"); // the version ignored, if any
        QTest::addColumn<bool>("automaticAsks");
        QTest::addColumn<QString>("logged");

        QTest::newRow("nothing stored") << -1 << QString() << true << QString();
        QTest::newRow("put off today") << 0 << QString() << false << QStringLiteral("Remind after ");
        QTest::newRow("put off six days ago") << 6 << QString() << false << QStringLiteral("Remind after ");
        // The limit itself: after six days the reminder still waits, and on the seventh day the
        // question may come again.
        QTest::newRow("put off seven days ago") << 7 << QString() << true << QString();
        QTest::newRow("put off eight days ago") << 8 << QString() << true << QString();
        QTest::newRow("this version ignored")
            << -1 << QStringLiteral("0.33.00") << false << QStringLiteral("This version is rejected");
        // A rejection is stored under its own version, so ignoring 0.32.99 does not silence
        // 0.33.00.
        QTest::newRow("an earlier version ignored") << -1 << QStringLiteral("0.32.99") << true << QString();
    }

    void whenToAsk()
    {
        QFETCH(int, delayedDaysAgo);
        QFETCH(QString, rejected);
        QFETCH(bool, automaticAsks);
        QFETCH(QString, logged);
        LogCapture log;
        const QString version = QStringLiteral("0.33.00");
        // Stored the way the question's "Remind later" does it: the version as key, the day as
        // value, in the group UpdateDelayed.
        if (delayedDaysAgo >= 0)
            ZelSettings::setValue(
                version, QDate::currentDate().addDays(-delayedDaysAgo), QStringLiteral("UpdateDelayed"));
        if (!rejected.isEmpty())
            ZelSettings::setValue(rejected, QDate::currentDate(), QStringLiteral("UpdateRejected"));

        QCOMPARE(ZelUpdater::mayAskAbout(version, false), automaticAsks);
        // Manual checks may ask in every row, even for a version that was ignored. This call comes
        // before the log is examined, so rows without an expected line show that neither call
        // wrote one.
        QVERIFY(ZelUpdater::mayAskAbout(version, true));
        if (logged.isEmpty()) {
            QVERIFY(!log.anyContains(QStringLiteral("Remind after ")));
            QVERIFY(!log.anyContains(QStringLiteral("This version is rejected")));
        } else {
            QVERIFY(log.anyContains(logged));
        }
        if (delayedDaysAgo >= 0 && !automaticAsks) {
            // Seven days from the day it was put off: put off six days ago gives 7 - 6 = 1, so
            // tomorrow; put off today gives the same weekday next week.
            const QDate remindAfter = QDate::currentDate().addDays(7 - delayedDaysAgo);
            QVERIFY(log.contains(QStringLiteral("Remind after ") + remindAfter.toString(Qt::TextDate)));
        }
    }

    // The version and description come from the network: the boxes show
    // them as text, never as markup.
    void offeredTextsAreShownAsText()
    {
        ModalAnswerer answerer;
        QList<Qt::TextFormat> formats;
        // One handler for each of the two boxes, used up in order: first the question, then the
        // notice that there is no update.
        for (int i = 0; i < 2; ++i) {
            answerer.handle([&](QWidget *window) {
                auto *box = qobject_cast<QMessageBox *>(window);
                // A message box left at Qt's default guesses the format from the text and would
                // render strings like those below as rich text, so the format has to be set to
                // plain explicitly.
                formats.append(box->textFormat());
                box->reject();
            });
        }
        ZelUpdater::askAboutUpdate(QStringLiteral("0.33.00"),
            QStringLiteral("<img src=\"/tmp/x.png\"><a href=\"file:///\">Run</a>"), QString());
        ZelUpdater::tellNoUpdate(QStringLiteral("<b>0.32.03</b>"));
        QCOMPARE(formats, (QList<Qt::TextFormat> { Qt::PlainText, Qt::PlainText }));
        // The tag is still there letter for letter, so the markup was not cut out of the
        // description either.
        QVERIFY(answerer.seen().first().text.contains(QStringLiteral("<img src=")));
    }

    void noNewerVersionIsToldOnce()
    {
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        ZelUpdater::tellNoUpdate(QStringLiteral("0.32.03"));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("There is no new version available"));
        // The first version shown is the one passed in, the second the program's own; they agree
        // here because the service's latest release is the running one.
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral(
                "You're using the latest version.\nLast released version: 0.32.03\nYour version: 0.32.03"));
    }
};

// The message boxes need the QApplication this macro creates. The moc output is included after it
// because classes with Q_OBJECT are defined in this source file rather than in a header.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
