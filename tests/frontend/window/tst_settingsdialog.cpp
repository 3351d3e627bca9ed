// The settings dialog and its General, Connection and UPnP pages, offscreen,
// against the real server on the seeded store over the real link. Requests
// made while the link is down wait in the frontend's queue, where the tests
// read them; requests that reached the server are read from its log, and
// what it stored is asked back over the link.

#include "cachefeed.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "serverprogram.h"
#include "streamhelpers.h"
#include "upnpsettingsfixture.h"
#include "zelrenamedialog.h"
#include "zelsettings.h"
#include "zelsettingsdialog.h"
#include "zelsettingsgeneral.h"
#include "zelsettingsserver.h"
#include "zelsettingsupnp.h"
#include "zelstream.h"
#include "zeltasktype.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The order matters. The first test compares the General page's request with this list byte for
// byte, and replies carry values by position, so { false, true, true, 4u, false } reads as
// embedding off, server logs on, cover downloads on, gapless 4 and same album artist off.
const QStringList generalKeys { "EmbedTags", "ShowServersDebugLogs", "AutoDownloadCovers", "ToggleGapless",
    "MakeAlbumArtistSameArtis" };

// Searches the whole subtree by object name. Most callers use the result straight away, so on a
// missing widget the warning is what tells which name was wrong.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// A click on a check box's or radio button's indicator.
void clickBox(QAbstractButton *box)
{
    // Clicks near the left edge at half height, not in the centre. A box stretched by its layout
    // can be much wider than its indicator and text, and Qt ignores a click outside those.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

void saveShot(QWidget *widget, const QString &name)
{
    // Pictures are written only when this variable names a directory. They are for people to look
    // at; no test result depends on them.
    const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
    if (!shots.isEmpty())
        widget->grab().save(shots + QLatin1Char('/') + name);
}

// Decodes a reply that consists of one list of variants. The stream version has to be the one the
// payload was written with, or the variants would be read wrongly.
QList<QVariant> readVariants(const QByteArray &payload)
{
    QDataStream stream(payload);
    stream.setVersion(ZEL_STREAM_VERSION);
    QList<QVariant> values;
    zelReadList(stream, values, zelReadVariant);
    return values;
}

// Answers the message boxes that open over the (modal) settings dialog: each
// box gets a click on the next button text once it shows, and is recorded.
class BoxAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
    };

    // The answers are button texts in the order the boxes are expected. The object must exist
    // before the click that opens a box, because that click does not return until the box's own
    // event loop has ended.
    explicit BoxAnswerer(const QStringList &answers)
        : m_answers(answers)
    {
        // The boxes are created inside the code under test, so no pointer to them exists
        // beforehand. A filter on the application sees the Show event of each of them.
        qApp->installEventFilter(this);
    }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    // Title and text of the boxes in the order they appeared, for checking after the click has
    // returned.
    QList<Seen> seen;
    // Counts the boxes that had no button with the expected text, including those that came after
    // the answers ran out. A test expects 0 here.
    int unanswered = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            // Answered from the loop the box's exec() runs.
            QPointer<QMessageBox> shown(box);
            // The Show event arrives before exec() starts its loop, so a click made here would
            // come too early. The zero timer fires once that loop runs. With this object as
            // context the call is dropped if the answerer is gone, and the QPointer covers a box
            // that was destroyed meanwhile.
            QTimer::singleShot(0, this, [this, shown] {
                if (!shown)
                    return;
                seen.append({ shown->windowTitle(), shown->text() });
                QAbstractButton *button = nullptr;
                // Each box uses up one answer, whether or not a button matches it. With the
                // answers "Yes" and "OK", the first box gets "Yes" and the second "OK"; a third
                // would look for an empty text.
                const QString answer = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
                for (QAbstractButton *candidate : shown->buttons()) {
                    if (ModalAnswerer::plainText(candidate->text()) == answer)
                        button = candidate;
                }
                if (button) {
                    button->click();
                } else {
                    // An unexpected box is still closed. Left open, it would keep exec() and with
                    // it the test waiting; this way the test goes on and fails on the count.
                    ++unanswered;
                    shown->reject();
                }
            });
        }
        // The event is only watched, not consumed, so the box and every other object receive their
        // events as usual.
        return false;
    }

private:
    QStringList m_answers;
};

// Builds an entry for the known servers with address and name; the other fields keep their
// defaults. Without a name it stands for a server that was listed but has not told its name yet.
ZelMediaServerInfo knownServer(const QString &address, const QString &name = QString())
{
    ZelMediaServerInfo server;
    server.address = address;
    server.name = name;
    return server;
}

// Finds the first row whose address cell (column 1) holds exactly this text, or gives -1. A cell
// without an item is passed over, which keeps it apart from a stored empty address: that one has
// an item with empty text and is found.
int rowOf(QTableWidget *table, const QString &address)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 1) && table->item(row, 1)->text() == address)
            return row;
    }
    return -1;
}

// A row is marked as the chosen server when all five cells, icon to version, are yellow; one cell
// of another colour is enough to say no. The row must exist and have an item in each cell, so
// waiting conditions check the row count before calling this.
bool isMarked(QTableWidget *table, int row)
{
    for (int column = 0; column < 5; ++column) {
        if (table->item(row, column)->background().color() != QColor(Qt::yellow))
            return false;
    }
    return true;
}

// The point is in viewport coordinates, so clicks using it go to table->viewport() and not to the
// table, whose header would shift them.
QPoint cellCenter(QTableWidget *table, int row, int column = 1)
{
    return table->visualRect(table->model()->index(row, column)).center();
}

} // namespace

// All tests share one server process and what it has stored, and Qt runs them in the order they
// are declared. The first test relies on the server having none of the General page's keys, so it
// must stay ahead of the tests that press OK with the link up. Each test chooses its link state
// first: down to read requests from the queue, up to have the server answer them.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    // Declared before the link, because members are destroyed in reverse order and the link thread
    // was given a pointer to this receiver.
    LinkReceiver m_receiver;
    // Null while the link is down; linkUp() and linkDown() work by creating and destroying this
    // object.
    std::unique_ptr<LinkThread> m_link;
    QTemporaryDir m_scratch;

    // Brings the link up and waits up to 60 seconds for the connection. An existing link counts as
    // up without being asked again, so tests can call this whatever the previous test left.
    bool linkUp()
    {
        if (m_link)
            return true;
        // The receiver outlives the single links. What an earlier link reported must not satisfy
        // the wait for this one.
        m_receiver.clear();
        m_link = std::make_unique<LinkThread>(&m_receiver);
        return m_receiver.waitForState(ssConnected, 60000);
    }

    // Destroys the link thread; does nothing when there is none. From then on requests stay in the
    // task manager's queue, where queued() finds them.
    void linkDown() { m_link.reset(); }

    // A dialog as the main window opens it, shown, with its pages.
    struct Opened
    {
        // The dialog's parent, itself not shown. The destructor below deletes the dialog before
        // this member goes.
        QWidget owner;
        // The dialog deletes itself some time after it is closed, and this pointer then turns
        // null. Tests wait for that with isNull(), and the delete in the destructor does nothing
        // in that case.
        QPointer<ZelSettingsDialog> dialog;
        // Plain pointers to the dialog's own pages. They are valid only as long as the dialog is;
        // after it has closed, tests look at spies, settings and the server instead.
        ZelSettingsGeneral *general = nullptr;
        ZelSettingsServer *server = nullptr;
        ZelSettingsUpnp *upnp = nullptr;

        ~Opened() { delete dialog; }
        // Needs a dialog that still exists, since the search starts from it.
        template <typename T> T *get(const char *name) { return child<T>(dialog, name); }
    };

    // Uses show() and not exec(), so control returns to the test while the dialog is open.
    // Building the pages already queues their three requests; with the link down they stay
    // unanswered and the pages keep waiting. A dialog that is not exposed gives only a warning
    // here, and the test's own checks decide.
    std::unique_ptr<Opened> open()
    {
        auto opened = std::make_unique<Opened>();
        opened->dialog = new ZelSettingsDialog(&opened->owner);
        opened->general = opened->dialog->findChild<ZelSettingsGeneral *>();
        opened->server = opened->dialog->findChild<ZelSettingsServer *>();
        opened->upnp = opened->dialog->findChild<ZelSettingsUpnp *>();
        opened->dialog->show();
        if (!QTest::qWaitForWindowExposed(opened->dialog))
            qWarning("the settings dialog was not exposed");
        return opened;
    }

    // Waits until both server pages show the server's values.
    static bool waitLoaded(Opened &opened)
    {
        // Three replies are awaited, each with its own sign: the embed box is enabled by the
        // General page's values, the UPnP page by the default settings, and the port field is
        // filled by the port reply. The port alone does not enable the UPnP page, so none of the
        // three can stand for another.
        return QTest::qWaitFor(
            [&] {
                return opened.get<QCheckBox>("cbEmbedInfo")->isEnabled() && opened.upnp->isEnabled()
                    && !opened.get<QLineEdit>("editUpnpServerPort")->text().isEmpty();
            },
            30000);
    }

    // Picks out the waiting requests of one type. This tells something only while the link is
    // down, because a running link takes requests out of the queue.
    static QList<ZelTaskPtr> queued(int type)
    {
        QList<ZelTaskPtr> tasks;
        for (const ZelTaskPtr &task : ZelTaskManager::instance()->queuedTasks()) {
            if (task->taskType == type)
                tasks.append(task);
        }
        return tasks;
    }

    // One request over the link and its reply's payload.
    template <typename Send> QByteArray ask(Send send)
    {
        // The listener lives for this one request, and its id is what routes the reply back to it.
        // The link must be up, or the wait runs its full 30 seconds.
        RecordingListener listener;
        send(listener.listenerId());
        // A timeout returns readable text instead of an empty payload, so it is not mistaken for a
        // reply without content.
        if (!listener.waitForReplies(1, 30000))
            return QByteArray("no reply");
        return listener.replies.first().payload;
    }

    // Asks the server itself, so it shows what was really stored and not what a page displays. The
    // values come back in the order of the keys. Requests queued earlier go out first, which lets
    // a test press OK and ask at once.
    QList<QVariant> serverSettings(const QStringList &keys)
    {
        return readVariants(
            ask([&](qint64 id) { ZelTaskManager::instance()->addGetServerSettingsTask(keys, id); }));
    }

    // The task types the server received after the log had that length,
    // once every request queued before this call has reached it.
    QStringList receivedSince(qsizetype mark)
    {
        // The version request goes last and its reply is awaited, so the requests queued before it
        // are in the log by the time the log is read.
        ask([](qint64 id) { ZelTaskManager::instance()->addGetServerVersionTask(id); });
        // A log line such as ">>> Got new task #12 (ttSetServerSettings)" yields
        // "ttSetServerSettings"; the number is matched but dropped, since it depends on what ran
        // before.
        static const QRegularExpression received(QStringLiteral(">>> Got new task #\\d+ \\((\\w+)\\)"));
        QStringList types;
        // The mark is the log's length at an earlier moment, so what the server received up to
        // then, such as the requests made on opening, is left out.
        auto matches = received.globalMatch(m_server.log().mid(mark));
        while (matches.hasNext())
            types.append(matches.next().captured(1));
        // Takes out the request sent above, which belongs to the measuring and not to the dialog.
        types.removeAll(QStringLiteral("ttGetServerVersion"));
        return types;
    }

    void setServerSettings(const QList<QPair<QString, QVariant>> &pairs)
    {
        // Sent with -1 where other requests carry a listener's id, and without waiting. A
        // following serverSettings() call is what confirms that the values have arrived.
        ZelTaskManager::instance()->addSetServerSettingsTask(pairs, -1);
    }

private slots:
    void initTestCase()
    {
        // Skipping here skips the whole test case, because no test can do without the server
        // fixture.
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server here");
        QVERIFY(m_scratch.isValid());
        // Nothing here may remove anything: the remover is a path that is
        // not there unless a test puts a harmless one in its place.
        ZelSettingsGeneral::setRemoverPath(m_scratch.filePath(QStringLiteral("remover")));
        ZelSettings::setMediaServerHostLocal(true);
        // No file is created at this path, so a frontend set to a local server finds no program
        // there to start beside the one the fixture runs.
        ZelCommunicationSocketController::setServerProgramPath(m_scratch.filePath(QStringLiteral("none")));
        QVERIFY(startFrontendAndServer(m_server));
    }

    void cleanupTestCase()
    {
        // The link goes before the server it is connected to.
        linkDown();
        m_server.stop(30000);
    }

    // Qt runs this after each test and each data row, failed ones too, so the restoring is done
    // here and not at the end of the tests. Values missing here, such as stopping the server on
    // exit, are set at the start by each test that checks them.
    void cleanup()
    {
        // What a test chose as the server must not reach the next test's link.
        ZelSettings::setMediaServerHostLocal(true);
        ZelSettings::setMediaServerAddress(QStringLiteral("localhost"));
        ZelSettings::setMediaServersList({});
        ZelSettings::setShowFrontendDebugLogs(true);
        Logger::setEnabled(true);
        ZelSettingsGeneral::setRemoverPath(m_scratch.filePath(QStringLiteral("remover")));
    }

    void openingAsksInOrderAndShowsTheServersValues()
    {
        linkDown();
        // The queue belongs to the whole process and may still hold requests from before. Only
        // what lies behind this count was queued by opening the dialog.
        const int before = int(ZelTaskManager::instance()->queuedTasks().size());
        auto opened = open();
        ZelSettingsDialog *dialog = opened->dialog;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Corvane settings"));
        QCOMPARE(dialog->size(), QSize(500, 455));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(dialog->isModal());
        QVERIFY(opened->general->isVisible());
        QVERIFY(!opened->server->isVisible() && !opened->upnp->isVisible());
        QCOMPARE(opened->general->size(), opened->get<QWidget>("pageContainer")->size());

        // The General page's five keys, then the UPnP page's two requests.
        const QList<ZelTaskPtr> tasks = ZelTaskManager::instance()->queuedTasks().mid(before);
        // Both the number and the order are fixed here. The listener ids show which page asked, as
        // the first two requests have the same type and differ only in listener and keys.
        QCOMPARE(tasks.size(), 3);
        QCOMPARE(tasks.at(0)->taskType, int(ttGetServerSettings));
        QCOMPARE(tasks.at(0)->listenerId, opened->general->listenerId());
        QCOMPARE(tasks.at(0)->payload(), payloadOf(generalKeys));
        QCOMPARE(tasks.at(1)->taskType, int(ttGetServerSettings));
        QCOMPARE(tasks.at(1)->listenerId, opened->upnp->listenerId());
        QCOMPARE(tasks.at(1)->payload(), payloadOf(QStringList { "Port" }));
        QCOMPARE(tasks.at(2)->taskType, int(ttGetDefaultServerSettings));
        QCOMPARE(tasks.at(2)->listenerId, opened->upnp->listenerId());

        // Waiting: the server's boxes and the UPnP page are disabled.
        for (const char *name :
            { "cbEmbedInfo", "cbToggleGapless", "cbEnableServerLogs", "cbAutoDownloadCovers" })
            QVERIFY2(!opened->get<QCheckBox>(name)->isEnabled(), name);
        // This is the one server box that is not disabled while waiting. It can be clicked before
        // the reply, which okBeforeTheRepliesSendsNoServerValues makes use of.
        QVERIFY(opened->get<QCheckBox>("cbToggleAlbumSameArtist")->isEnabled());
        QVERIFY(!opened->upnp->isEnabled());

        // The seeded server stores none of these keys: each box shows what
        // the server does without it, gapless on.
        QVERIFY(linkUp());
        // The requests queued above go out now that the link is there, and the same dialog fills
        // in; nothing is asked a second time by the test.
        QVERIFY(waitLoaded(*opened));
        QVERIFY(!opened->get<QCheckBox>("cbEmbedInfo")->isChecked());
        QVERIFY(opened->get<QCheckBox>("cbEnableServerLogs")->isChecked());
        QVERIFY(opened->get<QCheckBox>("cbAutoDownloadCovers")->isChecked());
        QVERIFY(opened->get<QCheckBox>("cbToggleGapless")->isChecked());
        QVERIFY(!opened->get<QCheckBox>("cbToggleAlbumSameArtist")->isChecked());

        QCOMPARE(opened->get<QLineEdit>("editUpnpServerPort")->text(), QStringLiteral("56565"));
        QCOMPARE(opened->get<QLineEdit>("leServerName")->text(), QStringLiteral("Corvane"));
        QVERIFY(opened->get<QRadioButton>("rbClassic")->isChecked());
        QVERIFY(!opened->get<QCheckBox>("transcodingCheckBox")->isChecked());
        auto *list = opened->get<QListWidget>("lwCategories");
        const CategoryList categories = upnpSettings().categories;
        // Makes sure the comparison below has something to compare; two empty lists would also be
        // equal.
        QVERIFY(categories.size() > 10);
        QCOMPARE(categoryKeys(list), keysOf(categories));
        for (int row = 0; row < categories.size(); ++row) {
            QCOMPARE(list->item(row)->text(), ZelSettingsUpnp::categoryDisplayName(categories.at(row).first));
            QCOMPARE(list->item(row)->checkState(), categories.at(row).second ? Qt::Checked : Qt::Unchecked);
        }
        QCOMPARE(list->item(0)->text(), QStringLiteral("Artists"));
        // The server's name joins the list of known servers.
        const QList<ZelMediaServerInfo> known = ZelSettings::mediaServersList();
        QCOMPARE(known.size(), 1);
        QCOMPARE(known.first().address, QStringLiteral("localhost"));
        QCOMPARE(known.first().name, QStringLiteral("Corvane"));

        // The page buttons show one page at a time, each filling the area.
        const struct
        {
            const char *button;
            QWidget *page;
            const char *shot;
        } pages[] = { { "buttonServer", opened->server, "settings-connection.png" },
            { "buttonUpnp", opened->upnp, "settings-upnp.png" },
            { "buttonGeneral", opened->general, "settings-general.png" } };
        for (const auto &page : pages) {
            QTest::mouseClick(opened->get<QToolButton>(page.button), Qt::LeftButton);
            QVERIFY2(page.page->isVisible(), page.button);
            QCOMPARE(page.page->geometry(), opened->get<QWidget>("pageContainer")->rect());
            // Checks all three pages on each step, so a page that stays visible beneath the new
            // one is noticed as well.
            const QList<QWidget *> all { opened->general, opened->server, opened->upnp };
            for (QWidget *other : all)
                QCOMPARE(other->isVisible(), other == page.page);
            // The table is filled by a refresh after the page is shown, so the picture waits for
            // the first row.
            if (page.page == opened->server)
                QTRY_VERIFY_WITH_TIMEOUT(opened->get<QTableWidget>("twServers")->rowCount() > 0, 30000);
            saveShot(dialog, QLatin1String(page.shot));
        }
    }

    void cancelAppliesNothing()
    {
        QVERIFY(linkUp());
        // A known starting value: the click below would turn it to true, so false at the end
        // proves that nothing was stored.
        ZelSettings::setStopLocalServerOnExit(false);
        auto opened = open();
        QVERIFY(waitLoaded(*opened));
        // Taken after the pages have loaded, so the requests made on opening lie before the mark
        // and an empty list is the right result.
        const qsizetype mark = m_server.log().size();
        QSignalSpy closing(opened->dialog, &ZelSettingsDialog::dialogAboutToClose);
        QSignalSpy embed(opened->dialog, &ZelSettingsDialog::embedChanged);

        clickBox(opened->get<QCheckBox>("cbStopOnExit"));
        clickBox(opened->get<QCheckBox>("cbEmbedInfo"));
        QTest::mouseClick(opened->get<QToolButton>("buttonUpnp"), Qt::LeftButton);
        // The typed text is added to the loaded name. Had Cancel sent it, the name read back at
        // the end would no longer be "Corvane".
        QTest::keyClicks(opened->get<QLineEdit>("leServerName"), QStringLiteral(" Den"));
        clickBox(opened->get<QRadioButton>("rbGenre"));
        QTest::mouseClick(opened->get<QPushButton>("buttonCancel"), Qt::LeftButton);

        QCOMPARE(closing.size(), 1);
        // The signal comes during the click, but the dialog is deleted later from the event loop,
        // so this has to be waited for. The spies keep their records after the dialog is gone.
        QTRY_VERIFY(opened->dialog.isNull());
        QCOMPARE(embed.size(), 0);
        QVERIFY(!ZelSettings::stopLocalServerOnExit());
        QCOMPARE(receivedSince(mark), QStringList());
        QCOMPARE(upnpSettings().name, QStringLiteral("Corvane"));
    }

    void escapeClosesWithoutSaving()
    {
        linkDown();
        ZelSettings::setStopLocalServerOnExit(false);
        auto opened = open();
        QSignalSpy closing(opened->dialog, &ZelSettingsDialog::dialogAboutToClose);
        clickBox(opened->get<QCheckBox>("cbStopOnExit"));
        QTest::keyClick(opened->dialog, Qt::Key_Escape);
        QTRY_VERIFY(opened->dialog.isNull());
        // This is where Escape differs from Cancel: Cancel announces the closing once, Escape
        // closes without the signal.
        QCOMPARE(closing.size(), 0);
        QVERIFY(!ZelSettings::stopLocalServerOnExit());
    }

    void autostartEntryFollowsTheSwitch()
    {
        linkDown();
        const QString entry = ZelSettings::autostartEntryPath();
        // Stored on, the entry gone: building the page puts it back.
        ZelSettings::setValue(QStringLiteral("Autostart"), true, QStringLiteral("General"));
        // Puts the setting and the file system at odds on purpose: the setting says on and the
        // entry is missing.
        QFile::remove(entry);
        auto opened = open();
        QVERIFY(QFile::exists(entry));
        auto *autostart = opened->get<QCheckBox>("checkBoxAutostart");
        QVERIFY(autostart->isChecked());
        clickBox(autostart);
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QVERIFY(!ZelSettings::autostart());
        QVERIFY(!QFile::exists(entry));

        // The new dialog is built and shown before the assignment destroys the previous one, so
        // its page reads what the OK above has stored. This time the setting is off, and building
        // the page must not create the entry.
        opened = open();
        QVERIFY(!opened->get<QCheckBox>("checkBoxAutostart")->isChecked());
        QVERIFY(!QFile::exists(entry));
        clickBox(opened->get<QCheckBox>("checkBoxAutostart"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QVERIFY(ZelSettings::autostart());
        QVERIFY(QFile::exists(entry));
    }

    // Each row is one reply and the boxes it should lead to. The enabled list has four entries and
    // the checked list five, because the album artist box is not disabled while waiting.
    void generalReplyShowsTheServersValues_data()
    {
        QTest::addColumn<QVariantList>("values");
        // embed, server logs, cover downloads, gapless, album artist
        QTest::addColumn<QList<bool>>("checked");
        // embed, server logs, cover downloads, gapless
        QTest::addColumn<QList<bool>>("enabled");

        const QList<bool> allEnabled { true, true, true, true };
        QTest::newRow("gapless bit 4") << QVariantList { true, false, false, 4u, true }
                                       << QList<bool> { true, false, false, true, true } << allEnabled;
        // 5 is 1 + 4. Together the rows say that 1, 4 and 5 show the box checked, while 0 and 8
        // show it cleared.
        QTest::newRow("gapless bits 1 and 4") << QVariantList { false, true, true, 5u, false }
                                              << QList<bool> { false, true, true, true, false } << allEnabled;
        QTest::newRow("gapless 1, the server's default")
            << QVariantList { false, false, false, 1u, false }
            << QList<bool> { false, false, false, true, false } << allEnabled;
        QTest::newRow("gapless off") << QVariantList { false, false, false, 0u, false }
                                     << QList<bool> { false, false, false, false, false } << allEnabled;
        QTest::newRow("gapless switched off")
            << QVariantList { false, false, false, 8u, false }
            << QList<bool> { false, false, false, false, false } << allEnabled;
        // Five invalid values still make a complete reply: all boxes become enabled and show the
        // behaviour without a stored value, which is on for server logs, cover downloads and
        // gapless.
        QTest::newRow("nothing stored")
            << QVariantList { QVariant(), QVariant(), QVariant(), QVariant(), QVariant() }
            << QList<bool> { false, true, true, true, false } << allEnabled;
        // Values are applied by position as far as they go. The fourth is missing, so the gapless
        // box stays cleared and disabled.
        QTest::newRow("three values")
            << QVariantList { true, true, false } << QList<bool> { true, true, false, false, false }
            << QList<bool> { true, true, true, false };
        // Reading ends at the value that cannot be read. The two before it count, and the cover
        // box keeps waiting just as if the list had stopped there.
        QTest::newRow("unreadable third value")
            << QVariantList { true, true, QDateTime::fromSecsSinceEpoch(0) }
            << QList<bool> { true, true, false, false, false } << QList<bool> { true, true, false, false };
        QTest::newRow("no values") << QVariantList {} << QList<bool> { false, false, false, false, false }
                                   << QList<bool> { false, false, false, false };
    }

    void generalReplyShowsTheServersValues()
    {
        QFETCH(QVariantList, values);
        QFETCH(QList<bool>, checked);
        QFETCH(QList<bool>, enabled);
        // The page's own request waits in the queue: only this reply comes.
        linkDown();
        // The page stands alone here, without a dialog. It asks for its settings on its own when
        // built.
        ZelSettingsGeneral page;
        CacheFeed::deliver(page, ttGetServerSettings, payloadOf(values));
        // In the order of the values in the reply, which is also the order of the columns in the
        // data rows.
        const char *boxes[] = { "cbEmbedInfo", "cbEnableServerLogs", "cbAutoDownloadCovers",
            "cbToggleGapless", "cbToggleAlbumSameArtist" };
        for (int index = 0; index < 5; ++index) {
            auto *box = child<QCheckBox>(&page, boxes[index]);
            QVERIFY(box);
            QCOMPARE(box->isChecked(), checked.at(index));
            // The fifth box has no entry in the enabled list.
            if (index < 4)
                QCOMPARE(box->isEnabled(), enabled.at(index));
        }
        // The embed warning follows the embed box, also when the reply set it.
        auto *warning = child<QCheckBox>(&page, "checkBoxShowEmbedTagsWarning");
        // The warning makes sense only while tags are not embedded, so its box is enabled exactly
        // when the embed box is cleared.
        QCOMPARE(warning->isEnabled(), !checked.at(0));

        // Another reply type is not read.
        CacheFeed::deliver(
            page, ttGetDefaultServerSettings, payloadOf(QVariantList { false, false, false, 0u, false }));
        // The second reply would clear the gapless box if it were read. This shows in the rows
        // where the box is checked; in the others it is cleared already.
        QCOMPARE(child<QCheckBox>(&page, "cbToggleGapless")->isChecked(), checked.at(3));
    }

    void embedBoxSwitchesTheEmbedWarning()
    {
        linkDown();
        auto opened = open();
        // With the link down the embed box would stay disabled and ignore clicks. This reply
        // enables it and starts it cleared.
        CacheFeed::deliver(
            *opened->general, ttGetServerSettings, payloadOf(QVariantList { false, true, true, 4u, false }));
        auto *embed = opened->get<QCheckBox>("cbEmbedInfo");
        auto *warning = opened->get<QCheckBox>("checkBoxShowEmbedTagsWarning");
        QVERIFY(warning->isEnabled());
        clickBox(embed);
        QVERIFY(embed->isChecked());
        QVERIFY(!warning->isEnabled());
        clickBox(embed);
        QVERIFY(!embed->isChecked());
        QVERIFY(warning->isEnabled());
    }

    void okStoresTheFrontendValuesAndSendsTheServers()
    {
        QVERIFY(linkUp());
        // Fixed starting values, so that each of the three clicks below flips its setting in a
        // known direction.
        ZelSettings::setStopLocalServerOnExit(false);
        ZelSettings::setShowQuickStart(true);
        ZelSettings::setPlaySelectedSongOnly(true);
        auto opened = open();
        QVERIFY(waitLoaded(*opened));
        QSignalSpy embed(opened->dialog, &ZelSettingsDialog::embedChanged);
        QSignalSpy gapless(opened->dialog, &ZelSettingsDialog::makeAllGapless);
        QSignalSpy reactivated(opened->dialog, &ZelSettingsDialog::serverReactivated);
        QSignalSpy changed(opened->dialog, &ZelSettingsDialog::serverChanged);
        QSignalSpy closing(opened->dialog, &ZelSettingsDialog::dialogAboutToClose);

        clickBox(opened->get<QCheckBox>("cbStopOnExit"));
        clickBox(opened->get<QCheckBox>("checkBoxQuickStart"));
        clickBox(opened->get<QCheckBox>("cbSelectedSongOnly"));
        const qsizetype mark = m_server.log().size();
        // Enter presses OK.
        QTest::keyClick(opened->dialog, Qt::Key_Return);
        QTRY_VERIFY(opened->dialog.isNull());

        QVERIFY(ZelSettings::stopLocalServerOnExit());
        QVERIFY(!ZelSettings::showQuickStart());
        QVERIFY(!ZelSettings::playSelectedSongOnly());
        // The embed box was not touched, so this signal says that the tag settings were sent, not
        // that embedding has changed. The gapless signal beside it needs a real change.
        QCOMPARE(embed.size(), 1);
        QCOMPARE(gapless.size(), 0);
        QCOMPARE(reactivated.size(), 0);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(closing.size(), 1);
        // All five pairs go, unchanged ones too; the UPnP page sends nothing.
        QCOMPARE(receivedSince(mark), QStringList { "ttSetServerSettings" });
        // The seeded server stored no gapless switch: it stays on.
        QCOMPARE(serverSettings(generalKeys), (QVariantList { false, true, true, 4u, false }));

        // Only a changed gapless box says so to the library.
        opened = open();
        QVERIFY(waitLoaded(*opened));
        // Spies are bound to one dialog, so each newly opened dialog needs its own.
        QSignalSpy gaplessOff(opened->dialog, &ZelSettingsDialog::makeAllGapless);
        clickBox(opened->get<QCheckBox>("cbToggleGapless"));
        clickBox(opened->get<QCheckBox>("cbEmbedInfo"));
        clickBox(opened->get<QCheckBox>("cbToggleAlbumSameArtist"));
        clickBox(opened->get<QCheckBox>("cbAutoDownloadCovers"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QCOMPARE(gaplessOff.size(), 1);
        QCOMPARE(gaplessOff.first().first().value<ZelAlbum::GAPLESS_FLAGS>(), ZelAlbum::gfAllGaplessOff);
        // Four boxes were flipped against the values above: embed to true, covers to false,
        // gapless from 4 to 0 and album artist to true. Server logs stay true.
        QCOMPARE(serverSettings(generalKeys), (QVariantList { true, true, false, 0u, true }));

        // Back on, from the stored 0.
        opened = open();
        QVERIFY(waitLoaded(*opened));
        QVERIFY(!opened->get<QCheckBox>("cbToggleGapless")->isChecked());
        QSignalSpy gaplessOn(opened->dialog, &ZelSettingsDialog::makeAllGapless);
        clickBox(opened->get<QCheckBox>("cbToggleGapless"));
        clickBox(opened->get<QCheckBox>("cbEmbedInfo"));
        clickBox(opened->get<QCheckBox>("cbToggleAlbumSameArtist"));
        clickBox(opened->get<QCheckBox>("cbAutoDownloadCovers"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QCOMPARE(gaplessOn.size(), 1);
        QCOMPARE(gaplessOn.first().first().value<ZelAlbum::GAPLESS_FLAGS>(), ZelAlbum::gfAllGapless);
        // The same four clicks lead back to the earlier values, so the tests that follow find
        // gapless on.
        QCOMPARE(serverSettings(generalKeys), (QVariantList { false, true, true, 4u, false }));
    }

    void okBeforeTheRepliesSendsNoServerValues()
    {
        QVERIFY(linkUp());
        // Chosen so that a wrong send would show. A page without a reply has the embed box
        // cleared, which would store false over this true, and the album artist box clicked below
        // would store true over this false.
        setServerSettings({ { "EmbedTags", true }, { "MakeAlbumArtistSameArtis", false } });
        const QVariantList before = serverSettings(generalKeys);
        const UpnpSettings upnpBefore = upnpSettings();
        linkDown();
        ZelSettings::setStopLocalServerOnExit(false);
        // Counted with the link down, so nothing leaves the queue between this count and the check
        // after OK.
        const int queuedBefore = int(ZelTaskManager::instance()->queuedTasks().size());

        auto opened = open();
        QSignalSpy embed(opened->dialog, &ZelSettingsDialog::embedChanged);
        QSignalSpy gapless(opened->dialog, &ZelSettingsDialog::makeAllGapless);
        QSignalSpy reactivated(opened->dialog, &ZelSettingsDialog::serverReactivated);
        clickBox(opened->get<QCheckBox>("cbStopOnExit"));
        clickBox(opened->get<QCheckBox>("cbToggleAlbumSameArtist"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QTRY_VERIFY(opened->dialog.isNull());

        QVERIFY(ZelSettings::stopLocalServerOnExit());
        QCOMPARE(embed.size() + gapless.size() + reactivated.size(), 0);
        // Only the pages' three questions wait for the link.
        QCOMPARE(ZelTaskManager::instance()->queuedTasks().size(), queuedBefore + 3);
        QVERIFY(queued(ttSetServerSettings).isEmpty());
        QVERIFY(queued(ttReactivateServer).isEmpty());

        QVERIFY(linkUp());
        // The link has delivered what was queued by now. Unchanged values prove that no saving
        // request was among it.
        QCOMPARE(serverSettings(generalKeys), before);
        const UpnpSettings upnpAfter = upnpSettings();
        QCOMPARE(upnpAfter.name, upnpBefore.name);
        QCOMPARE(upnpAfter.sorting, upnpBefore.sorting);
        QCOMPARE(upnpAfter.categories, upnpBefore.categories);
    }

    void clearedClientLogsStopMessagesAtOnce()
    {
        linkDown();
        // Starts before the dialog opens, to catch the lines logged while OK is being handled.
        LogCapture log;
        auto opened = open();
        clickBox(opened->get<QCheckBox>("cbEnableClientLogs"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QVERIFY(!ZelSettings::showFrontendDebugLogs());
        Logger::message(QStringLiteral("a message after"));
        Logger::debug(QStringLiteral("a debug line after"));
        Logger::warning(QStringLiteral("a warning after"));
        Logger::error(QStringLiteral("an error after"));
        const QStringList texts = log.texts();
        // OK logs this line while it saves, as the second half shows. Its absence means that the
        // switch takes effect before that point and not only after the dialog has closed.
        QVERIFY(!texts.contains(QStringLiteral("Save server tags")));
        QVERIFY(!texts.contains(QStringLiteral("a message after")));
        QVERIFY(!texts.contains(QStringLiteral("a debug line after")));
        // The switch silences messages and debug lines; warnings and errors are logged regardless.
        QVERIFY(texts.contains(QStringLiteral("a warning after")));
        QVERIFY(texts.contains(QStringLiteral("an error after")));

        // Set again, they come back.
        opened = open();
        QVERIFY(!opened->get<QCheckBox>("cbEnableClientLogs")->isChecked());
        clickBox(opened->get<QCheckBox>("cbEnableClientLogs"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        Logger::message(QStringLiteral("a message later"));
        // The same line now appears, so logging comes back on within the same OK.
        QVERIFY(log.texts().contains(QStringLiteral("Save server tags")));
        QVERIFY(log.texts().contains(QStringLiteral("a message later")));
    }

    // The columns are the button to press, whether the remover still exists at the click, whether
    // it is expected to run, and the page's own log lines in order.
    void removalAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("removerStays");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QStringList>("logged");
        QTest::newRow("no") << "No" << true << false << QStringList { "Queried to uninstall" };
        QTest::newRow("yes") << "Yes" << true << true
                             << QStringList { "Queried to uninstall", "Going to uninstall" };
        QTest::newRow("yes, remover gone")
            << "Yes" << false << false
            << QStringList { "Queried to uninstall", "Going to uninstall", "Unable to self-destroy :-\\" };
    }

    void removalAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(bool, removerStays);
        QFETCH(bool, started);
        QFETCH(QStringList, logged);
        linkDown();
        // A harmless remover that only leaves a mark.
        QTemporaryDir dir;
        const QString remover = dir.filePath(QStringLiteral("remover"));
        const QString mark = dir.filePath(QStringLiteral("started"));
        {
            // The inner block closes the file before it is run. Linux refuses to execute a file
            // that is still open for writing.
            QFile script(remover);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(mark).toUtf8());
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // Has to come before the dialog is opened, because the button is shown only when the
        // remover exists at that time.
        ZelSettingsGeneral::setRemoverPath(remover);
        auto opened = open();
        // Removed only after the page was built. The button stays visible, and the failure then
        // comes from starting the remover.
        if (!removerStays)
            QVERIFY(QFile::remove(remover));
        auto *button = opened->get<QPushButton>("btUninstall");
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Fully remove Corvane"));
        saveShot(opened->dialog, QStringLiteral("settings-general-remover.png"));

        LogCapture log;
        // One answer per expected box: the question, and in the failing case the error box that
        // follows it.
        QStringList answers { answer };
        if (!removerStays)
            answers.append(QStringLiteral("OK"));
        BoxAnswerer answerer(answers);
        QTest::mouseClick(button, Qt::LeftButton);
        // The click has returned, so the boxes have been closed and the records are complete.
        QCOMPARE(answerer.unanswered, 0);
        QCOMPARE(answerer.seen.size(), removerStays ? 1 : 2);
        QCOMPARE(answerer.seen.first().title, QStringLiteral("Self-removing"));
        QCOMPARE(answerer.seen.first().text,
            QStringLiteral("Are you sure you want to completely delete Corvane and all its settings?"));
        if (!removerStays) {
            QCOMPARE(answerer.seen.at(1).title, QStringLiteral("Error"));
            QCOMPARE(answerer.seen.at(1).text,
                QStringLiteral(
                    "Some error occured when running removing.Please, check that you entered correct "
                    "password."));
        }
        // The remover runs as a process of its own, so its mark may appear some time after the
        // click. In the other rows the mark must not be there.
        if (started)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 30000);
        else
            QVERIFY(!QFile::exists(mark));
        QStringList ours;
        // Starting a process logs lines of its own, with paths in them. They are left out so that
        // the comparison covers just the lines of the removal.
        for (const QString &text : log.texts()) {
            if (!text.startsWith(QLatin1String("Going to run")) && !text.startsWith(QLatin1String("With arg"))
                && !text.contains(QLatin1String("application"))
                && !text.startsWith(QLatin1String("Starting process"))
                && !text.startsWith(QLatin1String("Application run")))
                ours.append(text);
        }
        QCOMPARE(ours, logged);
        // The dialog stays open.
        QVERIFY(!opened->dialog.isNull());
    }

    void noRemoverNoRemovalButton()
    {
        linkDown();
        auto opened = open();
        // Neither the start of the test case nor the cleanup puts a file at the remover path, so
        // the page finds none.
        QVERIFY(opened->get<QPushButton>("btUninstall")->isHidden());
    }

    // The dialog as the main window opens it: the Connection page lists what
    // the window's discovery found, and the dialog's signals reach the window.
    void mainWindowsDialogListsTheDiscoveredServer()
    {
        QVERIFY(linkUp());
        ZelSettings::setMediaServersList(
            { knownServer(QStringLiteral("nas.invalid"), QStringLiteral("Nas")) });
        // The window itself is not shown. This matters at the end, where OK is what makes it
        // visible.
        MainWindow window(nullptr, true);
        window.doShowSettings();
        QPointer<ZelSettingsDialog> dialog = window.findChild<ZelSettingsDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QVERIFY(dialog->findChild<ZelSettingsGeneral *>()->isVisible());
        QTest::mouseClick(child<QToolButton>(dialog, "buttonServer"), Qt::LeftButton);
        auto *table = child<QTableWidget>(dialog, "twServers");
        // The list can be drawn before discovery has found the server. The icon in the first row
        // is the sign that it is online, so the wait covers both.
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 2 && !table->item(0, 0)->icon().isNull(), 30000);

        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers.append(table->horizontalHeaderItem(column)->text());
        QCOMPARE(headers, (QStringList { "", "Address", "Name", "Platform", "Version" }));
        // The local server, first, online and marked as the one in use.
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("localhost"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("Corvane"));
        QVERIFY(!table->item(0, 3)->text().isEmpty());
        QVERIFY(!table->item(0, 4)->text().isEmpty());
        QVERIFY(isMarked(table, 0));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("nas.invalid"));
        // Known from the settings but not discovered: the row is listed without an icon.
        QVERIFY(table->item(1, 0)->icon().isNull());
        QVERIFY(!isMarked(table, 1));
        saveShot(dialog, QStringLiteral("settings-connection-discovered.png"));

        auto *remove = child<QPushButton>(dialog, "buttonRemoveMediaHost");
        QVERIFY(!remove->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "buttonEditMediaHost")->isVisible());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(table, 0));
        // An online server cannot be removed from the list, so Remove stays disabled for the first
        // row, while using that server is offered. The second row is offline and can be removed.
        QVERIFY(!remove->isEnabled());
        QVERIFY(child<QPushButton>(dialog, "pbUseServer")->isEnabled());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(table, 1));
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        // Gone from the list at once, from the table at the next refresh.
        QCOMPARE(ZelSettings::mediaServersList().size(), 1);
        // Opening the dialog added the local server to the list that held just the other one, so
        // it is the entry that remains.
        QCOMPARE(ZelSettings::mediaServersList().first().address, QStringLiteral("localhost"));
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 30000);
        // The selected row has gone with its server, so there is nothing left to remove.
        QVERIFY(!remove->isEnabled());

        // OK: the window asks for the server's tag settings again and shows
        // itself.
        QTRY_VERIFY_WITH_TIMEOUT(child<QCheckBox>(dialog, "cbEmbedInfo")->isEnabled(), 30000);
        const qsizetype mark = m_server.log().size();
        QVERIFY(!window.isVisible());
        QTest::mouseClick(child<QPushButton>(dialog, "buttonOk"), Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(window.isVisible());
        // The order shows that the window asks after the dialog has sent its changes, so it gets
        // the new values.
        QCOMPARE(receivedSince(mark), (QStringList { "ttSetServerSettings", "ttGetServerSettings" }));
    }

    // The table is drawn again only when the list or an online flag changed:
    // a row the user selected stays selected between refreshes.
    void refreshKeepsTheTableUntilTheListChanges()
    {
        linkDown();
        ZelSettings::setMediaServersList(
            { knownServer(QStringLiteral("localhost")), knownServer(QStringLiteral("nas.invalid")) });
        // The source below captures this list by reference. It is declared before the dialog, so
        // it still exists when the dialog is destroyed, and a change to it is seen at the next
        // refresh.
        QList<ZelDiscoveredPeer> devices;
        auto opened = open();
        opened->server->setDeviceSource([&] { return devices; });
        QTest::mouseClick(opened->get<QToolButton>("buttonServer"), Qt::LeftButton);
        auto *table = opened->get<QTableWidget>("twServers");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 30000);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(table, 1));
        QTableWidgetItem *shown = table->item(1, 1);
        opened->server->refreshAutoList();
        // The same item object proves that the table was left alone; drawing it again would have
        // made new items.
        QCOMPARE(table->item(1, 1), shown);
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QVERIFY(opened->get<QPushButton>("buttonRemoveMediaHost")->isEnabled());

        // The server comes online: drawn again, with its icon, and Remove
        // no longer offered for it.
        devices.append({ QStringLiteral("backend"), QStringLiteral("0.32.03"), QStringLiteral("Linux"),
            QStringLiteral("Nas"), QStringLiteral("nas.invalid") });
        // Calling the refresh directly spares the test from waiting for the page's own timing.
        opened->server->refreshAutoList();
        QVERIFY(!table->item(1, 0)->icon().isNull());
        QVERIFY(table->item(0, 0)->icon().isNull());
        // The row is clicked again because the table has been drawn anew; the button then follows
        // the fresh selection.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(table, 1));
        QVERIFY(!opened->get<QPushButton>("buttonRemoveMediaHost")->isEnabled());
        // A frontend is not a server.
        devices.append({ QStringLiteral("frontend"), QStringLiteral("0.32.03"), QStringLiteral("Linux"),
            QStringLiteral("Corvane"), QStringLiteral("localhost") });
        opened->server->refreshAutoList();
        QVERIFY(table->item(0, 0)->icon().isNull());
    }

    void okStoresTheChosenServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("useButton");
        QTest::newRow("localhost") << "localhost" << true << false;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true << true;
        QTest::newRow("127.0.0.2") << "127.0.0.2" << true << false;
        QTest::newRow("nas.invalid") << "nas.invalid" << false << true;
    }

    void okStoresTheChosenServer()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QFETCH(bool, useButton);
        linkDown();
        // Differs from every address in the rows, so each choice is a real change.
        const QString current = QStringLiteral("current.invalid");
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(current);
        ZelSettings::setMediaServersList({ knownServer(QStringLiteral("localhost")),
            knownServer(QStringLiteral("127.0.0.1")), knownServer(QStringLiteral("127.0.0.2")),
            knownServer(QStringLiteral("nas.invalid")), knownServer(current) });
        ZelSettings::setStopLocalServerOnExit(false);

        auto opened = open();
        // An empty source keeps discovery out of the test: the five rows come from the settings
        // alone.
        opened->server->setDeviceSource([] { return QList<ZelDiscoveredPeer>(); });
        QSignalSpy changed(opened->dialog, &ZelSettingsDialog::serverChanged);
        QSignalSpy gapless(opened->dialog, &ZelSettingsDialog::makeAllGapless);
        QSignalSpy embed(opened->dialog, &ZelSettingsDialog::embedChanged);
        clickBox(opened->get<QCheckBox>("cbStopOnExit"));
        QTest::mouseClick(opened->get<QToolButton>("buttonServer"), Qt::LeftButton);
        auto *table = opened->get<QTableWidget>("twServers");
        // The row count is checked first, since the marking may be asked only for rows that exist.
        QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 5 && isMarked(table, rowOf(table, current)), 30000);
        QCOMPARE(rowOf(table, QStringLiteral("localhost")), 0);

        const int row = rowOf(table, address);
        if (useButton) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cellCenter(table, row));
            QTest::mouseClick(opened->get<QPushButton>("pbUseServer"), Qt::LeftButton);
        } else {
            // A double click: the first click, then the second.
            const QPoint at = cellCenter(table, row, 2);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
        // The mark moves as soon as a server is chosen, while the settings are written only by OK.
        QVERIFY(isMarked(table, row));
        QVERIFY(!isMarked(table, rowOf(table, current)));
        QVERIFY(opened->server->isServerChanged());
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);

        QCOMPARE(changed.size(), 1);
        // Reads the stored key itself, so the check sees the address as it was written and does
        // not depend on the accessor for the address in use.
        QCOMPARE(ZelSettings::value(QStringLiteral("MediaServerAddress"), QString(), QStringLiteral("Server"))
                     .toString(),
            address);
        QCOMPARE(ZelSettings::isMediaServerHostLocal(), local);
        // The other pages show the server being left: nothing of them is saved.
        QVERIFY(!ZelSettings::stopLocalServerOnExit());
        QCOMPARE(gapless.size() + embed.size(), 0);
        QVERIFY(queued(ttSetServerSettings).isEmpty());
    }

    void okBeforeTheFirstRefreshKeepsTheServer()
    {
        linkDown();
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("current.invalid"));
        // The server in use is missing from the list on purpose. If OK fell back to the first
        // entry, the change to localhost would show below.
        ZelSettings::setMediaServersList({ knownServer(QStringLiteral("localhost")) });
        ZelSettings::setStopLocalServerOnExit(false);
        auto opened = open();
        QSignalSpy changed(opened->dialog, &ZelSettingsDialog::serverChanged);
        clickBox(opened->get<QCheckBox>("cbStopOnExit"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        // The Connection page was not opened, so no server has been chosen there and OK must leave
        // the stored one alone.
        QCOMPARE(changed.size(), 0);
        QVERIFY(!ZelSettings::isMediaServerHostLocal());
        QCOMPARE(ZelSettings::mediaServerAddress(), QStringLiteral("current.invalid"));
        // The General page saves as usual.
        QVERIFY(ZelSettings::stopLocalServerOnExit());
    }

    void typedHostsAreStoredAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("returnKey");
        QTest::newRow("name") << "nas.local" << false;
        // The address is neither trimmed nor checked: "  nas.local " keeps its blanks, and the
        // next row shows that an empty address is accepted too.
        QTest::newRow("blanks around") << "  nas.local " << true;
        QTest::newRow("empty") << "" << false;
    }

    void typedHostsAreStoredAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, returnKey);
        linkDown();
        ZelSettings::setMediaServersList({ knownServer(QStringLiteral("localhost")) });
        auto opened = open();
        opened->server->setDeviceSource([] { return QList<ZelDiscoveredPeer>(); });
        QTest::mouseClick(opened->get<QToolButton>("buttonServer"), Qt::LeftButton);
        auto *table = opened->get<QTableWidget>("twServers");
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 30000);

        QTest::mouseClick(opened->get<QPushButton>("buttonAddMediaHost"), Qt::LeftButton);
        // The address is asked for with the rename dialog, used here as a child of the Connection
        // page with its own title and an empty field.
        auto *hostDialog = opened->server->findChild<ZelRenameDialog *>();
        QVERIFY(hostDialog->isVisible());
        QVERIFY(hostDialog->isModal());
        QCOMPARE(hostDialog->windowTitle(), QStringLiteral("Enter a new address"));
        auto *edit = hostDialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        QCOMPARE(edit->text(), QString());
        QTest::keyClicks(edit, typed);
        if (returnKey)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            QTest::mouseClick(
                hostDialog->findChild<QPushButton *>(QStringLiteral("acceptButton")), Qt::LeftButton);
        QTRY_VERIFY(!hostDialog->isVisible());

        QList<ZelMediaServerInfo> known = ZelSettings::mediaServersList();
        QCOMPARE(known.size(), 2);
        // The new entry goes behind the known ones and is stored as soon as the small dialog is
        // accepted, before OK or Cancel in the settings dialog.
        QCOMPARE(known.at(1).address, typed);
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 2, 30000);
        QVERIFY(rowOf(table, typed) >= 0);

        // Cancel keeps the known servers as they are now.
        QTest::mouseClick(opened->get<QPushButton>("buttonCancel"), Qt::LeftButton);
        QTRY_VERIFY(opened->dialog.isNull());
        known = ZelSettings::mediaServersList();
        QCOMPARE(known.size(), 2);
        QCOMPARE(known.at(1).address, typed);
    }

    void cancelledHostStoresNothing()
    {
        linkDown();
        ZelSettings::setMediaServersList({ knownServer(QStringLiteral("localhost")) });
        auto opened = open();
        QTest::mouseClick(opened->get<QToolButton>("buttonServer"), Qt::LeftButton);
        QTest::mouseClick(opened->get<QPushButton>("buttonAddMediaHost"), Qt::LeftButton);
        auto *hostDialog = opened->server->findChild<ZelRenameDialog *>();
        QTest::keyClicks(
            hostDialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit")), QStringLiteral("nas"));
        QTest::mouseClick(
            hostDialog->findChild<QToolButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        // Closing by Cancel is immediate and leaves the typed text unused, so the list still has
        // its one entry.
        QVERIFY(!hostDialog->isVisible());
        QCOMPARE(ZelSettings::mediaServersList().size(), 1);
    }

    void upnpReplies_data()
    {
        QTest::addColumn<QByteArray>("portReply");
        QTest::addColumn<QString>("port");
        // The port arrives as text and is shown without surrounding blanks, " 7001 " as "7001". An
        // empty text, an invalid value and an empty list all lead to 56565.
        QTest::newRow("stored port") << payloadOf(QVariantList { QStringLiteral("7000") }) << "7000";
        QTest::newRow("blanks around") << payloadOf(QVariantList { QStringLiteral(" 7001 ") }) << "7001";
        QTest::newRow("empty") << payloadOf(QVariantList { QString() }) << "56565";
        QTest::newRow("never stored") << payloadOf(QVariantList { QVariant() }) << "56565";
        QTest::newRow("no value") << payloadOf(QVariantList {}) << "56565";
    }

    // Replies the real server does not give: the page waits and sends
    // nothing until the server's settings have come.
    void upnpReplies()
    {
        QFETCH(QByteArray, portReply);
        QFETCH(QString, port);
        linkDown();
        auto opened = open();
        ZelSettingsUpnp *page = opened->upnp;
        QSignalSpy reactivated(opened->dialog, &ZelSettingsDialog::serverReactivated);
        QSignalSpy embed(opened->dialog, &ZelSettingsDialog::embedChanged);

        CacheFeed::deliver(*page, ttGetServerSettings, portReply);
        QCOMPARE(opened->get<QLineEdit>("editUpnpServerPort")->text(), port);
        // The port is only half of what the page needs. It remains disabled until a complete set
        // of default settings has come.
        QVERIFY(!page->isEnabled());

        // No sorting type: the page stays waiting, but the name is known.
        CacheFeed::deliver(*page, ttGetDefaultServerSettings,
            payloadOf(QStringLiteral("Den"), QString(), true, CategoryList { { "artist", true } }));
        QVERIFY(!page->isEnabled());
        // With an empty sorting type the categories in the same reply are not used either, though
        // one was sent.
        QCOMPARE(opened->get<QListWidget>("lwCategories")->count(), 0);
        QCOMPARE(ZelSettings::mediaServersList().size(), 1);
        // The name is stored under the address of the server in use, which is localhost here.
        QCOMPARE(ZelSettings::mediaServersList().first().address, QStringLiteral("localhost"));
        QCOMPARE(ZelSettings::mediaServersList().first().name, QStringLiteral("Den"));

        // The restart's reply says so again.
        CacheFeed::deliver(*page, ttReactivateServer, QByteArray());
        // The reply reaches the page, and the dialog passes it on as its own signal.
        QCOMPARE(reactivated.size(), 1);

        // OK on a waiting page sends nothing, though the form differs.
        QTest::mouseClick(opened->get<QToolButton>("buttonUpnp"), Qt::LeftButton);
        saveShot(opened->dialog, QStringLiteral("settings-upnp-waiting.png"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QVERIFY(queued(ttReactivateServer).isEmpty());
        QVERIFY(queued(ttSetServerSettings).isEmpty());
        // Still the one signal from the reply delivered above; OK has added none.
        QCOMPARE(reactivated.size(), 1);
        QCOMPARE(embed.size(), 0);
    }

    void upnpCategoriesAsTheServerSendsThem()
    {
        linkDown();
        ZelSettingsUpnp page;
        // Half a reply changes nothing.
        CacheFeed::deliver(
            page, ttGetDefaultServerSettings, payloadOf(QStringLiteral("Den"), QStringLiteral("Genre")));
        // The reply ends after the sorting type. The page reads it whole before it applies
        // anything, so even the name that did arrive is not shown.
        QVERIFY(!page.isEnabled());
        QCOMPARE(child<QLineEdit>(&page, "leServerName")->text(), QString());
        CacheFeed::deliver(page, ttGetDefaultServerSettings,
            payloadOf(QStringLiteral("Den"), QStringLiteral("Genre"), true,
                CategoryList { { "genre", false }, { "tape", true }, { "album", true } }));
        QVERIFY(page.isEnabled());
        auto *list = child<QListWidget>(&page, "lwCategories");
        // Rows keep the order sent by the server, and the key "tape", for which the page has no
        // name, keeps its place too. Dropping it would lose it at the next save.
        QCOMPARE(categoryKeys(list), (QStringList { "genre", "tape", "album" }));
        QCOMPARE(list->item(1)->text(), QStringLiteral("<unknown>"));
        QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
        // Sorting by genre hides this row; it stays in the list with its check state.
        QVERIFY(list->item(0)->isHidden());
        QVERIFY(!list->item(1)->isHidden());
        QVERIFY(list->item(1)->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(list->item(1)->flags() & Qt::ItemIsDragEnabled);
        // Rows can be dragged to new places but do not accept a drop on themselves. A drop onto a
        // row would replace its contents instead of moving the dragged row.
        QVERIFY(!(list->item(1)->flags() & Qt::ItemIsDropEnabled));
        QVERIFY(child<QRadioButton>(&page, "rbGenre")->isChecked());
        QVERIFY(child<QCheckBox>(&page, "transcodingCheckBox")->isChecked());
        QCOMPARE(child<QLineEdit>(&page, "leServerName")->text(), QStringLiteral("Den"));
    }

    void unchangedUpnpPageSendsNothing()
    {
        QVERIFY(linkUp());
        auto opened = open();
        QVERIFY(waitLoaded(*opened));
        QSignalSpy reactivated(opened->dialog, &ZelSettingsDialog::serverReactivated);
        const qsizetype mark = m_server.log().size();
        // Blanks around the port are not a change.
        auto *port = opened->get<QLineEdit>("editUpnpServerPort");
        QTest::mouseClick(opened->get<QToolButton>("buttonUpnp"), Qt::LeftButton);
        // Moves the cursor behind the last digit without selecting, so the blank is added to the
        // port and does not replace it.
        port->end(false);
        QTest::keyClicks(port, QStringLiteral(" "));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        QCOMPARE(reactivated.size(), 0);
        // The General page's pairs only.
        QCOMPARE(receivedSince(mark), QStringList { "ttSetServerSettings" });
    }

    void genreSortingHidesGenresAndStillSendsThem()
    {
        QVERIFY(linkUp());
        const CategoryList categories = upnpSettings().categories;
        auto opened = open();
        QVERIFY(waitLoaded(*opened));
        QTest::mouseClick(opened->get<QToolButton>("buttonUpnp"), Qt::LeftButton);
        auto *list = opened->get<QListWidget>("lwCategories");
        // The list row equals the position in the server's list, as both have the same order.
        const int genreRow = int(categoryKeys(list).indexOf(QStringLiteral("genre")));
        QVERIFY(genreRow >= 0);
        QCOMPARE(list->item(genreRow)->text(), QStringLiteral("Genres"));
        QVERIFY(!list->item(genreRow)->isHidden());
        clickBox(opened->get<QRadioButton>("rbGenre"));
        QVERIFY(list->item(genreRow)->isHidden());
        clickBox(opened->get<QRadioButton>("rbClassic"));
        QVERIFY(!list->item(genreRow)->isHidden());
        // Switched there, back and there again, to show that hiding follows the buttons both ways
        // and that the row survives it.
        clickBox(opened->get<QRadioButton>("rbGenre"));
        QVERIFY(list->item(genreRow)->isHidden());
        saveShot(opened->dialog, QStringLiteral("settings-upnp-genre.png"));

        QSignalSpy reactivated(opened->dialog, &ZelSettingsDialog::serverReactivated);
        QSignalSpy embed(opened->dialog, &ZelSettingsDialog::embedChanged);
        const qsizetype mark = m_server.log().size();
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        // Announced when the request is sent; the restart's reply has not been waited for at this
        // point.
        QCOMPARE(reactivated.size(), 1);
        // The General page's and the UPnP page's.
        QCOMPARE(embed.size(), 2);
        // The order matters to the server: both pages' settings arrive before the restart that is
        // to use them.
        QCOMPARE(receivedSince(mark),
            (QStringList { "ttSetServerSettings", "ttSetServerSettings", "ttReactivateServer" }));
        UpnpSettings stored = upnpSettings();
        QCOMPARE(stored.sorting, QStringLiteral("Genre"));
        // The hidden genre row is sent with the others, so neither the order nor any check state
        // is lost.
        QCOMPARE(stored.categories, categories);

        // And back.
        opened = open();
        QVERIFY(waitLoaded(*opened));
        QVERIFY(opened->get<QRadioButton>("rbGenre")->isChecked());
        QTest::mouseClick(opened->get<QToolButton>("buttonUpnp"), Qt::LeftButton);
        clickBox(opened->get<QRadioButton>("rbClassic"));
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);
        // Ends with the sorting that the server started with.
        QCOMPARE(upnpSettings().sorting, QStringLiteral("Classic"));
    }

    void upnpNamePortAndTranscodingReachTheServer()
    {
        QVERIFY(linkUp());
        const UpnpSettings before = upnpSettings();
        const int composerRow = int(keysOf(before.categories).indexOf(QStringLiteral("composer")));
        QVERIFY(composerRow >= 0);
        auto opened = open();
        QVERIFY(waitLoaded(*opened));
        QTest::mouseClick(opened->get<QToolButton>("buttonUpnp"), Qt::LeftButton);
        auto *name = opened->get<QLineEdit>("leServerName");
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Den "));
        auto *port = opened->get<QLineEdit>("editUpnpServerPort");
        port->selectAll();
        // Typing over the selection replaces the whole port. It is saved by a settings request of
        // its own, while name, transcoding and categories go with the restart.
        QTest::keyClicks(port, QStringLiteral("57000"));
        clickBox(opened->get<QCheckBox>("transcodingCheckBox"));
        auto *list = opened->get<QListWidget>("lwCategories");
        // Switching a category off.
        QListWidgetItem *composer = list->item(composerRow);
        const QRect rect = list->visualItemRect(composer);
        // The category starts unchecked, so the click switches it on, and the expected list below
        // has true for it.
        QCOMPARE(composer->checkState(), Qt::Unchecked);
        // The indicator sits at the left end of the row. With a row 20 pixels high the click lands
        // 10 + 2 = 12 pixels from its left edge, which hits the box and not the text.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
            QPoint(rect.left() + rect.height() / 2 + 2, rect.center().y()));
        QCOMPARE(composer->checkState(), Qt::Checked);
        QTest::mouseClick(opened->get<QPushButton>("buttonOk"), Qt::LeftButton);

        const UpnpSettings stored = upnpSettings();
        // The name goes as typed.
        QCOMPARE(stored.name, QStringLiteral("Den "));
        QVERIFY(stored.transcoding);
        // A copy of the earlier list with one flag changed, so the comparison also proves that the
        // other categories and the order were left alone.
        CategoryList expected = before.categories;
        expected[composerRow].second = true;
        QCOMPARE(stored.categories, expected);
        QCOMPARE(serverSettings({ "Port" }), QVariantList { QStringLiteral("57000") });

        // Put back what the other tests expect.
        ZelTaskManager::instance()->addReactivateServerTask(
            before.name, before.sorting, before.transcoding, before.categories, -1);
        setServerSettings({ { "Port", QStringLiteral("56565") } });
        // This request follows the two above over the same link, so it also makes sure they have
        // reached the server before the test ends.
        QCOMPARE(upnpSettings().name, QStringLiteral("Corvane"));
    }
};

// Creates the QApplication that the widgets and the message box filter need, then runs the test
// slots. The include after it is required because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
