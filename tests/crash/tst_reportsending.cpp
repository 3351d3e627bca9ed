/*
 * Runs the crash reporter's mailing pass against a local SMTP server and checks three results: the
 * mails that arrive, what stays in the send folder and what the log says. init() gives each test a
 * new log, store, mail folder and set of account settings, and cleanup() takes them down. A
 * typical test starts the server, makes its certificate trusted, hands over a report and runs a
 * pass on the reporter's thread; received() then reads back the files the server wrote to the
 * inbox. Reporter and server meet through the stored settings and a fixed port, so two copies of
 * this program cannot run at once on one machine.
 */
#include "appversion.h"
#include "archiverbinding.h"
#include "crashglobals.h"
#include "csmtp.h"
#include "logcapture.h"
#include "scratchfiles.h"
#include "scratchstore.h"
#include "smtptestserver.h"
#include "zelcrashreporter.h"
#include "zelmailmessage.h"
#include "zelsecretbox.h"
#include "zelsendmail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr quint16 smtpPort = 8026;
// Doubles as the login name, the sender address and the recipient of the report pieces; the
// summary goes to summaryRecipients instead.
const QString account = QStringLiteral("reports@corvane.test");
const QString password = QStringLiteral("s3cret-9c");
// Two addresses, so that a test can have the first one refused while the second stays acceptable.
const QStringList summaryRecipients { QStringLiteral("first@maker.test"),
    QStringLiteral("second@maker.test") };

// One mail as the server stored it, split into the parts the tests compare.
struct Mail
{
    QStringList recipients;
    QString subject;
    QStringList attachments; // file names
    // The whole .eml file, headers included, with CRLF line ends; the tests search it with
    // patterns that contain "\r\n".
    QByteArray text;
};

// Opens the same organization and application names as setAccount(), so both work on one store.
// When used as a temporary, the change is written out as the object is destroyed at the end of the
// statement.
QSettings storeSettings()
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
}

// Replaces the whole account setup. The secret is stored here as plain text, which is the state a
// user leaves after typing it in by hand; a pass is expected to seal it.
void setAccount(
    const QString &server, const QString &address, const QString &secret, const QStringList &summary)
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    // Removing the group first drops keys that an earlier test or pass stored and that are not set
    // again below.
    settings.remove(QStringLiteral("Reports"));
    settings.beginGroup(QStringLiteral("Reports"));
    settings.setValue(QStringLiteral("SmtpServer"), server);
    settings.setValue(QStringLiteral("SmtpPort"), smtpPort);
    settings.setValue(QStringLiteral("Account"), address);
    settings.setValue(QStringLiteral("Password"), secret);
    settings.setValue(QStringLiteral("SummaryRecipients"), summary);
}

} // namespace

// Problem reports mailed to a real SMTP server on loopback through STARTTLS.
class TestReportSending : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so every server started here makes its certificate in the
    // same folder, while the mail folders change with each test.
    QTemporaryDir m_certificates;
    SmtpTestServer m_certificateMaker;
    // Holds the inbox and the refuse file. The server works in this folder, so it has to outlive
    // m_server.
    std::unique_ptr<QTemporaryDir> m_mails;
    std::unique_ptr<SmtpTestServer> m_server;
    std::unique_ptr<ScratchStore> m_store;
    std::unique_ptr<LogCapture> m_log;

    // Joined without a separator, so this lies inside the store only as long as dir() ends with a
    // slash.
    QString sendFolder() const { return m_store->dir() + "CrashesToSend"; }
    // The server learns this path at its start, but the file need not exist then. A test writes an
    // address into it to have that recipient refused, and removes it to have mail accepted again,
    // without a restart.
    QString refuseFile() const { return m_mails->filePath("refuse"); }

    // Makes the certificate before starting the server and returns false if either step fails.
    // Callers that expect mail must afterwards install trustingConfiguration(), or the reporter
    // has no reason to accept the certificate.
    bool startServer(quint16 port = smtpPort)
    {
        m_server = std::make_unique<SmtpTestServer>();
        return m_server->makeCertificate(m_certificates.path())
            && m_server->start(QFINDTESTDATA("smtpserver.py"), port, m_mails->filePath("inbox"),
                { account, password, refuseFile() });
    }

    // Reads the inbox anew at each call, in file name order. Mails accumulate during a test, so a
    // second pass sees those of the first as well.
    QList<Mail> received() const
    {
        QList<Mail> mails;
        const QDir inbox(m_mails->filePath("inbox"));
        for (const QString &name : inbox.entryList({ "*.eml" }, QDir::Files, QDir::Name)) {
            Mail mail;
            mail.text = readFileBytes(inbox.filePath(name));
            // The recipients lie beside the mail under the same base name: for "1.eml", chopped(4)
            // leaves "1" and the file read is "1.rcpt". It has one address a line, and skipping
            // empty parts drops the piece after the last line end.
            mail.recipients = QString::fromUtf8(readFileBytes(inbox.filePath(name.chopped(4) + ".rcpt")))
                                  .split('\n', Qt::SkipEmptyParts);
            // The leading line break ties the match to the start of a line. A mail without a
            // subject gives an empty string, because captured() of a failed match is empty.
            static const QRegularExpression subject("\r\nSubject: ([^\r]*)\r\n");
            mail.subject = subject.match(QString::fromUtf8(mail.text)).captured(1);
            static const QRegularExpression attachment("filename=\"([^\"]+)\"");
            for (auto it = attachment.globalMatch(QString::fromUtf8(mail.text)); it.hasNext();)
                mail.attachments.append(it.next().captured(1));
            mails.append(mail);
        }
        return mails;
    }

    // The mails in a fixed order: those without attachment first, then by
    // attachment name (the pass mails in the folder's listing order).
    QList<Mail> receivedSorted() const
    {
        QList<Mail> mails = received();
        // value(0) yields an empty string for a mail without attachment, which sorts before any
        // name. Pieces follow by their zero-padded numbers, part001 before part002, and the stable
        // sort leaves equal mails in inbox order.
        std::stable_sort(mails.begin(), mails.end(),
            [](const Mail &a, const Mail &b) { return a.attachments.value(0) < b.attachments.value(0); });
        return mails;
    }

    // Hidden files and subfolders count too, so comparing with an empty list proves that nothing
    // at all was left behind. Entries come sorted by name, which several tests rely on.
    QStringList sendFolderEntries() const
    {
        return QDir(sendFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Runs one pass to its end, with two minutes as the limit. A failing QVERIFY leaves only this
    // helper: the test is marked as failed, but the caller carries on with its next line.
    static void runPass(ZelCrashReporter &reporter)
    {
        reporter.start(QThread::LowestPriority);
        QVERIFY(reporter.wait(120000));
    }

    // A dump that does not compress: a report of three pieces.
    static QString makeLargeDump(const QString &folder)
    {
        // The size is a multiple of four, so the 1,750,000 random words below fill the
        // uninitialized buffer completely. The fixed seed gives the same dump on each run. Tests
        // count on exactly three pieces, so the size has to follow if the piece size changes.
        QByteArray bytes(7 * 1000 * 1000, Qt::Uninitialized);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        const QString path = folder + "/2012-03-05 14-07-09 (frontend).dmp";
        // An empty path tells the caller that the dump could not be written.
        return writeFileBytes(path, bytes) ? path : QString();
    }

private slots:
    // A skip or failure here keeps all the test functions from running, so none of them has to
    // check for the Python server itself.
    void initTestCase()
    {
        QVERIFY(m_certificates.isValid());
        if (!SmtpTestServer::isAvailable())
            QSKIP("python3-aiosmtpd is not installed");
        QVERIFY(archiverBinding().bindLibrary(QStringLiteral(ZEL_ARCHIVER_PATH)));
        // A refused step answers at once; nothing waits for the full time-outs.
        CSmtp::setTimeoutDivisor(10);
    }

    void init()
    {
        // The log capture is created first and released last, so it covers the setup and teardown
        // of everything else.
        m_log = std::make_unique<LogCapture>();
        m_store = std::make_unique<ScratchStore>();
        m_mails = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(m_mails->filePath("inbox")));
        // Written again for each test, because a pass replaces the plain password with a sealed
        // one and some tests change single settings.
        setAccount(QStringLiteral("localhost"), account, password, summaryRecipients);
        ZelSecretBox::forgetKeys();
    }

    void cleanup()
    {
        // The server goes before the folder it writes its mails to.
        m_server.reset();
        m_store.reset();
        m_mails.reset();
        m_log.reset();
        // Two tests take the library away, and a failed check leaves a test function early.
        // Binding it here restores it for the next test in either case.
        archiverBinding().bindLibrary(QStringLiteral(ZEL_ARCHIVER_PATH));
    }

    void reportOfThreePiecesIsMailedAndCleared()
    {
        QVERIFY(startServer());
        // The default configuration is process-wide, which is how it reaches connections opened on
        // the reporter's thread. It comes from the server object, so startServer() has to run
        // first.
        QSslConfiguration::setDefaultConfiguration(m_server->trustingConfiguration());
        QTemporaryDir dumps;
        const QString dump = makeLargeDump(dumps.path());
        QVERIFY(!dump.isEmpty());

        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.setReport({ dump }, QStringLiteral("It crashed while scanning."));
        runPass(reporter);

        const QList<Mail> mails = receivedSorted();
        // One summary and three pieces. The summary has no attachment, so sorting puts it at index
        // 0 and piece i at index i.
        QCOMPARE(mails.size(), 4);
        QCOMPARE(mails[0].recipients, summaryRecipients);
        QVERIFY(mails[0].attachments.isEmpty());
        QVERIFY(mails[0].text.contains("\r\nIt crashed while scanning.\r\n"));
        for (int i = 1; i <= 3; ++i) {
            QCOMPARE(mails[i].recipients, QStringList { account });
            QCOMPARE(mails[i].attachments.size(), 1);
            // The number is padded to three digits: i = 2 gives ".zip.part002".
            QVERIFY(mails[i].attachments.first().endsWith(
                QStringLiteral(".zip.part%1").arg(i, 3, 10, QLatin1Char('0'))));
            QCOMPARE(mails[i].subject, "Crash dump (by " + ZelAppFullVersion() + ")");
            QVERIFY(mails[i].text.contains("\r\nIt crashed while scanning.\r\n"));
            QVERIFY(mails[i].text.contains("\r\nVersion: " + ZelAppFullVersion().toUtf8() + "\r\n"));
        }
        QVERIFY(mails[0].text.contains("From: Corvane problem reporter <" + account.toUtf8() + ">\r\n"));
        QCOMPARE(sendFolderEntries(), QStringList());
        // Once everything is mailed, the original dump is gone as well, not just the copy in the
        // send folder.
        QVERIFY(!QFileInfo::exists(dump));

        // The password put in by hand is sealed now, and was never logged.
        const QString stored = storeSettings().value("Reports/Password").toString();
        QVERIFY(ZelSecretBox::isSealed(stored));
        QVERIFY(!readFileBytes(Logger::fileName()).contains(password.toUtf8()));
        QVERIFY(m_log->contains("[reporter] Crash reporting is done"));
    }

    // "%1" stays in the expected subject until the test fills in the version. The second row shows
    // that the marker counts only as a line of its own, not as part of a longer sentence.
    void subjectFollowsTheMarkerLine_data()
    {
        QTest::addColumn<QStringList>("body");
        QTest::addColumn<QString>("subject");
        QTest::newRow("bug report") << QStringList { "A bug report", "Covers are gone." }
                                    << "Bug report (by %1)";
        QTest::newRow("marker inside a line")
            << QStringList { "This is A bug report, sort of." } << "Crash dump (by %1)";
    }

    void subjectFollowsTheMarkerLine()
    {
        QFETCH(QStringList, body);
        QFETCH(QString, subject);
        QVERIFY(startServer());
        QSslConfiguration::setDefaultConfiguration(m_server->trustingConfiguration());
        // No method is called on this object, but constructing it matters: the static
        // sendReportMail() depends on the abilities a reporter was given, as
        // serverReporterMailsNothing() shows for the refusing case.
        const ZelCrashReporter reporter(QStringLiteral("frontend"), ZelCrashReporter::Mailing);
        // This file is not created. The mail must still go out and count as sent, without the
        // attachment and with an error in the log.
        const QString missing = m_mails->filePath("gone.zip.part001");
        QVERIFY(ZelCrashReporter::sendReportMail({ account }, body, { missing }));
        const QList<Mail> mails = received();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails[0].subject, subject.arg(ZelAppFullVersion()));
        QVERIFY(mails[0].attachments.isEmpty());
        QVERIFY(m_log->errors().contains("Tried to send a non-existent file: " + missing));
    }

    // A stored port that is no port number: the mail goes to the usual
    // port, and the log says why.
    void portSettingThatIsNoPortGivesTheUsualOne_data()
    {
        // The column is a QVariant because the settings may hold text as well as numbers. The
        // numeric rows catch a plain cast: as a quint16, -1 would turn into 65535 and 70000 into
        // 4464, both of which look like valid ports.
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("empty") << QVariant(QString());
        QTest::newRow("text") << QVariant(QStringLiteral("smtp"));
        QTest::newRow("zero") << QVariant(0);
        QTest::newRow("negative") << QVariant(-1);
        QTest::newRow("beyond 65535") << QVariant(70000);
    }

    void portSettingThatIsNoPortGivesTheUsualOne()
    {
        QFETCH(QVariant, stored);
        // The server listens here and not on smtpPort, so a mail that arrives proves which port
        // was chosen.
        const quint16 usualPort = 2525;
        storeSettings().setValue(QStringLiteral("Reports/SmtpPort"), stored);
        QVERIFY(startServer(usualPort));
        QSslConfiguration::setDefaultConfiguration(m_server->trustingConfiguration());
        const ZelCrashReporter reporter(QStringLiteral("frontend"), ZelCrashReporter::Mailing);
        QVERIFY(ZelCrashReporter::sendReportMail({ account }, { "It crashed." }, {}));
        QCOMPARE(received().size(), 1);
        QVERIFY(
            m_log->anyContains("SMTP port \"" + stored.toString() + "\" is no port number; 2525 is used"));
    }

    // The summary and the first piece depend on each other: if the summary is refused, part001
    // stays in the folder with its description, while parts 002 and 003 are mailed regardless.
    void refusedSummaryKeepsTheFirstPieceForTheNextPass()
    {
        QVERIFY(startServer());
        QSslConfiguration::setDefaultConfiguration(m_server->trustingConfiguration());
        // One refused address is enough to fail the whole summary; the count below shows that the
        // second recipient gets none either.
        QVERIFY(writeFileBytes(refuseFile(), summaryRecipients.first().toUtf8()));
        QTemporaryDir dumps;
        const QString dump = makeLargeDump(dumps.path());
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.setReport({ dump }, QStringLiteral("It crashed."));
        runPass(reporter);

        QList<Mail> mails = receivedSorted();
        QCOMPARE(mails.size(), 2);
        QVERIFY(mails[0].attachments.first().endsWith(".zip.part002"));
        QVERIFY(mails[1].attachments.first().endsWith(".zip.part003"));
        const QStringList left = sendFolderEntries();
        QCOMPARE(left.size(), 2);
        // Cuts ".desc.txt" off to get the report's base name. The description is the first entry
        // because ".desc.txt" sorts before ".zip.part001"; the size check above guards first()
        // against an empty list.
        const QString report = left.first().chopped(int(strlen(".desc.txt")));
        QCOMPARE(left, QStringList({ report + ".desc.txt", report + ".zip.part001" }));
        QVERIFY(m_log->errors().contains(
            "Unable to send crash reporter's summary for " + sendFolder() + "/" + report + ".zip.part001"));

        // The next pass (with a report of its own) sends the summary and the
        // first piece.
        QVERIFY(QFile::remove(refuseFile()));
        reporter.setReport({}, QStringLiteral("Second."));
        runPass(reporter);
        // Skips the two mails of the first pass, which are still in the inbox. This needs later
        // mails to have file names that sort after earlier ones.
        mails = received().mid(2);
        QStringList attachments;
        for (const Mail &mail : mails)
            attachments += mail.attachments;
        QVERIFY(attachments.contains(report + ".zip.part001"));
        QCOMPARE(mails.size(), 4); // two summaries, two pieces
        QCOMPARE(sendFolderEntries(), QStringList());
    }

    void leftoversAreClearedAndEmptySettingsConnectNowhere()
    {
        // The account is not set up: nothing may connect, not even to a
        // server that listens.
        setAccount(QStringLiteral("localhost"), QString(), password, summaryRecipients);
        QTcpServer listener;
        // Takes the port the settings name, so an attempt to connect would succeed and be noticed
        // here.
        QVERIFY(listener.listen(QHostAddress::LocalHost, smtpPort));
        // The leftovers cover different cases: a whole archive, an oddly named piece, an unrelated
        // file, a description without its report and a folder without a description. None of them
        // may survive the pass.
        QVERIFY(writeFileBytes(sendFolder() + "/old.zip", "zip"));
        QVERIFY(writeFileBytes(sendFolder() + "/old.zip.part 1", "blank"));
        QVERIFY(writeFileBytes(sendFolder() + "/failures.txt", "stray"));
        QVERIFY(writeFileBytes(sendFolder() + "/gone.desc.txt", "orphan"));
        QVERIFY(writeFileBytes(sendFolder() + "/unpacked/notes.txt", "no description: not a report"));

        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        // setReport() was not called, yet the pass forms a report of its own, which accounts for
        // the two entries expected at the end.
        runPass(reporter);

        QVERIFY(!listener.hasPendingConnections());
        // This thread ran no event loop while it waited for the pass, so the listener may not have
        // picked up a connection yet. Waiting briefly makes it look at the system's queue, which
        // the check above does not do.
        QVERIFY(!listener.waitForNewConnection(100));
        const QStringList errors = m_log->errors();
        QVERIFY(errors.contains("Enter e-mail settings to send reports!"));
        const QStringList texts = m_log->texts();
        QVERIFY(texts.contains("[reporter] del dir " + sendFolder() + "/unpacked"));
        QVERIFY(texts.contains("[mail] skipping file " + sendFolder() + "/failures.txt"));
        QVERIFY(texts.contains("[reporter] del file " + sendFolder() + "/failures.txt"));
        QVERIFY(texts.contains("Removing old desc " + sendFolder() + "/gone.desc.txt"));
        QVERIFY(!m_log->anyContains("old.zip.part 1"));
        // Only the new report's piece, unsent, and its description remain.
        const QStringList left = sendFolderEntries();
        QCOMPARE(left.size(), 2);
        QVERIFY(left[0].endsWith(".desc.txt"));
        QVERIFY(left[1].endsWith(".zip.part001"));
    }

    void emptySendFolderSendsNothing()
    {
        // Without the library the pass forms a folder that stays unpacked:
        // no file waits.
        QVERIFY(startServer());
        // The bind is expected to fail and leaves the reporter without an archiver; cleanup()
        // binds the library again.
        QVERIFY(!archiverBinding().bindLibrary(QString()));
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        runPass(reporter);
        QVERIFY(m_log->contains("Found 0 unsent crash reporter's files in " + sendFolder()));
        QVERIFY(!m_log->anyContains("Files: "));
        QVERIFY(received().isEmpty());
    }

    // A report formed while the archiver is missing stays as a plain folder with the dump inside.
    // The next pass with the library packs that folder and mails it together with its own report.
    void unpackedReportIsPackedAndSentByTheNextPass()
    {
        QVERIFY(startServer());
        QSslConfiguration::setDefaultConfiguration(m_server->trustingConfiguration());
        QTemporaryDir dumps;
        const QString dump = dumps.filePath("small.dmp");
        QVERIFY(writeFileBytes(dump, "crash"));
        QVERIFY(!archiverBinding().bindLibrary(QString()));
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.setReport({ dump }, QStringLiteral("First."));
        runPass(reporter);
        const QStringList kept = sendFolderEntries();
        QCOMPARE(kept.size(), 1);
        QVERIFY(QFileInfo::exists(sendFolder() + "/" + kept.first() + "/small.dmp"));
        QVERIFY(received().isEmpty());

        QVERIFY(archiverBinding().bindLibrary(QStringLiteral(ZEL_ARCHIVER_PATH)));
        reporter.setReport({}, QStringLiteral("Second."));
        runPass(reporter);
        QStringList attachments;
        for (const Mail &mail : received())
            attachments += mail.attachments;
        // The archive takes the name of the folder it was made from, and a dump of five bytes fits
        // into a single piece.
        QVERIFY2(attachments.contains(kept.first() + ".zip.part001"), qPrintable(attachments.join(", ")));
        QCOMPARE(sendFolderEntries(), QStringList());
    }

    // A report handed over while a pass still mails the one before (here to
    // a server that takes the connection and never greets) does not hold
    // the caller, the window's thread, until that pass ends: it is formed
    // once the pass is over.
    void reportHandedOverDuringAPassComesAfterIt()
    {
        // The system completes connections to a listening socket by itself, so the client gets
        // through and then waits for a greeting nobody sends. That holds the first pass in its
        // mailing stage.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, smtpPort));
        ZelCrashReporter reporter(
            QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);
        reporter.setReport({}, QStringLiteral("First."));
        reporter.start(QThread::LowestPriority);
        // The log line is the sign that the pass has gone beyond forming its report. Handing over
        // the second one earlier would not test the overlap.
        QVERIFY(QTest::qWaitFor([this] { return m_log->contains("Starting to send e-mail..."); }, 60000));

        reporter.setReport({}, QStringLiteral("Second."));
        reporter.start(QThread::LowestPriority);
        // The first mail still waits for its greeting.
        QVERIFY(!m_log->anyContains("[mail] not responding error"));

        // Connections are refused from now on: the mails fail at once.
        silent.close();
        // Has to last until the second report is formed too, not just until the first pass ends.
        QVERIFY(reporter.wait(120000));
        QStringList descriptions;
        for (const QString &entry : sendFolderEntries()) {
            // The first line of a description is the text given to setReport(). The listing is
            // sorted by name, so the expected order also requires the later report to have the
            // later name.
            if (entry.endsWith(".desc.txt"))
                descriptions
                    << QString::fromUtf8(readFileBytes(sendFolder() + "/" + entry)).section('\n', 0, 0);
        }
        QCOMPARE(descriptions, QStringList({ "First.", "Second." }));
    }

    void serverReporterMailsNothing()
    {
        QVERIFY(startServer());
        QSslConfiguration::setDefaultConfiguration(m_server->trustingConfiguration());
        ZelCrashReporter reporter(QStringLiteral("backend"), ZelCrashReporter::NoAbilities);
        runPass(reporter);
        QVERIFY(!m_log->contains("[reporter] Started send reports thread"));
        QVERIFY(!ZelCrashReporter::sendReportMail({ account }, { "x" }, {}));
        // Exactly one message: it comes from the direct call above, and the pass itself ends
        // without trying to mail.
        QCOMPARE(m_log->errors().count("Sending mail is disabled in backend"), 1);
        QVERIFY(received().isEmpty());
    }

    void sendMailNeedsServerAndLogin()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, smtpPort));
        ZelSendMail mail;
        mail.setServer(QStringLiteral("localhost"), smtpPort);
        mail.setSender(QStringLiteral("Name"), QStringLiteral("sender@test"));
        ZelMailMessage message;
        message.subject = QStringLiteral("s");
        // Without a login, send() must give up before it opens a connection; the listener below
        // confirms that.
        QVERIFY(!mail.send(message, { account }));
        QCOMPARE(m_log->errors(),
            QStringList({ "Connect and login first before sending e-mails in ZelSendMail" }));
        QVERIFY(!listener.waitForNewConnection(100));

        mail.login(account, password);
        // Logging in replaces the sender address set earlier with the account but keeps the
        // display name.
        QCOMPARE(mail.senderAddress(), account);
        QCOMPARE(mail.senderName(), QStringLiteral("Name"));
    }
};

// Provides a QCoreApplication without any window system, which is enough for the sockets and for
// the event loop qWaitFor() runs.
QTEST_GUILESS_MAIN(TestReportSending)
#include "tst_reportsending.moc"
