// The network share browser: its model under QAbstractItemModelTester and
// its dialogs, with the server's listings fed in-process and the requests
// read back from the task manager's queue.

#include "logcapture.h"
#include "modalanswerer.h"
#include "pagesfixture.h"
#include "zeladdsharedialog.h"
#include "zelauthtoken.h"
#include "zelsharebrowsemodel.h"
#include "zeltasktype.h"
#include "zeltreeview.h"
#include "zelwaitcursor.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QtTest>

#include <memory>

using namespace PagesFixture;

namespace {

// A queued request decoded back into its parts. Both kinds of request read here, a listing and the
// final add, start with a path and an auth token, so one struct serves them.
struct ShareRequest
{
    int type = 0;
    qint64 listener = 0;
    QStringList path;
    QString login;
    QString password;
};

// Decodes what was queued after the mark without filtering by type, so take the mark right before
// the step under test. A request of another kind would be read as a path and a token too; tests
// that care compare type as well.
QList<ShareRequest> shareRequestsSince(int mark)
{
    QList<ShareRequest> result;
    for (const ZelTaskPtr &task : requestsSince(mark)) {
        ShareRequest request;
        request.type = task->taskType;
        request.listener = task->listenerId;
        Payload payload(task->payload());
        // The stream is positional: the path has to be taken out before the token, or both come
        // out wrong.
        payload.stream() >> request.path;
        const ZelAuthToken token = payload.read<ZelAuthToken>();
        request.login = token.login();
        request.password = token.password();
        result.append(request);
    }
    return result;
}

// QIcon has no equality operator, so icons are compared as rendered pixels. The 16 by 16 size must
// match the one in styleIcon, or equal icons would compare as different images.
QImage iconImage(const QVariant &decoration)
{
    return decoration.value<QIcon>().pixmap(16, 16).toImage();
}

QImage styleIcon(QStyle::StandardPixmap picture)
{
    return QApplication::style()->standardIcon(picture).pixmap(16, 16).toImage();
}

// Asks the shared wait cursor whether the share browser is among those holding it. The instance
// outlives a single dialog, so a dialog that closes without letting go would show up in later
// tests too.
bool shareBrowserWaiting()
{
    return ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::ShareBrowser);
}

// The dialog with its model under the tester, and the listings fed to it.
struct Browser
{
    // Member order matters: model and view are looked up inside dialog, so it has to be built
    // first. On destruction the order reverses, and the tester lets go of the model before the
    // dialog is torn down.
    ZelAddShareDialog dialog;
    ZelShareBrowseModel *model;
    ZelTreeView *view;
    std::unique_ptr<QAbstractItemModelTester> tester;

    // The tester does more than watch: it calls fetchMore while checking, so requests can be
    // queued without the view asking. Tests that count requests take their mark with that in mind.
    // In QtTest mode a broken model rule fails the running test.
    Browser()
        : model(dialog.findChild<ZelShareBrowseModel *>())
        , view(dialog.findChild<ZelTreeView *>(QStringLiteral("tvShares")))
    {
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    // Plays the server's answer to a listing. The token is passed separately from the path so that
    // a test can echo the credentials that were asked with, or others, as in the late answer of
    // the authentication test. Folders and files default to empty, which fits failures and empty
    // listings.
    bool reply(const QStringList &path, const ZelAuthToken &token, const QString &result,
        const QStringList &folders = {}, const QStringList &files = {})
    {
        return deliver(
            model->listenerId(), ttListNetworkShare, payloadOf(path, token, result, folders, files));
    }

    // Walks down one name at a time through rows the model already has; it fetches nothing, so
    // parents must be listed before their children can be found. The comparison is exact, and an
    // empty path gives the invalid index, which stands for the root.
    QModelIndex find(const QStringList &path) const
    {
        QModelIndex index;
        for (const QString &name : path) {
            QModelIndex next;
            // The loop stops at the first match, so with two rows of the same name the upper one
            // is returned.
            for (int row = 0; row < model->rowCount(index) && !next.isValid(); ++row) {
                if (model->index(row, 0, index).data().toString() == name)
                    next = model->index(row, 0, index);
            }
            index = next;
        }
        return index;
    }

    // Reads the names in row order, so comparing the result checks the model's sorting as well as
    // its content.
    QStringList names(const QModelIndex &parent) const
    {
        QStringList result;
        for (int row = 0; row < model->rowCount(parent); ++row)
            result.append(model->index(row, 0, parent).data().toString());
        return result;
    }

    // The root listed with one computer "host", which is listed with one
    // share "share", whose listing is asked for but not answered.
    bool openShare(const ZelAuthToken &token = ZelAuthToken())
    {
        // The steps follow the tree downwards, since a reply needs its node to exist: root, then
        // host, then share. A failed step returns false, which callers turn into a test failure
        // with QVERIFY.
        if (!reply({}, ZelAuthToken(), QStringLiteral("ok"), { "host" }))
            return false;
        // Expanding in a view that has not been laid out may just record the state, so fetchMore
        // is called outright and the host's listing does not depend on the dialog being shown.
        view->expand(find({ "host" }));
        model->fetchMore(find({ "host" }));
        if (!reply({ "host" }, ZelAuthToken(), QStringLiteral("ok"), { "share" }))
            return false;
        const QModelIndex share = find({ "host", "share" });
        if (!share.isValid())
            return false;
        // Setting the token comes last because it is addressed by path and the share has to be
        // there. The share is left waiting, so that the caller chooses the answer: entries, an
        // error or a failed login.
        model->setAuthToken({ "host", "share" }, token);
        return true;
    }
};

} // namespace

// Nearly every test builds a Browser of its own, so no tree state carries over; what they share is
// the started frontend, its task queue and the wait cursor. Hence requests are counted from a mark
// rather than from the start of the queue.
class TestShareBrowser : public QObject
{
    Q_OBJECT

private slots:
    // If this check fails, QtTest runs none of the test functions, so they may rely on a started
    // frontend.
    void initTestCase() { QVERIFY(startFrontend()); }

    // Uses the bare dialog instead of Browser: the model tester fetches on its own, and here the
    // single request has to come from the dialog.
    void openingListsTheRoot()
    {
        // Taken before the dialog is built, so a request made in its constructor counts as well as
        // one made when it is shown.
        const int mark = requestMark();
        ZelAddShareDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add network share"));
        auto *model = dialog.findChild<ZelShareBrowseModel *>();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE(shareRequestsSince(mark).size(), 1);
        const ShareRequest request = shareRequestsSince(mark).first();
        QCOMPARE(request.type, int(ttListNetworkShare));
        QCOMPARE(request.listener, model->listenerId());
        QCOMPARE(request.path, QStringList());
        QVERIFY(shareBrowserWaiting());

        QVERIFY(deliver(model->listenerId(), ttListNetworkShare,
            payloadOf(QStringList(), ZelAuthToken(), QStringLiteral("ok"), QStringList { "beta", "Alpha" },
                QStringList())));
        QVERIFY(!shareBrowserWaiting());
        QCOMPARE(model->rowCount(), 2);
        const QModelIndex first = model->index(0, 0);
        // The reply had "beta" first, so the model has sorted. Ignoring case would give the same
        // result here; the rows of listingsAreOrdered tell the two orders apart.
        QCOMPARE(first.data().toString(), QStringLiteral("Alpha"));
        QCOMPARE(iconImage(first.data(Qt::DecorationRole)), styleIcon(QStyle::SP_ComputerIcon));
        // The flags are compared whole, not bit by bit: enabled and nothing else, so a computer
        // cannot be selected.
        QCOMPARE(model->flags(first), Qt::ItemIsEnabled);
        // A click on a computer selects nothing.
        auto *view = dialog.findChild<ZelTreeView *>();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(first).center());
        QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
        // Still the one root request: neither the reply nor the click has asked for a computer's
        // listing.
        QCOMPARE(shareRequestsSince(mark).size(), 1);
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty())
            dialog.grab().save(shots + QStringLiteral("/addshare.png"));
    }

    void listingsAreOrdered_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("names");
        // By code unit B is 66, a is 97 and b is 98, so the folders become B, a, b. Z is 90 and c
        // is 99, so the files become Z, c after them. An order that ignores case would put "a"
        // before both b's and "c" before "Z".
        QTest::newRow("folders first, code-unit order") << QStringList { "b", "B",
            "a" } << QStringList { "c", "Z" } << QStringList { "B", "a", "b", "Z", "c" };
        QTest::newRow("files only") << QStringList() << QStringList { "x.flac" } << QStringList { "x.flac" };
        QTest::newRow("empty") << QStringList() << QStringList() << QStringList();
    }

    void listingsAreOrdered()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QStringList, names);
        Browser browser;
        QVERIFY(browser.openShare());
        const QModelIndex share = browser.find({ "host", "share" });
        QCOMPARE(iconImage(share.data(Qt::DecorationRole)), styleIcon(QStyle::SP_DriveNetIcon));
        QVERIFY(browser.model->flags(share) & Qt::ItemIsSelectable);
        QVERIFY(browser.reply({ "host", "share" }, ZelAuthToken(), QStringLiteral("ok"), folders, files));
        QCOMPARE(browser.names(share), names);
        // A listed share without entries shows no expander.
        QCOMPARE(browser.model->hasChildren(share), !names.isEmpty());
        for (int row = 0; row < names.size(); ++row) {
            const QModelIndex child = browser.model->index(row, 0, share);
            // Folders come first, so the row number alone tells the kind: with three folders and
            // two files, rows 0 to 2 are folders and rows 3 and 4 are files.
            const bool folder = row < folders.size();
            QCOMPARE(bool(browser.model->flags(child) & Qt::ItemIsSelectable), folder);
            // A folder that has not been listed yet claims children, so that the view offers an
            // expander; a file does not.
            QCOMPARE(browser.model->hasChildren(child), folder);
            QCOMPARE(iconImage(child.data(Qt::DecorationRole)),
                styleIcon(folder ? QStyle::SP_DirClosedIcon : QStyle::SP_FileIcon));
            QCOMPARE(browser.model->pathForIndex(child), (QStringList { "host", "share", names.at(row) }));
        }
        if (folders.isEmpty())
            return;
        // A folder listed shows the open folder; an empty one no expander.
        const QModelIndex folder = browser.model->index(0, 0, share);
        browser.model->fetchMore(folder);
        // The names are in sorted order, so the first one belongs to row 0, the folder fetched
        // above; in the first data row that is "B".
        QVERIFY(browser.reply({ "host", "share", names.first() }, ZelAuthToken(), QStringLiteral("ok")));
        QCOMPARE(iconImage(folder.data(Qt::DecorationRole)), styleIcon(QStyle::SP_DirOpenIcon));
        QVERIFY(!browser.model->hasChildren(folder));
    }

    // Replies name their node by path alone, so two entries with the same name cannot be told
    // apart by an answer. The test pins down which one gets it.
    void sameNameResolvesToTheFirst()
    {
        Browser browser;
        QVERIFY(browser.openShare());
        const int mark = requestMark();
        QVERIFY(browser.reply({ "host", "share" }, ZelAuthToken(), QStringLiteral("ok"), { "d", "d" }));
        const QModelIndex share = browser.find({ "host", "share" });
        const QModelIndex second = browser.model->index(1, 0, share);
        // The tester lists every new folder: both ask for "host/share/d".
        QTRY_COMPARE(shareRequestsSince(mark).size(), 2);
        for (const ShareRequest &request : shareRequestsSince(mark))
            QCOMPARE(request.path, (QStringList { "host", "share", "d" }));
        // A node whose listing is under way cannot be fetched again, which keeps the view from
        // repeating the request.
        QVERIFY(!browser.model->canFetchMore(second));
        // Each reply for that path fills the first "d"; the second stays
        // waiting.
        QVERIFY(browser.reply({ "host", "share", "d" }, ZelAuthToken(), QStringLiteral("ok"), { "inner" }));
        QVERIFY(browser.reply({ "host", "share", "d" }, ZelAuthToken(), QStringLiteral("ok"), { "other" }));
        // The second reply neither adds "other" beside "inner" nor moves on to the second "d".
        QCOMPARE(browser.names(browser.model->index(0, 0, share)), QStringList { "inner" });
        QCOMPARE(browser.model->rowCount(second), 0);
        // No rows and yet children: a node still waiting for its listing keeps its expander,
        // unlike one listed as empty.
        QVERIFY(browser.model->hasChildren(second));
    }

    void authFailureAsksOnceAndListsAgain_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("new credentials") << true;
        QTest::newRow("cancelled") << false;
    }

    void authFailureAsksOnceAndListsAgain()
    {
        QFETCH(bool, accept);
        // Created before the browser, so that the log is captured from the first request on. Both
        // passwords contain "Secret", so the one search at the end covers the old and the new.
        LogCapture log;
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        QVERIFY(browser.openShare(ZelAuthToken(QStringLiteral("guest"), QStringLiteral("old-Secret-1"))));
        const QModelIndex share = browser.find({ "host", "share" });
        // Expanded beforehand, so that the collapse expected after a cancelled login is a visible
        // change.
        browser.view->expand(share);

        ModalAnswerer answerer;
        QString login;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
        // The handler must be in place before the reply that brings up the login dialog. It stores
        // what it sees in locals that are compared later, because a failing QCOMPARE in here would
        // return from the lambda and not from the test.
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            auto *loginEdit = window->findChild<QLineEdit *>(QStringLiteral("leLogin"));
            auto *passwordEdit = window->findChild<QLineEdit *>(QStringLiteral("lePassword"));
            login = loginEdit->text();
            echo = passwordEdit->echoMode();
            saveShot(window, QStringLiteral("auth"));
            if (!accept) {
                answerer.clickButton(QStringLiteral("Cancel"));
                return;
            }
            // The field starts out with the previous login, which has just been read; without
            // clearing it the typed name would be mixed with "guest".
            loginEdit->clear();
            QTest::keyClicks(loginEdit, QStringLiteral("ann"));
            passwordEdit->clear();
            QTest::keyClicks(passwordEdit, QStringLiteral("new-Secret-2"));
            window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        const int mark = requestMark();
        QVERIFY(browser.reply({ "host", "share" },
            ZelAuthToken(QStringLiteral("guest"), QStringLiteral("old-Secret-1")),
            QStringLiteral("auth failed")));
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Accessing //host/share/"));
        QCOMPARE(login, QStringLiteral("guest"));
        QCOMPARE(echo, QLineEdit::Password);

        // The view lays itself out again: the node asked for is not asked twice.
        browser.view->doItemsLayout();
        QCoreApplication::processEvents();
        // Read after the forced layout and a round of events, so a second request caused by the
        // repaint would be counted.
        const QList<ShareRequest> requests = shareRequestsSince(mark);
        if (!accept) {
            QVERIFY(requests.isEmpty());
            QVERIFY(!browser.view->isExpanded(share));
            // After cancelling, the share is fetchable again, so expanding it later can start
            // over; it is not left marked as waiting.
            QVERIFY(browser.model->canFetchMore(share));
            return;
        }
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, (QStringList { "host", "share" }));
        QCOMPARE(requests.first().login, QStringLiteral("ann"));
        QCOMPARE(requests.first().password, QStringLiteral("new-Secret-2"));
        QVERIFY(!browser.model->canFetchMore(share));
        QCOMPARE(browser.model->authTokenForIndex(share).login(), QStringLiteral("ann"));

        QVERIFY(browser.reply({ "host", "share" },
            ZelAuthToken(QStringLiteral("ann"), QStringLiteral("new-Secret-2")), QStringLiteral("ok"),
            { "Music" }));
        // The answer to the new request fills the share even though the listing before it failed.
        QCOMPARE(browser.names(share), QStringList { "Music" });
        // The children take the share's login.
        QCOMPARE(browser.model->authTokenForIndex(browser.model->index(0, 0, share)).login(),
            QStringLiteral("ann"));
        // A late answer to an earlier request changes nothing.
        QVERIFY(browser.reply({ "host", "share" }, ZelAuthToken(), QStringLiteral("ok"), { "Other" }));
        QCOMPARE(browser.names(share), QStringList { "Music" });
        QVERIFY(!log.anyContains(QStringLiteral("Secret")));
    }

    void newCredentialsReplaceTheChildren()
    {
        LogCapture log;
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        QVERIFY(browser.openShare());
        const QModelIndex share = browser.find({ "host", "share" });
        QVERIFY(browser.reply({ "host", "share" }, ZelAuthToken(), QStringLiteral("ok"), { "a", "b" }));
        browser.view->expand(share);
        // Remembers the highest id among the present children, to be compared with the ids of
        // those that replace them.
        quintptr oldIds = 0;
        for (int row = 0; row < 2; ++row)
            oldIds = qMax(oldIds, browser.model->index(row, 0, share).internalId());

        ModalAnswerer answerer;
        answerer.handle([&](QWidget *window) {
            CloseOnExit guard(window);
            QTest::keyClicks(
                window->findChild<QLineEdit *>(QStringLiteral("leLogin")), QStringLiteral("ann"));
            QTest::keyClicks(
                window->findChild<QLineEdit *>(QStringLiteral("lePassword")), QStringLiteral("pw-Secret-3"));
            window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        QSignalSpy removed(browser.model, &QAbstractItemModel::rowsRemoved);
        const int mark = requestMark();
        // A right click on the share asks for credentials.
        QTest::mouseClick(browser.view->viewport(), Qt::RightButton, Qt::NoModifier,
            browser.view->visualRect(share).center());
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Accessing //host/share/"));
        // Two children go in a single removal, and they go at once: the share is already empty
        // before the server has answered the new login.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(browser.model->rowCount(share), 0);
        const QList<ShareRequest> requests = shareRequestsSince(mark);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().login, QStringLiteral("ann"));

        QVERIFY(browser.reply({ "host", "share" },
            ZelAuthToken(QStringLiteral("ann"), QStringLiteral("pw-Secret-3")), QStringLiteral("ok"), { "c" },
            { "d.flac" }));
        QCOMPARE(browser.names(share), (QStringList { "c", "d.flac" }));
        // New nodes get ids above the old ones, so an index kept from before the removal cannot
        // match a node created after it.
        for (int row = 0; row < 2; ++row)
            QVERIFY(browser.model->index(row, 0, share).internalId() > oldIds);
        QVERIFY(!log.anyContains(QStringLiteral("Secret")));
    }

    void rightClickAsksCredentialsOnlyWhereThereIsAListing_data()
    {
        QTest::addColumn<QStringList>("item");
        QTest::addColumn<bool>("asks");
        QTest::newRow("a folder") << QStringList { "host", "share", "c" } << true;
        QTest::newRow("a file") << QStringList { "host", "share", "d.flac" } << false;
    }

    void rightClickAsksCredentialsOnlyWhereThereIsAListing()
    {
        // A file's login dialog listed the file as a folder: the server
        // answered with an error and the file gained an expander.
        QFETCH(QStringList, item);
        QFETCH(bool, asks);
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        QVERIFY(browser.openShare());
        const QModelIndex share = browser.find({ "host", "share" });
        QVERIFY(
            browser.reply({ "host", "share" }, ZelAuthToken(), QStringLiteral("ok"), { "c" }, { "d.flac" }));
        browser.view->expand(share);
        const QModelIndex clicked = browser.find(item);
        QVERIFY(clicked.isValid());

        ModalAnswerer answerer;
        // Prepared for the file row too: should a dialog appear there, it is closed and counted
        // below instead of blocking the click.
        answerer.clickButton(QStringLiteral("OK"));
        const int mark = requestMark();
        QTest::mouseClick(browser.view->viewport(), Qt::RightButton, Qt::NoModifier,
            browser.view->visualRect(clicked).center());
        if (asks)
            QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().size(), asks ? 1 : 0);
        // Accepting the dialog lists the folder again even with the login left as it was, which
        // makes one request; for the file nothing is sent.
        QCOMPARE(shareRequestsSince(mark).size(), asks ? 1 : 0);
        QCOMPARE(browser.model->hasChildren(clicked), asks);
    }

    void errorsAreShownAndCollapse_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a share") << QStringList { "host", "share" } << "//host/share/";
        QTest::newRow("a path that leads nowhere") << QStringList { "host", "gone" } << "//host/gone/";
    }

    // An error is reported for whatever path it names, but the tree changes only if that path
    // leads to a node.
    void errorsAreShownAndCollapse()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, shown);
        LogCapture log;
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        QVERIFY(browser.openShare());
        const QModelIndex share = browser.find({ "host", "share" });
        browser.view->expand(share);
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        QVERIFY(browser.reply(path, ZelAuthToken(), QStringLiteral("error")));
        QVERIFY(answerer.waitForAnswered(1));
        const ModalAnswerer::Seen &box = answerer.seen().first();
        QCOMPARE(box.title, QStringLiteral("Error"));
        // The path is shown with two slashes in front and one after each part: host and share
        // become "//host/share/".
        QCOMPARE(box.text, QStringLiteral("Some error occured when accessing\n") + shown);
        QCOMPARE(box.buttons, QStringList { "OK" });
        QVERIFY(log.texts().contains(QStringLiteral("Error from the shares model error accessing ") + shown));
        QVERIFY(!shareBrowserWaiting());
        const bool known = path.last() == QLatin1String("share");
        // In the row with the unknown path the share keeps its state: still expanded, and not
        // fetchable because its own listing has yet to be answered.
        QCOMPARE(browser.view->isExpanded(share), !known);
        // Expanding it again asks again.
        QCOMPARE(browser.model->canFetchMore(share), known);
    }

    void okSendsTheChosenFolder_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<int>("result");
        QTest::newRow("nothing selected") << "" << int(QDialog::Rejected);
        QTest::newRow("a file cannot be chosen") << "x.flac" << int(QDialog::Rejected);
        QTest::newRow("a folder") << "Music" << int(QDialog::Accepted);
        QTest::newRow("the share") << "share" << int(QDialog::Accepted);
    }

    void okSendsTheChosenFolder()
    {
        QFETCH(QString, select);
        QFETCH(int, result);
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        // The share gets a login of its own, so the request sent at the end can show that the
        // chosen item's credentials go with it.
        QVERIFY(browser.openShare(ZelAuthToken(QStringLiteral("ann"), QStringLiteral("pw"))));
        const QModelIndex share = browser.find({ "host", "share" });
        QVERIFY(browser.reply({ "host", "share" }, ZelAuthToken(QStringLiteral("ann"), QStringLiteral("pw")),
            QStringLiteral("ok"), { "Music" }, { "x.flac" }));
        browser.view->expand(share);
        if (!select.isEmpty()) {
            const QModelIndex target
                = select == QLatin1String("share") ? share : browser.find({ "host", "share", select });
            // A click on the file leaves the selection empty, since files are not selectable, so
            // that row ends in the same message as no click at all.
            QTest::mouseClick(browser.view->viewport(), Qt::LeftButton, Qt::NoModifier,
                browser.view->visualRect(target).center());
        }
        ModalAnswerer answerer;
        const bool chosen = result == QDialog::Accepted;
        // An answer is prepared just for the rows that expect the message box. It has to be ready
        // before OK is clicked, as the box is modal; in the other rows the check that nothing was
        // seen proves no box came up.
        if (!chosen)
            answerer.clickButton(QStringLiteral("OK"));
        const int mark = requestMark();
        browser.dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        // OK closes the dialog in either case; the result alone tells whether something was
        // chosen.
        QCOMPARE(browser.dialog.result(), result);
        QVERIFY(!browser.dialog.isVisible());
        QVERIFY(!shareBrowserWaiting());
        const QList<ShareRequest> requests = shareRequestsSince(mark);
        if (!chosen) {
            QVERIFY(answerer.waitForAnswered(1));
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Nothing is selected"));
            QCOMPARE(answerer.seen().first().text,
                QStringLiteral("Nothing is selected, thus nothing will be added"));
            QVERIFY(requests.isEmpty());
            return;
        }
        QCOMPARE(answerer.seen().size(), 0);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().type, int(ttAddNetworkShare));
        // Unlike the listings, the add request does not carry the model's listener id.
        QCOMPARE(requests.first().listener, qint64(-1));
        // Choosing the share gives host and share; choosing "Music" gives host, share and Music.
        QStringList expected { "host", "share" };
        if (select != QLatin1String("share"))
            expected.append(select);
        QCOMPARE(requests.first().path, expected);
        // With "Music" chosen, this is the login the folder took over from its share.
        QCOMPARE(requests.first().login, QStringLiteral("ann"));
        QCOMPARE(requests.first().password, QStringLiteral("pw"));
    }

    void cancelClosesAndReleasesTheCursor()
    {
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        // Waits until the root listing is under way, so that Cancel is tried with an answer still
        // outstanding; the cursor then has to be released without one.
        QTRY_VERIFY(shareBrowserWaiting());
        const int mark = requestMark();
        browser.dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!browser.dialog.isVisible());
        QVERIFY(!shareBrowserWaiting());
        QVERIFY(requestsSince(mark).isEmpty());
    }

    void otherRepliesAreLeftAlone()
    {
        Browser browser;
        // Goes through deliver directly, because reply sends listings and this needs another task
        // type with an otherwise valid payload.
        QVERIFY(deliver(browser.model->listenerId(), ttAddNetworkShare,
            payloadOf(
                QStringList(), ZelAuthToken(), QStringLiteral("ok"), QStringList { "x" }, QStringList())));
        QCOMPARE(browser.model->rowCount(), 0);
        // The root is still waiting for its own listing: the foreign reply has neither filled it
        // nor made it fetchable again.
        QVERIFY(!browser.model->canFetchMore(QModelIndex()));
        // An "ok" for a path that leads nowhere is ignored.
        QVERIFY(browser.reply({ "nobody" }, ZelAuthToken(), QStringLiteral("ok"), { "x" }));
        QCOMPARE(browser.model->rowCount(), 0);
    }

    void treeViewReportsItsClicks()
    {
        Browser browser;
        browser.dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&browser.dialog));
        QVERIFY(browser.reply({}, ZelAuthToken(), QStringLiteral("ok"), { "host" }));
        const QModelIndex host = browser.find({ "host" });
        QSignalSpy right(browser.view, &ZelTreeView::rightClicked);
        QSignalSpy doubled(browser.view, qOverload<const QModelIndex &>(&ZelTreeView::doubleClicked));
        ModalAnswerer answerer;
        // A right click on a computer opens the login dialog as well, which has to be dismissed
        // for the test to go on.
        answerer.clickButton(QStringLiteral("Cancel"));
        const QPoint onHost = browser.view->visualRect(host).center();
        QTest::mouseClick(browser.view->viewport(), Qt::RightButton, Qt::NoModifier, onHost);
        QCOMPARE(right.count(), 1);
        QCOMPARE(right.first().first().value<QModelIndex>(), host);
        // No wait is needed: the dialog has come and gone by the time the mouse click returns.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Accessing //host/"));
        doubleClick(browser.view->viewport(), onHost);
        QCOMPARE(doubled.count(), 1);
        // Below the items: nothing is reported.
        const QPoint below(5, browser.view->viewport()->height() - 3);
        QTest::mouseClick(browser.view->viewport(), Qt::RightButton, Qt::NoModifier, below);
        doubleClick(browser.view->viewport(), below);
        QCOMPARE(right.count(), 1);
        QCOMPARE(doubled.count(), 1);
    }
};

// QTEST_MAIN creates the application object before the test object, which widgets require. The moc
// output is included after it because the class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestShareBrowser)
#include "tst_sharebrowser.moc"
