// The report dialogs: the general report with its table behind "More info...",
// and the clean-up confirmation, driven through real clicks; what Ok sends is
// read from the task manager's queue (no link runs).

#include "cachefeed.h"
#include "logcapture.h"
#include "tracktreefixture.h"
#include "zelcleanupreportdialog.h"
#include "zelextendedreportdialog.h"
#include "zelrecords.h"
#include "zeltasktype.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableWidget>
#include <QtTest>

using CacheFeed::Requests;

namespace {

QTableWidget *tableOf(QWidget *dialog)
{
    // The lookup goes by object name, so renaming the widget in either dialog breaks these tests.
    return dialog->findChild<QTableWidget *>(QStringLiteral("infoTableWidget"));
}

QPushButton *button(QWidget *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

// A click on the check indicator of a cell, where the item delegate toggles
// it.
void clickCheck(QTableWidget *table, int row, int column)
{
    // visualRect() answers in viewport coordinates, which is why the click goes to the viewport
    // and not to the table.
    const QRect cell = table->visualRect(table->model()->index(row, column));
    const int indicator = table->style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // The offset follows the way the style lays out an item's check box. For a cell starting at x
    // 100, with a focus margin of 2 and an indicator 16 wide, the click falls at 100 + 3 + 8 =
    // 111, the middle of the box.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(cell.left() + margin + indicator / 2, cell.center().y()));
}

Qt::CheckState checkOf(QTableWidget *table, int row, int column)
{
    return table->item(row, column)->checkState();
}

// A proposal that changes all three rows of the track.
ZelFullTrackInfoPair proposalFor(const ZelFullTrackInfo &old)
{
    // Starting from a copy keeps the track id and the fields that have no row in the report, such
    // as composer and file name, equal on both sides.
    ZelFullTrackInfo proposed = old;
    proposed.track.Title = old.track.Title + QStringLiteral(" (cleaned)");
    // The shift makes the proposed id differ from the old one, so a test can tell from the id
    // alone which album was sent.
    proposed.album.id = old.album.id + 1000;
    proposed.album.Name = QStringLiteral("Cleaned album");
    // The artist in the middle has an id but no name. The tests compare the number of artists sent
    // with this list, so the nameless one has to survive as well: 3 go in and 3 come out.
    proposed.artists = { ZelArtist(900, QStringLiteral("Cleaned artist")), ZelArtist(901, QString()),
        ZelArtist(902, QStringLiteral("Second artist")) };
    return { old, proposed };
}

QList<ZelFullTrackInfo> sentTracks(const Requests &requests)
{
    // Looks at the newest request only, so at least one must have been queued and its payload must
    // be a list of full tracks.
    return CacheFeed::readPayload<QList<ZelFullTrackInfo>>(requests.last());
}

} // namespace

// Each clean-up test builds its own caches and dialog, shows the dialog through showCleanup(),
// clicks boxes and then Ok or Close, and reads the queue afterwards. Box positions follow from the
// layout: the rows of track n start at 3n, with the track's box in column 0 of its first row and
// the box of each tag in column 1.
class TestReportDialogs : public QObject
{
    Q_OBJECT

private:
    // The common source of tracks. Tests copy a track out of it before changing anything, so one
    // test's edits don't reach the next.
    TracksFeed::Library m_library = TracksFeed::syntheticLibrary(6, 3);

    // The dialog shown with its table, over the cache's first tracks.
    void showCleanup(ZelCleanupReportDialog &dialog, const QList<ZelFullTrackInfoPair> &pairs)
    {
        dialog.setText(QStringLiteral("%1 track(s) cleaned up").arg(pairs.size()));
        // The list is set before the dialog is shown, and the table is opened last, because
        // clickCheck() needs a visible table with laid-out cells.
        dialog.setCleanupList(pairs);
        dialog.show();
        // A failure here returns from this helper only; the calling test goes on with its own
        // checks.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(button(&dialog, "infoTogglePushButton"), Qt::LeftButton);
        QVERIFY(tableOf(&dialog)->isVisible());
    }

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        QVERIFY(CacheFeed::startWithoutLink());
    }

    void moreInfoShowsTheTable_data()
    {
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("with Close") << true;
        QTest::newRow("without Close") << false;
    }

    void moreInfoShowsTheTable()
    {
        QFETCH(bool, closeButton);
        ZelExtendedReportDialog dialog(closeButton);
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Report"));
        dialog.setText(QStringLiteral("2 cover(s) downloaded"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTableWidget *table = tableOf(&dialog);
        QPushButton *toggle = button(&dialog, "infoTogglePushButton");
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
            QStringLiteral("2 cover(s) downloaded"));
        // isVisible() is false for the children of a window that isn't shown, so this can be
        // checked only after show().
        QCOMPARE(button(&dialog, "closePushButton")->isVisible(), closeButton);
        QVERIFY(!table->isVisible());
        // Collapsed, the height is fixed: with the maximum also at 100, the user can't drag the
        // dialog taller to reveal an empty area.
        QCOMPARE(dialog.height(), 100);
        QCOMPARE(dialog.maximumHeight(), 100);
        QCOMPARE(toggle->text(), QStringLiteral("More info..."));

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(table->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("Less info..."));
        // Expanding swaps the fixed height for a minimum of 240, and QWIDGETSIZE_MAX, Qt's default
        // maximum, lifts the upper limit.
        QCOMPARE(dialog.minimumHeight(), 240);
        QCOMPARE(dialog.maximumHeight(), QWIDGETSIZE_MAX);
        // The limits change at once but the window may take its new size later, so the height is
        // polled here and again after collapsing.
        QTRY_VERIFY(dialog.height() >= 240);

        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!table->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("More info..."));
        QTRY_COMPARE(dialog.height(), 100);

        QTest::mouseClick(button(&dialog, "okPushButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    // A row longer than the headers shows its first items only; one shorter
    // leaves the rest of its cells empty.
    void rowsFitTheHeaders()
    {
        ZelExtendedReportDialog dialog(false);
        QList<ZelExtendedReportDialog::Row> rows;
        // Four items against three headers: "extra" has no column to go to, and the column count
        // must stay at 3.
        rows.append({ new QTableWidgetItem(QStringLiteral("Artist A")),
            new QTableWidgetItem(QStringLiteral("Album A")),
            new QTableWidgetItem(QStringLiteral("cover-a.jpg")),
            new QTableWidgetItem(QStringLiteral("extra")) });
        rows.append({ new QTableWidgetItem(QStringLiteral("Artist B")) });
        dialog.setReport(
            { QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("Cover art") }, rows);
        QTableWidget *table = tableOf(&dialog);
        QCOMPARE(table->columnCount(), 3);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Cover art"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("cover-a.jpg"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("Artist B"));
        // item() returns null for a cell that was never given an item, so the short row must leave
        // its cells without items, not with blank ones.
        QVERIFY(!table->item(1, 1));
    }

    void initialChecks_data()
    {
        QTest::addColumn<QString>("oldTitle");
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<bool>("titleChecked");

        // An empty old value can't be lost, so filling it in starts checked. "Sng" to "Song" would
        // overwrite something, so it starts unchecked and the user has to agree to it.
        QTest::newRow("empty old title") << QString() << QStringLiteral("Song") << true;
        QTest::newRow("equal title") << QStringLiteral("Song") << QStringLiteral("Song") << true;
        QTest::newRow("different title") << QStringLiteral("Sng") << QStringLiteral("Song") << false;
    }

    // A row starts checked when its correction changes nothing or fills an
    // empty value; the track's box is checked when all three rows are.
    void initialChecks()
    {
        QFETCH(QString, oldTitle);
        QFETCH(QString, newTitle);
        QFETCH(bool, titleChecked);
        TrackTreeFixture::Caches caches(m_library);
        ZelFullTrackInfo old = m_library.fullTrack(0);
        old.track.Title = oldTitle;
        // Old and proposed differ in the title at most. The album and artist rows therefore start
        // checked in each data row, and the title alone decides the state of the track's box.
        ZelFullTrackInfo proposed = old;
        proposed.track.Title = newTitle;
        ZelCleanupReportDialog dialog(caches.tracks.get());
        dialog.setCleanupList({ { old, proposed } });
        QTableWidget *table = tableOf(&dialog);

        QCOMPARE(table->columnCount(), 5);
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Tag name"));
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("Old value"));
        QCOMPARE(table->horizontalHeaderItem(4)->text(), QStringLiteral("New value"));
        // One track takes three rows, in the fixed order title, album, track artists; the other
        // tests address them as 0, 1 and 2.
        QCOMPARE(table->rowCount(), 3);
        const QStringList tags { QStringLiteral("Title"), QStringLiteral("Album"),
            QStringLiteral("Track artist(s)") };
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(table->item(row, 2)->text(), tags.at(row));
            // Besides its text, a box item carries data: UserRole + 1 says whether it is a tag box
            // or a track box, and UserRole + 3 names the tag it stands for.
            QCOMPARE(
                table->item(row, 1)->data(Qt::UserRole + 1).toString(), QStringLiteral("my_tag_checkbox"));
            QCOMPARE(table->item(row, 1)->data(Qt::UserRole + 3).toString(), tags.at(row));
        }
        // The track's box sits only in the first of its three rows. Its UserRole + 2 is 0 for the
        // one track listed here.
        QCOMPARE(table->item(0, 0)->data(Qt::UserRole + 1).toString(), QStringLiteral("my_group_checkbox"));
        QCOMPARE(table->item(0, 0)->data(Qt::UserRole + 2).toInt(), 0);
        QCOMPARE(table->item(0, 3)->text(), oldTitle);
        QCOMPARE(table->item(0, 4)->text(), newTitle);
        QCOMPARE(checkOf(table, 0, 1), titleChecked ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(checkOf(table, 1, 1), Qt::Checked);
        QCOMPARE(checkOf(table, 2, 1), Qt::Checked);
        // For "Sng" to "Song" the rows are unchecked, checked, checked, and one unchecked row is
        // enough to leave the track's box unchecked.
        QCOMPARE(checkOf(table, 0, 0), titleChecked ? Qt::Checked : Qt::Unchecked);
    }

    void groupAndTagBoxesFollowEachOther()
    {
        TrackTreeFixture::Caches caches(m_library);
        ZelFullTrackInfo first = m_library.fullTrack(0);
        ZelFullTrackInfo second = m_library.fullTrack(1);
        // A pair without differences starts with all its boxes checked, while proposalFor()
        // changes all three values and so starts unchecked. The test thus begins with one track in
        // each state.
        ZelFullTrackInfoPair equalPair { first, first };
        ZelCleanupReportDialog dialog(caches.tracks.get());
        showCleanup(dialog, { equalPair, proposalFor(second) });
        QTableWidget *table = tableOf(&dialog);
        // Two tracks give 2 x 3 = 6 rows, so the second track's box is at row 3.
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(checkOf(table, 0, 0), Qt::Checked);
        QCOMPARE(checkOf(table, 3, 0), Qt::Unchecked);

        // Unchecking one row unchecks the track's box; checking it again
        // checks it.
        clickCheck(table, 1, 1);
        QCOMPARE(checkOf(table, 1, 1), Qt::Unchecked);
        QCOMPARE(checkOf(table, 0, 0), Qt::Unchecked);
        clickCheck(table, 1, 1);
        QCOMPARE(checkOf(table, 0, 0), Qt::Checked);

        // The second track's box sets its three rows and leaves the first
        // track alone.
        clickCheck(table, 3, 0);
        for (int row = 3; row < 6; ++row)
            QCOMPARE(checkOf(table, row, 1), Qt::Checked);
        // A second click on the track's box clears the three rows again, which also sets up the
        // step-by-step checking below.
        clickCheck(table, 3, 0);
        for (int row = 3; row < 6; ++row)
            QCOMPARE(checkOf(table, row, 1), Qt::Unchecked);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(checkOf(table, row, 1), Qt::Checked);
        // Checking the last unchecked row of a track checks its box.
        clickCheck(table, 3, 1);
        clickCheck(table, 4, 1);
        // Rows 3 and 4 are checked and row 5 is not, so the box must still be off; the next click
        // completes the three.
        QCOMPARE(checkOf(table, 3, 0), Qt::Unchecked);
        clickCheck(table, 5, 1);
        QCOMPARE(checkOf(table, 3, 0), Qt::Checked);
    }

    void okSendsTheCheckedCorrections_data()
    {
        // Row 0 is the title, 1 the album and 2 the artists. The rows not listed stay unchecked
        // and must leave the old values in what is sent.
        QTest::addColumn<QList<int>>("checkedRows"); // of the one track's three
        QTest::addColumn<bool>("sent");

        QTest::newRow("only the album") << QList<int> { 1 } << true;
        QTest::newRow("title and artists") << QList<int> { 0, 2 } << true;
        QTest::newRow("all three") << QList<int> { 0, 1, 2 } << true;
        QTest::newRow("none") << QList<int>() << false;
    }

    void okSendsTheCheckedCorrections()
    {
        QFETCH(QList<int>, checkedRows);
        QFETCH(bool, sent);
        // Created before the dialog, so that it is in place when Ok writes its log lines.
        LogCapture log;
        TrackTreeFixture::Caches caches(m_library);
        const ZelFullTrackInfo old = m_library.fullTrack(2);
        const ZelFullTrackInfoPair pair = proposalFor(old);
        ZelCleanupReportDialog dialog(caches.tracks.get());
        QSignalSpy accepted(&dialog, &ZelCleanupReportDialog::accepted);
        showCleanup(dialog, { pair });
        QTableWidget *table = tableOf(&dialog);
        // All three boxes start unchecked, because the proposal replaces values that exist, so one
        // click on each listed row checks it.
        for (const int row : checkedRows)
            clickCheck(table, row, 1);
        // Created after the boxes are set and right before Ok, so that what is read from it can be
        // put down to that click.
        Requests requests;
        QTest::mouseClick(button(&dialog, "okPushButton"), Qt::LeftButton);

        QVERIFY(!dialog.isVisible());
        // With no box checked, Ok still closes the dialog, but accepted() is not emitted and
        // nothing is queued.
        QCOMPARE(accepted.size(), sent ? 1 : 0);
        QVERIFY(log.contains(QStringLiteral("Cleanup Tracks accepted: %1").arg(sent ? 1 : 0)));
        if (!sent) {
            QVERIFY(requests.all().isEmpty());
            return;
        }
        QCOMPARE(requests.types(), QList<int> { ttUpdateTracks });
        // The request carries the cache's listener id, which ties the answer to the cache that the
        // dialog was built on.
        QCOMPARE(requests.last()->listenerId, caches.tracks->listenerId());
        const QList<ZelFullTrackInfo> tracks = sentTracks(requests);
        QCOMPARE(tracks.size(), 1);
        const ZelFullTrackInfo &track = tracks.first();
        const bool title = checkedRows.contains(0);
        const bool album = checkedRows.contains(1);
        const bool artists = checkedRows.contains(2);
        QCOMPARE(track.track.id, old.track.id);
        // Each value is expected from the proposal if its row was checked and from the old track
        // if not. For rows 0 and 2, the title ends in " (cleaned)", the album keeps its id and
        // name, and there are 3 artists.
        QCOMPARE(track.track.Title, (title ? pair.second : old).track.Title);
        QCOMPARE(track.album.id, (album ? pair.second : old).album.id);
        QCOMPARE(track.album.Name, (album ? pair.second : old).album.Name);
        QCOMPARE(track.artists.size(), (artists ? pair.second : old).artists.size());
        // Accepting the artists also changes the album artist, though it has no row of its own: it
        // takes the first proposed name. With only row 1 checked it stays as it was.
        QCOMPARE(track.albumArtist.Name, artists ? QStringLiteral("Cleaned artist") : old.albumArtist.Name);
        QCOMPARE(track.composer.Name, old.composer.Name);
        QCOMPARE(track.track.FileName, old.track.FileName);
        QVERIFY(log.contains(QStringLiteral("Id: %1 | Name: %2").arg(track.album.id).arg(track.album.Name)));
    }

    // Accepted artists name the album artist only for a track on an album.
    void artistsWithoutAnAlbumKeepTheAlbumArtist()
    {
        TrackTreeFixture::Caches caches;
        ZelFullTrackInfo old = m_library.fullTrack(3);
        // With no cached track to start from, the result has to be built from the track in the
        // report itself.
        old.track.id = 5000; // not in the (empty) cache
        old.album = ZelAlbum();
        ZelFullTrackInfoPair pair = proposalFor(old);
        // proposalFor() gave the album an id 1000 above the old one. Replacing the album drops
        // that id and leaves just a name, so even the accepted album counts as none, and -1 is
        // expected as its id below.
        pair.second.album = ZelAlbum();
        pair.second.album.Name = QStringLiteral("Cleaned album");
        ZelCleanupReportDialog dialog(caches.tracks.get());
        showCleanup(dialog, { pair });
        QTableWidget *table = tableOf(&dialog);
        clickCheck(table, 2, 1);
        clickCheck(table, 1, 1);
        Requests requests;
        QTest::mouseClick(button(&dialog, "okPushButton"), Qt::LeftButton);
        const QList<ZelFullTrackInfo> tracks = sentTracks(requests);
        QCOMPARE(tracks.size(), 1);
        QCOMPARE(tracks.first().album.id, qint64(-1));
        QCOMPARE(tracks.first().artists.first().Name, QStringLiteral("Cleaned artist"));
        // The track's own artists change but the album artist doesn't, unlike in
        // okSendsTheCheckedCorrections(), where the track has an album.
        QCOMPARE(tracks.first().albumArtist.Name, old.albumArtist.Name);
    }

    // The report is a snapshot: a title edited after it keeps its new value
    // when only the album is accepted.
    void laterEditsAreKept()
    {
        TrackTreeFixture::Caches caches(m_library);
        const ZelFullTrackInfo old = m_library.fullTrack(4);
        const ZelFullTrackInfoPair pair = proposalFor(old);
        ZelCleanupReportDialog dialog(caches.tracks.get());
        showCleanup(dialog, { pair });

        // The edit comes after the dialog was given its pairs, so the cache and the report now
        // disagree about the title.
        ZelFullTrackInfo edited = caches.tracks->getFullTrackInfo(old.track.id);
        QCOMPARE(edited.track.id, old.track.id);
        edited.track.Title = QStringLiteral("Edited meanwhile");
        TracksFeed::feedUpdatedTracks(*caches.tracks, { edited });
        QCOMPARE(
            caches.tracks->getFullTrackInfo(old.track.id).track.Title, QStringLiteral("Edited meanwhile"));

        clickCheck(tableOf(&dialog), 1, 1);
        Requests requests;
        QTest::mouseClick(button(&dialog, "okPushButton"), Qt::LeftButton);
        const QList<ZelFullTrackInfo> tracks = sentTracks(requests);
        QCOMPARE(tracks.size(), 1);
        // Three titles are possible: the old one, the proposed one and the edited one. Only the
        // edited one shows that accepted rows are laid over the cache's present track and not over
        // the copy in the report.
        QCOMPARE(tracks.first().track.Title, QStringLiteral("Edited meanwhile"));
        QCOMPARE(tracks.first().album.Name, QStringLiteral("Cleaned album"));
    }

    void closeSendsNothing()
    {
        TrackTreeFixture::Caches caches(m_library);
        ZelCleanupReportDialog dialog(caches.tracks.get());
        QSignalSpy accepted(&dialog, &ZelCleanupReportDialog::accepted);
        // An equal pair starts with its boxes checked, so an empty queue is due to Close and not
        // to a lack of checked rows.
        showCleanup(dialog, { { m_library.fullTrack(0), m_library.fullTrack(0) } });
        Requests requests;
        QTest::mouseClick(button(&dialog, "closePushButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(requests.all().isEmpty());
        QCOMPARE(accepted.size(), 0);
    }

    // With no tracks there are no rows to check, and Ok behaves as it does when all boxes are off:
    // the dialog closes, the log counts 0, and neither a signal nor a request follows.
    void emptyReportSendsNothing()
    {
        LogCapture log;
        TrackTreeFixture::Caches caches(m_library);
        ZelCleanupReportDialog dialog(caches.tracks.get());
        QSignalSpy accepted(&dialog, &ZelCleanupReportDialog::accepted);
        showCleanup(dialog, {});
        QCOMPARE(tableOf(&dialog)->rowCount(), 0);
        Requests requests;
        QTest::mouseClick(button(&dialog, "okPushButton"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QVERIFY(requests.all().isEmpty());
        QCOMPARE(accepted.size(), 0);
        QVERIFY(log.contains(QStringLiteral("Cleanup Tracks accepted: 0")));
    }

    void screenshots()
    {
        // The pictures are for looking at only, so the test is skipped unless the variable names a
        // folder to save them in.
        const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("CORVANE_SCREENSHOTS names no folder");
        TrackTreeFixture::Caches caches(m_library);
        ZelCleanupReportDialog cleanup(caches.tracks.get());
        // One changed and one unchanged track, so that the picture shows unchecked and checked
        // boxes together.
        showCleanup(cleanup,
            { proposalFor(m_library.fullTrack(0)), { m_library.fullTrack(1), m_library.fullTrack(1) } });
        QVERIFY(cleanup.grab().save(folder + QStringLiteral("/report-cleanup.png")));
        cleanup.close();

        ZelExtendedReportDialog covers(false);
        covers.setText(QStringLiteral("2 cover(s) downloaded"));
        // The cover is painted in memory, so the test needs no image file.
        QImage red(48, 48, QImage::Format_RGB32);
        red.fill(Qt::darkRed);
        auto *cover = new QTableWidgetItem(QIcon(QPixmap::fromImage(red)), QStringLiteral("folder.jpg"));
        covers.setReport({ QStringLiteral("Artist"), QStringLiteral("Album"), QStringLiteral("Cover art") },
            { { new QTableWidgetItem(QStringLiteral("Artist 1")),
                  new QTableWidgetItem(QStringLiteral("Album 1")), cover },
                { new QTableWidgetItem(QStringLiteral("Artist 2")),
                    new QTableWidgetItem(QStringLiteral("Album 2")),
                    new QTableWidgetItem(QStringLiteral("cover.png")) } });
        covers.show();
        QVERIFY(QTest::qWaitForWindowExposed(&covers));
        // Taken before the click, since the same dialog is then expanded for the second picture.
        QVERIFY(covers.grab().save(folder + QStringLiteral("/report-covers-collapsed.png")));
        QTest::mouseClick(button(&covers, "infoTogglePushButton"), Qt::LeftButton);
        QVERIFY(covers.grab().save(folder + QStringLiteral("/report-covers.png")));
    }
};

QTEST_MAIN(TestReportDialogs)
#include "tst_reportdialogs.moc"
