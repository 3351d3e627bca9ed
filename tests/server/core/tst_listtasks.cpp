/*
 * Exercises the list, playlist and track-failure requests over a real client connection, then
 * checks both the replies and the rows behind them. The set-up slot opens the database, creates
 * one library and starts the server side before the client connects; the later slots share that
 * database, client, log and file folder. Test slots run in the order they are declared and rows
 * left by one stay visible to the next, so tests pick names of their own, compare relative counts
 * or clear the table they count. Rows are mostly prepared directly in the database and the change
 * under test is sent as a request. Where a request has no reply, a later request or polling shows
 * that it was handled.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "publishedtracks.h"
#include "scratchstore.h"
#include "streamhelpers.h"
#include "taskrequests.h"
#include "zelcommunicationservercontroller.h"
#include "zeleditedlistitem.h"
#include "zellisttaskhandlers.h"
#include "zelmediadb.h"
#include "zelplaylist.h"
#include "zelplaylistentry.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltrackfailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::Reply;
using LinkTest::TaskClient;

namespace {

// The qint64 type carries over into products such as 40 * MiB, which is 41943040, so they go to
// makeFile and into comparisons with file sizes without narrowing.
constexpr qint64 MiB = 1024 * 1024;

// The size is the final length whatever the head holds: size 10 with the head "small" gives five
// letters and five zero bytes, and size 0 leaves an empty file. An existing file is overwritten,
// and the folder must exist already.
bool makeFile(const QString &path, qint64 size, const QByteArray &head = QByteArray())
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(head);
    // Sparse: the size costs no disk.
    return file.resize(size);
}

// Keeps the order of the reply and any duplicates; the callers only ask whether a name is
// contained.
QStringList namesOf(const QList<ZelPlaylist> &playlists)
{
    QStringList names;
    for (const ZelPlaylist &playlist : playlists)
        names.append(playlist.Name);
    return names;
}

} // namespace

// Library summaries, the list editor, playlists and track failures, sent
// over the link to the real task manager with a database in a scratch store.
class TestListTasks : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is constructed before the other members and destroyed after them, and
    // outlives the database that initTestCase opens.
    ScratchStore m_store;
    LogCapture m_log;
    TaskClient m_client;
    // Holds the library folder as well as files placed beside it, which the removal tests need as
    // paths outside every library. The folder goes when the test object is destroyed.
    QTemporaryDir m_files;
    // Must stay declared before m_rows, which is built on it: members are destroyed in reverse
    // order, so the helper goes before the database.
    std::unique_ptr<ZelMediaDb> m_db;
    std::unique_ptr<MediaDbRows> m_rows;
    // Stays -1 until initTestCase has created the library; trackFor puts every track under this
    // id.
    qint64 m_library = -1;

    // For requests that are answered. Where no reply is expected, the tests use m_client.send
    // instead, which does not hand back one.
    Reply request(int type, const QByteArray &payload = QByteArray()) { return m_client.ask(type, payload); }

    // Only builds the path. The folder itself is created in initTestCase, and the library row is
    // pointed at it there.
    QString libraryFolder() const { return m_files.filePath(QStringLiteral("library")); }

    // A track of the library whose file is at the path.
    qint64 trackFor(const QString &path)
    {
        // The path is only split into folder and name, so the file need not exist: many tests
        // record tracks for files they never create. The row belongs to m_library even when the
        // folder lies beside the library folder.
        const QFileInfo info(path);
        return DbRows::track(*m_db, m_library, -1, info.absolutePath(), info.fileName());
    }

    // A reply that cannot be decoded gives an empty list, so callers must check the size before
    // they look at entries; a broken reply then fails that check instead of passing on half-read
    // entries.
    QList<ZelTrackFailure> failures(int type)
    {
        const Reply reply = request(type);
        PayloadReader reader(reply.payload);
        const QList<ZelTrackFailure> list = reader.read<QList<ZelTrackFailure>>();
        return reader.ok() ? list : QList<ZelTrackFailure>();
    }

private slots:
    // The order matters: the folder and the database rows come first, then the server side, and
    // the client last, as it can connect only once the controller has started.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(libraryFolder()));
        m_db = std::make_unique<ZelMediaDb>();
        m_rows = std::make_unique<MediaDbRows>(*m_db);
        m_library = m_rows->library(QStringLiteral("Music"));
        // The removal tests depend on this path: a playlist file counts as deletable only when it
        // lies in the folder of a library.
        QVERIFY(m_rows->exec(
            QStringLiteral("update Library set Path = ? where id = ?"), { libraryFolder(), m_library }));

        // The result is not needed; the call makes sure the manager has been set up before the
        // controller starts and requests can arrive.
        ZelTaskManager::instance();
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
        QVERIFY(m_client.connect());
    }

    // Takes things down in the reverse order of the set-up: the client leaves first, then the
    // controller stops, and the manager that handles the requests goes last.
    void cleanupTestCase()
    {
        m_client.client().close();
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
    }

    // Expects exactly two rows, "Music" from initTestCase and "Other" from here, so no earlier
    // slot may leave a library behind.
    void summaryOfAllAndOfOneLibrary()
    {
        const qint64 other = m_rows->library(QStringLiteral("Other"));
        // An id of -1 asks for all libraries. The cast gives it the same type as the real id sent
        // further down, so both requests have the same form.
        PayloadReader all(request(ttGetLibrariesInfoSummary, payloadOf(qint64(-1))).payload);
        // The header and the rows follow each other in the payload and must be read in this order;
        // ok() is checked after both reads.
        const QStringList header = all.read<QStringList>();
        const QList<QStringList> rows = all.read<QList<QStringList>>();
        QVERIFY(all.ok());
        QVERIFY(!header.isEmpty());
        QCOMPARE(rows.size(), 2);

        PayloadReader one(request(ttGetLibrariesInfoSummary, payloadOf(other)).payload);
        QCOMPARE(one.read<QStringList>(), header);
        const QList<QStringList> oneRow = one.read<QList<QStringList>>();
        QCOMPARE(oneRow.size(), 1);
        // The first column holds the library name. value(0) gives an empty string for a row
        // without columns, so the comparison fails instead of an index assertion.
        QCOMPARE(oneRow.first().value(0), QStringLiteral("Other"));
        QVERIFY(m_log.contains(QStringLiteral("Get Libraries Info Summary.")));
        // Removes the extra library again, since the database is shared with the slots that
        // follow.
        QVERIFY(m_rows->exec(QStringLiteral("delete from Library where id = ?"), { other }));
    }

    void genresListSubGenresAfterTheirParent()
    {
        const qint64 top = m_rows->genre(QStringLiteral("Zydeco Top"));
        const qint64 child = m_rows->genre(QStringLiteral("Zydeco Child"), top);
        const QList<ZelEditedListItem> entries = readBytes<QList<ZelEditedListItem>>(
            request(ttGetListToEdit, payloadOf(QStringLiteral("genre"))).payload);
        // The parent is searched by id because the table may hold other genres; -1 stands for not
        // found and is ruled out before the index is used.
        qsizetype at = -1;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).id == top)
                at = i;
        }
        QVERIFY(at >= 0);
        QVERIFY(!entries.at(at).subItem);
        // A child is recognised by its place directly behind the parent together with subItem, so
        // both are checked. value() returns a default entry when the parent is last, which fails
        // the comparison instead of reading past the end.
        QCOMPARE(entries.value(at + 1).id, child);
        QVERIFY(entries.value(at + 1).subItem);
        QCOMPARE(entries.value(at + 1).name, QStringLiteral("Zydeco Child"));
        QVERIFY(!entries.value(at + 1).toDelete);
        QVERIFY(m_log.contains(QStringLiteral("Get List To Edit.")));
    }

    void emptyOrUnknownKindGivesAnEmptyList_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("mood");
    }

    void emptyOrUnknownKindGivesAnEmptyList()
    {
        QFETCH(QString, kind);
        const Reply reply = request(ttGetListToEdit, payloadOf(kind));
        // Comparing the encoded bytes is stricter than decoding: a reply with no payload at all or
        // with extra bytes after the list would fail too.
        QCOMPARE(reply.payload, payloadOf(QList<ZelEditedListItem>()));
    }

    // A rename onto a name that exists merges the two artists: the answer is
    // empty, and listening frontends are told to reload (state 4, no data)
    // between the start and the stop of the job.
    void mergingRenameTellsTheListeners()
    {
        // Each artist gets a track of its own, so that after the merge it can be seen whether the
        // track of the absorbed artist moved along.
        const qint64 other = m_rows->named(QStringLiteral("Artist"), QStringLiteral("Nina"));
        const qint64 edited = m_rows->named(QStringLiteral("Artist"), QStringLiteral("Nina S."));
        const qint64 track = trackFor(m_files.filePath(QStringLiteral("nina.flac")));
        const qint64 editedTrack = trackFor(m_files.filePath(QStringLiteral("nina s.flac")));
        QVERIFY(m_rows->slotRow(QStringLiteral("Track_Artist"), track, { other }));
        QVERIFY(m_rows->slotRow(QStringLiteral("Track_Artist"), editedTrack, { edited }));

        // A connection of its own: its listener hears every later job too.
        LinkTest::Client client;
        QVERIFY(client.connectTo());
        // The sequence numbers 60000 and 60001 tell the replies on this connection apart: the
        // first marks progress messages for the listener, the second the answer to the edit.
        client.send(ttListenProgress, 60000);
        // The edit may go out only once the listener is registered; otherwise the start message
        // could be sent before anyone listens and the count of four would not be reached.
        QVERIFY(QTest::qWaitFor(
            [&] { return m_log.anyContains(QStringLiteral("Add listener for thread")); }, 5000));
        const QList<ZelEditedListItem> items { ZelEditedListItem(edited, QStringLiteral("Nina")) };
        client.send(ttApplyEditedList, 60001, payloadOf(QStringLiteral("artist"), items));
        // The expected order is state 1 for the start, the empty answer, state 4 for the reload
        // and state 2 for the stop. The size is checked first because the following lines index
        // into the list.
        const QList<Reply> replies = client.takeReplies(4);
        QCOMPARE(replies.size(), 4);
        QCOMPARE(replies.at(0).seqNumber(), 60000u);
        const sProgressState start = readBytes<sProgressState>(replies.at(0).payload);
        QCOMPARE(start.state, 1);
        QCOMPARE(start.text, QStringLiteral("Updating DB..."));
        QCOMPARE(replies.at(1).seqNumber(), 60001u);
        QCOMPARE(replies.at(1).payload, QByteArray());
        const sProgressState reload = readBytes<sProgressState>(replies.at(2).payload);
        QCOMPARE(replies.at(2).seqNumber(), 60000u);
        QCOMPARE(reload.state, 4);
        QVERIFY(reload.data.isEmpty());
        QCOMPARE(readBytes<sProgressState>(replies.at(3).payload).state, 2);

        // The other entry went into the edited one, with its tracks.
        QCOMPARE(
            m_rows->value(QStringLiteral("select idArtist1 from Track_Artist where idTrack = ?"), { track })
                .toLongLong(),
            edited);
        QCOMPARE(
            m_rows->value(QStringLiteral("select count(*) from Artist where id = ?"), { other }).toLongLong(),
            0);
        QVERIFY(m_log.contains(QStringLiteral("Apply Edited List.")));
        QVERIFY(m_log.contains(QStringLiteral("Updating all libraries in the frontend after list editing")));
        client.close();
    }

    // The files of the tracks a list edit changes are written by the next tag
    // write-back, so they say what the list says; a track the edit leaves
    // alone is not.
    void aListEditMarksTheTracksItChangesForTheWriteBack_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("ontoTheOther");
        // The entry goes as it is stored, followed by a sub-item added below
        // it: the editor sends the unchanged parent along.
        QTest::addColumn<bool>("asStored");
        QTest::newRow("artist renamed") << QStringLiteral("artist") << false << false << false;
        QTest::newRow("artist merged into another") << QStringLiteral("artist") << false << true << false;
        QTest::newRow("artist deleted") << QStringLiteral("artist") << true << false << false;
        QTest::newRow("genre renamed, track of its sub-genre")
            << QStringLiteral("genre") << false << false << false;
        QTest::newRow("genre deleted, track of its sub-genre")
            << QStringLiteral("genre") << true << false << false;
        QTest::newRow("sub-genre added below a genre sent as stored")
            << QStringLiteral("genre") << false << false << true;
        QTest::newRow("artist sent as stored") << QStringLiteral("artist") << false << false << true;
    }

    void aListEditMarksTheTracksItChangesForTheWriteBack()
    {
        QFETCH(QString, kind);
        QFETCH(bool, remove);
        QFETCH(bool, ontoTheOther);
        QFETCH(bool, asStored);
        // The tag goes into the file names, so each data row works on two tracks of its own.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Letters only, as the helpers store a lower-cased name as the
        // template, and one name per row.
        static int row = 0;
        // The counter is static and so keeps counting across the data rows: the first gets
        // "MarkedA", the second "MarkedB". The letters last for 26 rows.
        const QString stem = QStringLiteral("Marked%1").arg(QLatin1Char(char('A' + row++)));
        const qint64 edited = trackFor(m_files.filePath(tag + QStringLiteral(" edited.flac")));
        const qint64 other = trackFor(m_files.filePath(tag + QStringLiteral(" other.flac")));
        qint64 entry = -1;
        const QString otherName = stem + QStringLiteral("other");
        if (kind == QLatin1String("artist")) {
            entry = m_rows->named(QStringLiteral("Artist"), stem + QStringLiteral("edited"));
            const qint64 otherEntry = m_rows->named(QStringLiteral("Artist"), otherName);
            QVERIFY(m_rows->slotRow(QStringLiteral("Track_Artist"), edited, { entry }));
            QVERIFY(m_rows->slotRow(QStringLiteral("Track_Artist"), other, { otherEntry }));
        } else {
            entry = m_rows->genre(stem + QStringLiteral("edited"));
            // The track hangs on the sub-genre, not on the entry being edited, so it is marked
            // only if the edit looks at the genres below the changed one as well.
            const qint64 below = m_rows->genre(stem + QStringLiteral("below"), entry);
            const qint64 otherEntry = m_rows->genre(otherName);
            QVERIFY(m_rows->link(QStringLiteral("Track_Genre"), edited, below));
            QVERIFY(m_rows->link(QStringLiteral("Track_Genre"), other, otherEntry));
        }
        QVERIFY(entry > 0);
        // Folds any non-zero flag to 1, so that the result can be compared with the 0 or 1
        // expected below.
        const auto marked = [&](qint64 track) {
            return m_rows->value(QStringLiteral("select NeedToUpdate from Track where id = ?"), { track })
                        .toLongLong()
                    != 0
                ? 1
                : 0;
        };
        // Both tracks must start unmarked, or a mark found after the edit would prove nothing.
        QCOMPARE(marked(edited), 0);
        QCOMPARE(marked(other), 0);

        // For the first row the stored name is "MarkedAedited" and the new one "MarkedArenamed".
        // With ontoTheOther the name of the second entry is sent, which causes the merge; asStored
        // sends the name unchanged. The delete rows send a new name too, along with the delete
        // flag.
        const QString name = asStored ? stem + QStringLiteral("edited")
            : ontoTheOther            ? otherName
                                      : stem + QStringLiteral("renamed");
        ZelEditedListItem item(entry, name);
        item.toDelete = remove;
        QList<ZelEditedListItem> items { item };
        // The new genre has id 0, as it has no row yet, and belongs to the parent it directly
        // follows in the list. Artists have no sub-items here, so that row sends the unchanged
        // entry alone.
        if (asStored && kind == QLatin1String("genre"))
            items.append(ZelEditedListItem(0, stem + QStringLiteral("added"), true));
        // Waiting for the answer matters, since the marks are read from the database right after
        // it.
        QCOMPARE(request(ttApplyEditedList, payloadOf(kind, items)).payload, QByteArray());

        QCOMPARE(marked(edited), asStored ? 0 : 1);
        // The other track changes only in a merge, where its artist is absorbed into the edited
        // entry. In the remaining rows it must stay unmarked, which shows that the edit does not
        // simply mark every track.
        QCOMPARE(marked(other), ontoTheOther ? 1 : 0);
    }

    // A list edit or a playlist whose request ends inside an entry changes
    // nothing and gets no reply: the part read would rename an artist to no
    // name, or store the playlist without its later entries.
    void aCutRequestChangesNothing_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("list edit cut after an entry's id") << int(ttApplyEditedList);
        QTest::newRow("playlist cut inside an entry") << int(ttUpdatePlaylist);
    }

    void aCutRequestChangesNothing()
    {
        QFETCH(int, type);
        // The data tag keeps the names of the two rows apart; the artist and the playlist share
        // the name, each in its own table.
        const QString name = QStringLiteral("Cut ") + QTest::currentDataTag();
        const qint64 artist = m_rows->named(QStringLiteral("Artist"), name);
        QList<ZelPlaylistEntry> entries;
        for (int i = 0; i < 3; ++i) {
            const qint64 track
                = trackFor(m_files.filePath(QStringLiteral("cut %1 %2.flac").arg(type).arg(i)));
            entries.append(ZelPlaylistEntry(1, track));
        }
        ZelPlaylist playlist(-1, name);
        playlist.entries = entries;
        // The playlist is first stored whole. The id -1 asks for a new one, and since the reply
        // lists all playlists, the id given to it is looked up by name. The cut request then
        // targets a playlist that really has something to lose.
        QList<ZelPlaylist> stored
            = readBytes<QList<ZelPlaylist>>(request(ttUpdatePlaylist, payloadOf(playlist)).payload);
        for (const ZelPlaylist &each : stored) {
            if (each.Name == name)
                playlist.id = each.id;
        }
        QVERIFY(playlist.id > 0);

        QByteArray payload;
        if (type == ttApplyEditedList) {
            // Announces one entry but ends after its id, so the new name and whatever follows it
            // are absent.
            payload = payloadOf(QStringLiteral("artist"), quint32(1), artist);
        } else {
            payload = payloadOf(playlist);
            // Dropping the last four bytes ends the request inside the third entry, while the
            // entries before it can still be read.
            payload.chop(4);
        }
        // Sent without waiting, because no reply is expected.
        m_client.send(type, payload);

        // The next reply on the connection answers the next request; either
        // reply comes once the cut request has been handled.
        Reply reply;
        // The result is kept and checked only at the end, so that a changed database is reported
        // first, being the more telling failure.
        const bool answeredNext
            = m_client.request(ttGetListToEdit, payloadOf(QStringLiteral("artist")), &reply);
        QCOMPARE(m_rows->value(QStringLiteral("select Name from Artist where id = ?"), { artist }).toString(),
            name);
        // The ids are joined in the order they were stored: tracks 5, 6 and 7 would have to come
        // back as "5,6,7". One comparison thus covers lost, added and reordered entries, and it
        // runs for the list edit as well.
        QStringList ids;
        for (const ZelPlaylistEntry &entry : entries)
            ids.append(QString::number(entry.idEntry()));
        QCOMPARE(m_rows
                     ->value(QStringLiteral("select group_concat(idEntry) from (select idEntry from "
                                            "PlaylistEntry where idPlaylist = ? order by OrderKey)"),
                         { playlist.id })
                     .toString(),
            ids.join(QLatin1Char(',')));
        QVERIFY(answeredNext);
    }

    // The playlists that the media server publishes name a track's artist as
    // the list editor leaves it.
    void playlistsArePublishedAsTheListEditLeavesThem()
    {
        const qint64 artist = m_rows->named(QStringLiteral("Artist"), QStringLiteral("Listed Singer"));
        const qint64 track = trackFor(m_files.filePath(QStringLiteral("listed singer.flac")));
        QVERIFY(m_rows->slotRow(QStringLiteral("Track_Artist"), track, { artist }));
        const qint64 playlist = DbRows::insert(
            *m_db, QStringLiteral("insert into Playlist (Name, FileName) values ('Singers', '')"));
        QVERIFY(m_rows->exec(QStringLiteral("insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, "
                                            "OrderKey) values (?, 1, ?, 0)"),
            { playlist, track }));
        // The rows above were written straight to the database, past the request handlers.
        // Rebuilding here brings the published tree level with them, so that the edit is the one
        // change left to follow.
        rebuildPublishedTree();

        const QList<ZelEditedListItem> items { ZelEditedListItem(artist, QStringLiteral("Renamed Singer")) };
        QCOMPARE(
            request(ttApplyEditedList, payloadOf(QStringLiteral("artist"), items)).payload, QByteArray());
        // An empty text means no difference; otherwise the text itself becomes the failure
        // message.
        const QString difference = publishedTreeDifference({ QStringLiteral("artist renamed") });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A genre that only radio stations name is shown renamed or deleted in
    // the Radios the media server publishes, as the list edit leaves it.
    void stationGenresArePublishedAsTheListEditLeavesThem_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("renamed genre") << false;
        QTest::newRow("deleted genre") << true;
    }

    void stationGenresArePublishedAsTheListEditLeavesThem()
    {
        QFETCH(bool, remove);
        const QString name = QStringLiteral("Station genre ") + QTest::currentDataTag();
        const qint64 genre = m_rows->genre(name);
        QVERIFY(genre > 0);
        // No track is linked to the genre; the station is its sole user, so the edit has to reach
        // the published stations without any changed track leading there.
        QVERIFY(
            DbRows::insert(*m_db, QStringLiteral("insert into Radio (Title, Url, idGenre) values (?, ?, ?)"),
                { name, QStringLiteral("http://127.0.0.1:1/station"), genre })
            > 0);
        // Needed after the direct insert and before the edit, so that the station is already
        // published under the old genre.
        rebuildPublishedTree();

        ZelEditedListItem item(genre, name + QStringLiteral(", edited"));
        item.toDelete = remove;
        const QList<ZelEditedListItem> items { item };
        QCOMPARE(request(ttApplyEditedList, payloadOf(QStringLiteral("genre"), items)).payload, QByteArray());
        const QString difference = publishedTreeDifference({ QTest::currentDataTag() });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void playlistsAreAnsweredWhole()
    {
        ZelPlaylist first(-1, QStringLiteral("Morning"));
        const QList<ZelPlaylist> afterFirst
            = readBytes<QList<ZelPlaylist>>(request(ttUpdatePlaylist, payloadOf(first)).payload);
        QVERIFY(namesOf(afterFirst).contains(QStringLiteral("Morning")));
        ZelPlaylist second(-1, QStringLiteral("Evening"));
        const QList<ZelPlaylist> afterSecond
            = readBytes<QList<ZelPlaylist>>(request(ttUpdatePlaylist, payloadOf(second)).payload);
        // Compared with the earlier reply and not with a fixed number, because other slots leave
        // playlists in the database.
        QCOMPARE(afterSecond.size(), afterFirst.size() + 1);
        QVERIFY(namesOf(afterSecond).contains(QStringLiteral("Morning")));
        QVERIFY(m_log.contains(QStringLiteral("Update playlist.")));

        // Both playlists were sent with id -1, so the id to remove has to come from the reply.
        qint64 morning = -1;
        for (const ZelPlaylist &playlist : afterSecond) {
            if (playlist.Name == QStringLiteral("Morning"))
                morning = playlist.id;
        }
        // The second value is the delete flag; false removes the row alone. One playlist was added
        // and one removed since afterFirst, so the sizes must agree again.
        const QList<ZelPlaylist> afterRemoval
            = readBytes<QList<ZelPlaylist>>(request(ttRemovePlaylist, payloadOf(morning, false)).payload);
        QCOMPARE(afterRemoval.size(), afterFirst.size());
        QVERIFY(!namesOf(afterRemoval).contains(QStringLiteral("Morning")));
        QVERIFY(m_log.contains(QStringLiteral("Remove playlist.")));
    }

    // With the delete flag only a playlist file inside a library goes; the
    // row goes in every case.
    void removalDeletesOnlyPlaylistFilesInALibrary_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("linkTarget");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("inside") << "library/mix.m3u" << QString() << true << true;
        // The suffix has to be matched without regard to case.
        QTest::newRow("inside, upper-case suffix") << "library/mix.M3U8" << QString() << true << true;
        QTest::newRow("inside, flag not set") << "library/keep.m3u" << QString() << false << false;
        QTest::newRow("outside every library") << "outside.m3u" << QString() << true << false;
        // As text this path starts with the library folder, yet it leads out of it, so a plain
        // prefix comparison would delete the file.
        QTest::newRow("back out of the library") << "library/../outside2.m3u" << QString() << true << false;
        // The link lies in the library but its target does not; what counts is where the path
        // really leads.
        QTest::newRow("link inside, target outside") << "library/link.m3u"
                                                     << "target.m3u" << true << false;
        QTest::newRow("not a playlist file") << "library/song.flac" << QString() << true << false;
    }

    void removalDeletesOnlyPlaylistFilesInALibrary()
    {
        QFETCH(QString, file);
        QFETCH(QString, linkTarget);
        QFETCH(bool, flag);
        QFETCH(bool, deleted);
        const QString path = m_files.filePath(file);
        // This is the real file whose survival is checked. It differs from path only in the link
        // row, where path names the link and existing its target.
        QString existing = path;
        if (linkTarget.isEmpty()) {
            QVERIFY(makeFile(path, 0, "#EXTM3U\n"));
        } else {
            existing = m_files.filePath(linkTarget);
            QVERIFY(makeFile(existing, 0, "#EXTM3U\n"));
            QVERIFY(QFile::link(existing, path));
        }

        ZelPlaylist playlist(-1, QStringLiteral("To remove"), path);
        const QList<ZelPlaylist> stored
            = readBytes<QList<ZelPlaylist>>(request(ttUpdatePlaylist, payloadOf(playlist)).payload);
        qint64 id = -1;
        for (const ZelPlaylist &entry : stored) {
            // Every row stores the name "To remove", so the playlist is found by its file name.
            // This also requires the path to come back exactly as it was sent, "library/.."
            // included.
            if (entry.FileName == path)
                id = entry.id;
        }
        QVERIFY(id > 0);

        const QList<ZelPlaylist> left
            = readBytes<QList<ZelPlaylist>>(request(ttRemovePlaylist, payloadOf(id, flag)).payload);
        for (const ZelPlaylist &entry : left)
            QVERIFY(entry.id != id);
        QCOMPARE(!QFileInfo::exists(existing), deleted);
        // A refusal is logged only when deletion was asked for; without the flag there is nothing
        // to refuse.
        if (flag && !deleted)
            QVERIFY(m_log.anyContains(QStringLiteral("it is not deleted")));
        // Clears what a refused deletion leaves behind. Where the file is already gone, or both
        // paths are the same, the call just returns false, which is ignored.
        QFile::remove(path);
        QFile::remove(existing);
    }

    // The file lies in a library folder named by its canonical path only
    // when the library's own path leads there.
    void playlistFileCheckComparesPathElements()
    {
        // The name "library2" begins with "library", so a comparison of bare text would take the
        // file for one inside the library folder.
        const QString sibling = m_files.filePath(QStringLiteral("library2"));
        QVERIFY(QDir().mkpath(sibling));
        const QString file = sibling + QStringLiteral("/a.m3u");
        QVERIFY(makeFile(file, 0, "#EXTM3U\n"));
        QCOMPARE(ZelListTaskHandlers::deletablePlaylistFile(file, { libraryFolder() }), QString());
        // A library path ending in a slash must work as well, and the result is the canonical path
        // of the file, not the one passed in.
        QCOMPARE(ZelListTaskHandlers::deletablePlaylistFile(file, { sibling + QLatin1Char('/') }),
            QFileInfo(file).canonicalFilePath());
        // A library without a path must match no file, although every path starts with an empty
        // text.
        QCOMPARE(ZelListTaskHandlers::deletablePlaylistFile(file, { QString() }), QString());
    }

    void failuresStopAtTheReplyLimit()
    {
        // Failures recorded by other slots would take up places in the list and change the counts
        // below.
        QVERIFY(m_rows->exec(QStringLiteral("delete from Track_Failures")));
        const QString big = m_files.filePath(QStringLiteral("big.flac"));
        const QString second = m_files.filePath(QStringLiteral("second.flac"));
        const QString small = m_files.filePath(QStringLiteral("small.flac"));
        const QString missing = m_files.filePath(QStringLiteral("missing.flac"));
        const QString fifo = m_files.filePath(QStringLiteral("fifo.flac"));
        QVERIFY(makeFile(big, 40 * MiB, "big"));
        QVERIFY(makeFile(second, 30 * MiB, "second"));
        QVERIFY(makeFile(small, 10, "small"));
        // Opening a FIFO for reading normally blocks until a writer appears, and there is none
        // here, so the handler must pass it over without waiting on it.
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // In list order: what cannot be read is left out, the second large
        // file would cross 64 MiB, and what follows it is not listed.
        const QList<QString> order { missing, fifo, big, second, small };
        QList<qint64> ids;
        for (const QString &path : order) {
            // The ids follow the list order, so index 2 is big.flac and index 3 is second.flac in
            // the checks below.
            ids.append(trackFor(path));
            QVERIFY(
                m_db->addTrackFailure(ids.last(), QStringLiteral("failed: ") + QFileInfo(path).fileName()));
        }

        const Reply reply = request(ttGetAllTrackFailures);
        // The limit covers the whole payload, names and descriptions included, not just the file
        // contents.
        QVERIFY(reply.payload.size() <= ZelListTaskHandlers::MAX_FAILURES_REPLY);
        const QList<ZelTrackFailure> withContent = readBytes<QList<ZelTrackFailure>>(reply.payload);
        // Of five failures two are listed: the unreadable two are skipped, big.flac takes 40 of
        // the 64 MiB, and second.flac would bring the total to 70, so it is listed without content
        // and ends the list before small.flac.
        QCOMPARE(withContent.size(), 2);
        QCOMPARE(withContent.at(0).idTrack, ids.at(2));
        QCOMPARE(withContent.at(0).fileName, QStringLiteral("big.flac"));
        QCOMPARE(withContent.at(0).size, 40 * MiB);
        QCOMPARE(withContent.at(0).content.size(), 40 * MiB);
        QVERIFY(withContent.at(0).content.startsWith("big"));
        QCOMPARE(withContent.at(0).description, QStringLiteral("failed: big.flac"));
        QCOMPARE(withContent.at(1).idTrack, ids.at(3));
        QCOMPARE(withContent.at(1).fileName, QStringLiteral("second.flac"));
        // The true size is reported although the content is withheld, so the receiver can tell a
        // large file from an empty one.
        QCOMPARE(withContent.at(1).size, 30 * MiB);
        QVERIFY(withContent.at(1).content.isEmpty());

        // The information request must pick the same tracks and sizes as the full one, but leaves
        // out the content even for big.flac, which would fit.
        const QList<ZelTrackFailure> info = failures(ttGetTrackFailuresInfo);
        QCOMPARE(info.size(), 2);
        for (int i = 0; i < info.size(); ++i) {
            QCOMPARE(info.at(i).idTrack, withContent.at(i).idTrack);
            QCOMPARE(info.at(i).size, withContent.at(i).size);
            QVERIFY(info.at(i).content.isEmpty());
        }
        QFile::remove(fifo);
        QFile::remove(big);
        QFile::remove(second);
    }

    void aSingleFileAboveTheLimitHasNoContent()
    {
        QVERIFY(m_rows->exec(QStringLiteral("delete from Track_Failures")));
        const QString huge = m_files.filePath(QStringLiteral("huge.flac"));
        // 70 MiB exceeds the 64 MiB limit on its own, so the limit is crossed by the very first
        // file.
        QVERIFY(makeFile(huge, 70 * MiB));
        const qint64 track = trackFor(huge);
        QVERIFY(m_db->addTrackFailure(track, QStringLiteral("too big")));
        const QList<ZelTrackFailure> list = failures(ttGetAllTrackFailures);
        // The failure is still listed, so an oversized file does not hide that its track failed.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().idTrack, track);
        QCOMPARE(list.first().size, 70 * MiB);
        QVERIFY(list.first().content.isEmpty());
        QFile::remove(huge);
    }

    // With a list of tracks only their failures go; a list that cannot be
    // read whole erases nothing. (Without a list every failure goes: below.)
    void erasingListedFailuresKeepsTheOthers_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("two of three") << true;
        QTest::newRow("cut list") << false;
    }

    void erasingListedFailuresKeepsTheOthers()
    {
        QFETCH(bool, whole);
        QVERIFY(m_rows->exec(QStringLiteral("delete from Track_Failures")));
        QList<qint64> tracks;
        // The files are never created, as erasing concerns the failure rows alone.
        for (const char *name : { "one.flac", "two.flac", "three.flac" }) {
            tracks.append(trackFor(m_files.filePath(QLatin1String(name))));
            QVERIFY(m_db->addTrackFailure(tracks.last(), QStringLiteral("failed")));
        }
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        // The payload is built by hand here, so the stream version has to be set before anything
        // is written.
        out.setVersion(ZEL_STREAM_VERSION);
        // The first and the last track are listed, which leaves the middle one as the only
        // expected survivor.
        zelWriteList(out, QList<qint64> { tracks.at(0), tracks.at(2) });
        // The cut falls into the last id while the first is still complete, so a handler that
        // erased entry by entry would be caught.
        if (!whole)
            payload.chop(4);
        m_client.send(ttEraseAllTrackFailure, payload);
        // Tasks run in order: once this one is answered, the erase is done.
        request(ttGetLibrariesInfoSummary, payloadOf(qint64(-1)));
        // The tracks were added one after the other, so sorting by id gives the order of the list.
        QCOMPARE(DbRows::ids(*m_db, QStringLiteral("select idTrack from Track_Failures order by idTrack")),
            whole ? QList<qint64> { tracks.at(1) } : tracks);
    }

    // An empty payload, unlike a cut list, asks for every failure to go, including those the slot
    // before has left.
    void erasingFailuresSendsNothing()
    {
        const qint64 track = trackFor(m_files.filePath(QStringLiteral("gone.flac")));
        QVERIFY(m_db->addTrackFailure(track, QStringLiteral("gone")));
        m_client.send(ttEraseAllTrackFailure, QByteArray());
        // No reply signals the end of the job, so the count is polled until it reaches zero or the
        // time runs out.
        QTRY_COMPARE(m_rows->value(QStringLiteral("select count(*) from Track_Failures")).toLongLong(), 0);
        // Checked after the rows are gone, when a reply would be due: nothing may arrive for 100
        // ms.
        QVERIFY(m_client.staysQuiet(100));
    }
};

// Runs the slots with an event loop but without a graphical application, so no display is needed.
QTEST_GUILESS_MAIN(TestListTasks)
#include "tst_listtasks.moc"
