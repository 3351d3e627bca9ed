#include "logcapture.h"
#include "mediadbfixture.h"
#include "streamhelpers.h"
#include "zelsecretbox.h"
#include "zelstream.h"

#include <QFile>
#include <QtTest>

// The file runs in a zone with summer time, so its rows around the changes
// mean what they say. Set before anything reads the zone: Qt and the C
// library keep what they read first.
const bool zoneSet = qputenv("TZ", "Europe/Berlin");

class TestZelMediaDbStores : public QObject
{
    Q_OBJECT

private slots:
    void libraryWithoutNameIsRoot()
    {
        MediaDbFixture f;
        ZelLibrary library(-1, QString(), QStringLiteral("/music"));
        QVERIFY(f.db().updateLibrary(library));
        QCOMPARE(library.Name, QStringLiteral("Root"));
        QVERIFY(library.id > 0);
        QCOMPARE(f.value("select Name from Library where id = ?", { library.id }).toString(),
            QStringLiteral("Root"));
        // The Deleted column's default is 1: the insert always writes the flag.
        QCOMPARE(f.value("select Deleted from Library where id = ?", { library.id }).toInt(), 0);

        // A direct insert without a name is refused.
        ZelLibrary nameless(-1, QString(), QStringLiteral("/x"));
        QVERIFY(!f.db().insertLibrary(nameless));
        QCOMPARE(nameless.id, qint64(-1));
    }

    void storeOfUnknownIdInserts()
    {
        MediaDbFixture f;
        ZelLibrary library(4711, QStringLiteral("Jazz"), QStringLiteral("/jazz"));
        QVERIFY(f.db().updateLibrary(library));
        QVERIFY(library.id != 4711 && library.id > 0);
        QCOMPARE(f.db().getLibrary(library.id).Name, QStringLiteral("Jazz"));

        library.Name = QStringLiteral("Jazz & Blues");
        QVERIFY(f.db().updateLibrary(library));
        QCOMPARE(f.count("Library"), qint64(1));
        QCOMPARE(f.cache().libraries.value(library.id).Name, QStringLiteral("Jazz & Blues"));
    }

    void trackInsertFillsGaps()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelTrack track = unstoredTrack(library.id);
        track.Size = (qint64(1) << 32) + 5;
        QVERIFY(f.db().updateTrack(track));
        QVERIFY(track.Added.isValid());
        QVERIFY(f.value("select idAlbum from Track where id = ?", { track.id }).isNull());
        QCOMPARE(f.value("select Size from Track where id = ?", { track.id }).toLongLong(), track.Size);

        ZelTrack refused = track;
        refused.FileName.clear();
        QVERIFY(!f.db().insertTrack(refused));
        QCOMPARE(refused.id, qint64(-1));
    }

    // A failed update leaves the file as it was, so the cache must keep the
    // record that the file still holds.
    void failedTrackUpdateLeavesCache_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("live track") << false;
        QTest::newRow("marked deleted") << true;
    }

    void failedTrackUpdateLeavesCache()
    {
        QFETCH(bool, deleted);
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelTrack track = f.addTrack(library.id, -1, QStringLiteral("one.mp3"));
        QCOMPARE(f.db().getTrack(track.id).Title, QStringLiteral("one.mp3"));

        ZelTrack changed = track;
        changed.Title = QStringLiteral("changed");
        changed.idLibrary = 9999; // no such library: the foreign key refuses the row
        changed.Deleted = deleted;
        QVERIFY(!f.db().updateTrack(changed));
        QVERIFY(f.cache().tracks.contains(track.id));
        QCOMPARE(f.cache().tracks.value(track.id).Title, QStringLiteral("one.mp3"));
        QCOMPARE(f.db().getTrack(track.id).Title, QStringLiteral("one.mp3"));
    }

    // A writer holding an old copy of a track writes one column of the row
    // as it stands: an edit stored since keeps its other columns, a removed
    // track is not stored again, and the cache follows the row.
    void oneColumnWriteOfAStoredTrack_data()
    {
        QTest::addColumn<QString>("column");
        QTest::newRow("size") << "Size";
        QTest::newRow("need-to-update flag") << "NeedToUpdate";
    }

    void oneColumnWriteOfAStoredTrack()
    {
        QFETCH(QString, column);
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const ZelTrack kept = f.addTrack(library.id, -1, QStringLiteral("kept.mp3"));
        const ZelTrack removed = f.addTrack(library.id, -1, QStringLiteral("removed.mp3"));
        const bool size = column == QLatin1String("Size");
        const auto write = [&](qint64 id) {
            return size ? f.db().updateTrackSize(id, 123456) : f.db().setTrackNeedToUpdate(id, true);
        };

        // Meanwhile: a tag edit of one, the removal of the other.
        ZelTrack edited = f.db().getTrack(kept.id);
        edited.Title = QStringLiteral("Edited meanwhile");
        QVERIFY(f.db().updateTrack(edited));
        QVERIFY(f.db().deleteTrack(removed.id));

        QVERIFY(write(kept.id));
        QVERIFY(write(removed.id));
        QCOMPARE(f.count("Track"), qint64(1));
        QCOMPARE(f.value("select count(*) from Track where FileName = ?", { QStringLiteral("removed.mp3") })
                     .toInt(),
            0);
        const ZelTrack stored = f.db().getTrack(kept.id);
        QCOMPARE(stored.Title, QStringLiteral("Edited meanwhile"));
        QCOMPARE(f.value("select Title from Track where id = ?", { kept.id }).toString(),
            QStringLiteral("Edited meanwhile"));
        if (size) {
            QCOMPARE(
                f.value("select Size from Track where id = ?", { kept.id }).toLongLong(), qint64(123456));
            QCOMPARE(stored.Size, qint64(123456));
        } else {
            QCOMPARE(f.value("select NeedToUpdate from Track where id = ?", { kept.id }).toInt(), 1);
            QVERIFY(stored.NeedToUpdate);
            QVERIFY(f.db().setTrackNeedToUpdate(kept.id, false));
            QVERIFY(!f.db().getTrack(kept.id).NeedToUpdate);
        }
        // The same value again changes nothing, and the cache is not touched.
        const quint64 writes = f.cache().writeCount();
        if (size)
            QVERIFY(f.db().updateTrackSize(kept.id, 123456));
        else
            QVERIFY(f.db().setTrackNeedToUpdate(kept.id, false));
        QCOMPARE(f.cache().writeCount(), writes);
    }

    // The write-back's mark holds the fields due and moves on with every
    // mark: a writer clears it only as it read it, so an edit stored while
    // the file was written stays due; a store of the row keeps the mark.
    void aMarkIsClearedOnlyAsItWasRead()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const ZelTrack track = f.addTrack(library.id, -1, QStringLiteral("marked.mp3"));
        const quint32 title = 0x2;
        const quint32 year = 0x20;
        QCOMPARE(f.db().trackWriteBackMark(track.id), qint64(0));
        QVERIFY(f.db().markTrackForWriteBack(track.id, title));
        const qint64 read = f.db().trackWriteBackMark(track.id);
        QCOMPARE(read, qint64(title));
        QVERIFY(f.db().getTrack(track.id).NeedToUpdate);

        // An edit meanwhile: the mark read is no longer the mark.
        QVERIFY(f.db().markTrackForWriteBack(track.id, year));
        QVERIFY(!f.db().clearTrackWriteBack(track.id, read));
        const qint64 now = f.db().trackWriteBackMark(track.id);
        QCOMPARE(quint32(now), title | year);
        QVERIFY(f.db().getTrack(track.id).NeedToUpdate);

        // A scan or an edit storing the row as it read it keeps the mark.
        ZelTrack stored = f.db().getTrack(track.id);
        stored.Title = QStringLiteral("Stored again");
        QVERIFY(f.db().updateTrack(stored));
        QCOMPARE(f.db().trackWriteBackMark(track.id), now);

        QVERIFY(f.db().clearTrackWriteBack(track.id, now));
        QCOMPARE(f.db().trackWriteBackMark(track.id), qint64(0));
        QVERIFY(!f.db().getTrack(track.id).NeedToUpdate);
        QCOMPARE(f.value("select count(*) from Track where NeedToUpdate <> 0").toInt(), 0);

        // The same record, read while the track was due and stored after the
        // mark was cleared (a scan's), marks nothing: it marked every field,
        // and the file was given the album's values and cover unasked.
        stored.Title = QStringLiteral("Stored late");
        QVERIFY(stored.NeedToUpdate);
        QVERIFY(f.db().updateTrack(stored));
        QCOMPARE(f.db().trackWriteBackMark(track.id), qint64(0));
        QVERIFY(!stored.NeedToUpdate);
        QVERIFY(!f.db().getTrack(track.id).NeedToUpdate);
        QCOMPARE(f.db().getTrack(track.id).Title, QStringLiteral("Stored late"));

        // A record read before an edit marked the row (a scan's), stored
        // after it, leaves the edit due: it read no mark to clear.
        const ZelTrack readBefore = f.db().getTrack(track.id);
        QVERIFY(!readBefore.NeedToUpdate);
        QVERIFY(f.db().markTrackForWriteBack(track.id, title));
        const qint64 edited = f.db().trackWriteBackMark(track.id);
        ZelTrack scanned = readBefore;
        scanned.Title = QStringLiteral("Scanned");
        QVERIFY(f.db().updateTrack(scanned));
        QCOMPARE(f.db().trackWriteBackMark(track.id), edited);
        QVERIFY(scanned.NeedToUpdate);
        QVERIFY(f.db().getTrack(track.id).NeedToUpdate);
        QCOMPARE(f.value("select count(*) from Track where NeedToUpdate <> 0").toInt(), 1);
    }

    void deletedTrackLeavesCache()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelTrack track = f.addTrack(library.id, -1, QStringLiteral("one.mp3"));
        f.db().getTrack(track.id);
        {
            ZelMediaDbCache::WriteScope scope(f.cache());
            f.cache().trackArtistIds.insert(track.id, { 1, -1, -1, -1 });
            f.cache().trackGenreIds.insert(track.id, 3);
        }
        track.Deleted = true;
        QVERIFY(f.db().updateTrack(track));
        QVERIFY(!f.cache().tracks.contains(track.id));
        QVERIFY(!f.cache().trackArtistIds.contains(track.id));
        QVERIFY(!f.cache().trackGenreIds.contains(track.id));
    }

    // A new track goes into the cache as the file gives it back, so the
    // look-ups right after the insert need no statement; a value that would
    // not come back unchanged keeps it out, and the file answers.
    void newTrackIsCachedAsStored_data()
    {
        QTest::addColumn<QDateTime>("added");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("cached");
        const auto at = [](const char *utc) {
            return QDateTime::fromMSecsSinceEpoch(
                QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODateWithMs).toMSecsSinceEpoch());
        };
        const QDateTime summer = at("2025-06-01T10:00:00.123Z");
        const QDateTime winter = QDateTime::fromSecsSinceEpoch(1700000000);
        // 02:30 on 2026-10-25 comes twice in Berlin; what the file keeps is
        // the local date and time, and a read makes one of the two of it.
        const QDateTime firstPass = at("2026-10-25T00:30:00Z");
        const QDateTime secondPass = at("2026-10-25T01:30:00Z");
        const QDateTime afterGap = at("2026-03-29T01:00:00Z");
        QTest::newRow("local times") << summer << winter << "Song" << true;
        QTest::newRow("no title") << summer << winter << QString() << true;
        QTest::newRow("added by the insert") << QDateTime() << winter << "Song" << true;
        QTest::newRow("summer time ends, first pass") << firstPass << secondPass << "Song" << true;
        QTest::newRow("summer time ends, second pass") << secondPass << firstPass << "Song" << true;
        QTest::newRow("summer time begins") << afterGap << afterGap.addSecs(-1) << "Song" << true;
        QTest::newRow("time in UTC") << summer << winter.toUTC() << "Song" << false;
        QTest::newRow("no modification time") << summer << QDateTime() << "Song" << false;
        QTest::newRow("lone surrogate") << summer << winter << QString(QChar(0xd800)) + "x" << false;
    }

    void newTrackIsCachedAsStored()
    {
        QFETCH(QDateTime, added);
        QFETCH(QDateTime, modified);
        QFETCH(QString, title);
        QFETCH(bool, cached);
        QCOMPARE(summerTimeZone(), true);

        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelTrack track = unstoredTrack(library.id);
        track.Title = title;
        track.Added = added;
        track.Modified = modified;
        track.TrackNumber = 3;
        track.Reserved = true;
        track.GaplessCount = 2;
        QVERIFY(f.db().insertTrack(track));
        QCOMPARE(f.cache().tracks.contains(track.id), cached);

        const ZelTrack answered = f.db().getTrack(track.id);
        const ZelTrack read
            = f.db().getById<ZelTrack>(QStringLiteral("Track"), QStringLiteral("id"), track.id);
        QCOMPARE(read.id, track.id);
        QCOMPARE(streamBytes(answered), streamBytes(read));
        QCOMPARE(answered.Added.toMSecsSinceEpoch(), read.Added.toMSecsSinceEpoch());
        QCOMPARE(answered.Modified.toMSecsSinceEpoch(), read.Modified.toMSecsSinceEpoch());
        QCOMPARE(answered.Modified.timeSpec(), read.Modified.timeSpec());
        QCOMPARE(answered.Title.isNull(), read.Title.isNull());

        // The links of a new track are known to be none, and are so.
        ZelMediaDbCache fileCache;
        ZelMediaDb file;
        file.setCache(&fileCache);
        QVERIFY(f.cache().trackConductorIds.contains(track.id));
        QVERIFY(f.cache().trackInstrumentIds.contains(track.id));
        QCOMPARE(f.db().getTrackArtistIds(track.id), file.getTrackArtistIds(track.id));
        QCOMPARE(f.db().getTrackInstrumentIds(track.id), file.getTrackInstrumentIds(track.id));
        QCOMPARE(f.db().getTrackComposerId(track.id), file.getTrackComposerId(track.id));
        QCOMPARE(f.db().getTrackConductorId(track.id), file.getTrackConductorId(track.id));
        QCOMPARE(f.db().getTrackOrchestraId(track.id), file.getTrackOrchestraId(track.id));
        QCOMPARE(f.db().getTrackGenreId(track.id), file.getTrackGenreId(track.id));
        QCOMPARE(f.db().getTrackGroupingId(track.id), file.getTrackGroupingId(track.id));
    }

    void equalAlbumIsNotWritten()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelAlbum album = f.addAlbum(library.id, QStringLiteral("Kind of Blue"));
        f.db().getAlbum(album.id);
        const quint64 writes = f.cache().writeCount();
        QVERIFY(f.db().updateAlbum(album));
        QCOMPARE(f.cache().writeCount(), writes);

        album.Year = 1959;
        QVERIFY(f.db().updateAlbum(album));
        QCOMPARE(f.value("select Year from Album where id = ?", { album.id }).toInt(), 1959);
        QCOMPARE(f.cache().albums.value(album.id).Year, quint32(1959));
    }

    void compilationLosesItsAlbumArtist()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelAlbum album = f.addAlbum(library.id, QStringLiteral("Hits"));
        ZelArtist artist(-1, QStringLiteral("Various"));
        QVERIFY(f.db().updateArtist(artist));
        QVERIFY(f.run("insert into Album_Artist (idAlbum, idArtist) values (?, ?)", { album.id, artist.id }));
        f.cache().store(f.cache().albumArtistIds, album.id, artist.id);

        // Without the flag the link stays.
        album.Year = 2001;
        QVERIFY(f.db().updateAlbum(album));
        QCOMPARE(f.count("Album_Artist", "idAlbum = ?", { album.id }), qint64(1));

        album.Compilation = true;
        QVERIFY(f.db().updateAlbum(album));
        QCOMPARE(f.count("Album_Artist", "idAlbum = ?", { album.id }), qint64(0));
        QVERIFY(!f.cache().albumArtistIds.contains(album.id));
    }

    void nameStoreRenamesByTemplate()
    {
        MediaDbFixture f;
        ZelArtist first(-1, QStringLiteral("Blue Hour"));
        QVERIFY(f.db().updateArtist(first));

        ZelArtist direct(-1, QStringLiteral("blue hour!"));
        QVERIFY(!f.db().insertArtist(direct));
        QCOMPARE(direct.id, first.id);

        ZelArtist second(-1, QStringLiteral("blue hour!"));
        QVERIFY(f.db().updateArtist(second));
        QCOMPARE(second.id, first.id);
        QCOMPARE(f.count("Artist"), qint64(1));
        QCOMPARE(f.value("select Name from Artist where id = ?", { first.id }).toString(),
            QStringLiteral("blue hour!"));
        QCOMPARE(f.db().getArtist(first.id).Name, QStringLiteral("blue hour!"));

        // A name without letters or digits never matches: each store adds a row.
        for (int i = 0; i < 2; ++i) {
            ZelComposer symbols(-1, QStringLiteral("!!!"));
            QVERIFY(f.db().updateComposer(symbols));
            QVERIFY(f.value("select Template from Composer where id = ?", { symbols.id }).isNull());
        }
        QCOMPARE(f.count("Composer"), qint64(2));

        ZelInstrument nameless;
        QVERIFY(!f.db().updateInstrument(nameless));
    }

    // A row whose template was stored empty (the list editor writes it so)
    // is no match for another name without letters or digits: the two names
    // stay two rows instead of one taking the other's place.
    void emptyTemplateRowIsNoMatch()
    {
        MediaDbFixture f;
        QVERIFY(f.run("insert into Artist (Name, Template) values ('?\?\?', '')"));
        ZelArtist symbols(-1, QStringLiteral("!!!"));
        QVERIFY(f.db().insertArtist(symbols));
        QVERIFY(symbols.id > 0);
        QCOMPARE(f.count("Artist"), qint64(2));
        QCOMPARE(f.db().getArtist(symbols.id).Name, QStringLiteral("!!!"));
    }

    void coverInsertKeepsOneCoverPerAlbum()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const ZelAlbum album = f.addAlbum(library.id, QStringLiteral("A"));
        const ZelAlbum other = f.addAlbum(library.id, QStringLiteral("B"));
        ZelCoverArt kept(-1, QStringLiteral("b.jpg"), QString(), QString(), other.id);
        QVERIFY(f.db().updateCoverArt(kept));

        QList<qint64> ids;
        for (const QString &name :
            { QStringLiteral("1.jpg"), QStringLiteral("2.jpg"), QStringLiteral("3.jpg") }) {
            ZelCoverArt cover(-1, name, QString(), QString(), album.id);
            QVERIFY(f.db().insertCoverArt(cover));
            ids.append(cover.id);
            QCOMPARE(f.count("CoverArt", "idAlbum = ?", { album.id }), qint64(1));
        }
        QCOMPARE(f.value("select FileName from CoverArt where idAlbum = ?", { album.id }).toString(),
            QStringLiteral("3.jpg"));
        QCOMPARE(f.count("CoverArt", "idAlbum = ?", { other.id }), qint64(1));
        QCOMPARE(f.db().getCoverArt(ids.first()).id, qint64(-1));

        ZelCoverArt refused(-1, QStringLiteral("x.jpg"), QString(), QString(), -1);
        QVERIFY(!f.db().insertCoverArt(refused));
    }

    void coverMovesBetweenCachedAlbumLists()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const ZelAlbum from = f.addAlbum(library.id, QStringLiteral("From"));
        const ZelAlbum to = f.addAlbum(library.id, QStringLiteral("To"));
        ZelCoverArt cover(-1, QStringLiteral("c.jpg"), QString(), QString(), from.id);
        QVERIFY(f.db().updateCoverArt(cover));
        {
            ZelMediaDbCache::WriteScope scope(f.cache());
            f.cache().albumCoverArtIds.insert(from.id, { cover.id });
            f.cache().albumCoverArtIds.insert(to.id, {});
        }
        cover.idAlbum = to.id;
        QVERIFY(f.db().updateCoverArt(cover));
        QCOMPARE(f.cache().albumCoverArtIds.value(from.id), QList<qint64>());
        QCOMPARE(f.cache().albumCoverArtIds.value(to.id), QList<qint64>({ cover.id }));
        QCOMPARE(f.cache().coverArts.value(cover.id).idAlbum, to.id);
    }

    void playlistEntriesAreRenumbered()
    {
        MediaDbFixture f;
        ZelPlaylist playlist(-1, QStringLiteral("Evening"));
        playlist.entries = { ZelPlaylistEntry(1, 10), ZelPlaylistEntry(2, 20), ZelPlaylistEntry(1, 30) };
        QVERIFY(f.db().updatePlaylist(playlist));
        QVERIFY(playlist.id > 0);

        playlist.entries = { ZelPlaylistEntry(1, 30), ZelPlaylistEntry(1, 10) };
        playlist.Name = QString();
        QVERIFY(f.db().updatePlaylist(playlist));
        QCOMPARE(f.count("PlaylistEntry", "idPlaylist = ?", { playlist.id }), qint64(2));
        QCOMPARE(f.value("select idEntry from PlaylistEntry where idPlaylist = ? and OrderKey = 0",
                      { playlist.id })
                     .toLongLong(),
            qint64(30));
        QCOMPARE(f.value("select Name from Playlist where id = ?", { playlist.id }).toString(), QString());

        playlist.entries.clear();
        QVERIFY(f.db().updatePlaylist(playlist));
        QCOMPARE(f.count("PlaylistEntry", "idPlaylist = ?", { playlist.id }), qint64(0));
    }

    void radioGetsTopLevelGenre()
    {
        MediaDbFixture f;
        ZelRadio radio;
        radio.Title = QStringLiteral("Night Jazz");
        radio.Url = QStringLiteral("http://radio.invalid/jazz");
        radio.genre.Name = QStringLiteral("jazz!");
        QVERIFY(f.db().updateRadio(radio));
        QVERIFY(radio.genre.id > 0);
        QCOMPARE(radio.genre.idParent, qint64(-1));
        QCOMPARE(f.value("select Template from GenreTree where id = ?", { radio.genre.id }).toString(),
            QStringLiteral("jazz"));
        QCOMPARE(
            f.value("select idGenre from Radio where id = ?", { radio.id }).toLongLong(), radio.genre.id);

        radio.Url.clear();
        QVERIFY(!f.db().updateRadio(radio));

        ZelRadioInfo info;
        info.idRadio = radio.id;
        info.Name = QStringLiteral("first");
        QVERIFY(f.db().updateRadioInfo(info));
        info.Name = QStringLiteral("second");
        QVERIFY(f.db().updateRadioInfo(info));
        QCOMPARE(info.idRadio, radio.id);
        QCOMPARE(f.count("RadioInfo"), qint64(1));
        QCOMPARE(f.value("select Name from RadioInfo").toString(), QStringLiteral("second"));
    }

    // The password never reaches the file or the log in clear, and reads back.
    void sharePasswordIsSealed()
    {
        LogCapture log;
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const QString password = QStringLiteral("Tr0ub4dor&3");
        ZelNetworkShare share = testShare(library.id, password);
        QVERIFY(f.db().updateNetworkShare(share));
        QCOMPARE(share.idLibrary, library.id);

        const QString stored = f.value("select Password from NetworkShare").toString();
        QVERIFY(ZelSecretBox::isSealed(stored));
        QCOMPARE(f.value("select Path from NetworkShare").toString(), QStringLiteral("Music/Rock"));

        const ZelNetworkShare read = f.db().getNetworkShare(library.id);
        QCOMPARE(read.auth.password(), password);
        QCOMPARE(read.auth.login(), QStringLiteral("me"));
        QCOMPARE(read.path, share.path);

        // A failing insert reports its statement, still without the password.
        ZelNetworkShare orphan = share;
        orphan.idLibrary = 9999;
        QVERIFY(!f.db().insertNetworkShare(orphan));
        QVERIFY(log.anyContains(QStringLiteral("DB error")));

        QFile file(f.store().databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(password.toUtf8()));
        QVERIFY(!bytes.contains(
            QByteArray(reinterpret_cast<const char *>(password.utf16()), password.size() * 2)));
        QVERIFY(!log.anyContains(password));
    }

    void clearSharePasswordIsSealedOnNextStore()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        QVERIFY(
            f.run("insert into NetworkShare (idLibrary, ShareType, Machine, Resource, Path, Login, Password) "
                  "values (?, 1, 'nas', 'music', '', 'me', 'written-in-clear')",
                { library.id }));
        ZelNetworkShare share = f.db().getNetworkShare(library.id);
        QCOMPARE(share.auth.password(), QStringLiteral("written-in-clear"));
        QVERIFY(f.db().updateNetworkShare(share));
        QVERIFY(ZelSecretBox::isSealed(f.value("select Password from NetworkShare").toString()));
        QCOMPARE(f.db().getNetworkShare(library.id).auth.password(), QStringLiteral("written-in-clear"));
    }

    // The key file goes (restored from a backup without it, say): the sealed
    // password reads as unreadable, not as "", and a store keeps it, so it
    // opens again once the key file is back. No new key is made on the way.
    void unreadableSharePasswordIsKept()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelNetworkShare share = testShare(library.id, QStringLiteral("before-the-key-went"));
        QVERIFY(f.db().updateNetworkShare(share));
        const QString sealed = f.value("select Password from NetworkShare").toString();

        QFile key(ZelSecretBox::keyFilePath());
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray keyBytes = key.readAll();
        key.close();
        QVERIFY(key.remove());
        ZelSecretBox::forgetKeys();

        LogCapture log;
        ZelNetworkShare read = f.db().getNetworkShare(library.id);
        QCOMPARE(read.idLibrary, library.id);
        QVERIFY(read.auth.password().isEmpty());
        QVERIFY(read.passwordUnreadable());
        QCOMPARE(read.sealedPassword, sealed);
        QVERIFY(log.anyContains(QStringLiteral("the key file")));
        QVERIFY(log.anyContains(QStringLiteral("is missing")));
        QVERIFY(!log.anyContains(QStringLiteral("before-the-key-went")));
        QVERIFY2(!QFile::exists(ZelSecretBox::keyFilePath()), "reading must not make a key");

        // Stored again with another login, the sealed text stays as it was.
        read.auth = ZelAuthToken(QStringLiteral("someone-else"), QString());
        QVERIFY(f.db().updateNetworkShare(read));
        QCOMPARE(f.value("select Password from NetworkShare").toString(), sealed);
        QCOMPARE(f.value("select Login from NetworkShare").toString(), QStringLiteral("someone-else"));

        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write(keyBytes);
        key.close();
        ZelSecretBox::forgetKeys();
        QCOMPARE(f.db().getNetworkShare(library.id).auth.password(), QStringLiteral("before-the-key-went"));
    }

    // Without a usable key the share is not replaced, and the row it had stays.
    void shareReplacedWithoutKeyIsKept()
    {
        LogCapture log;
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelNetworkShare share = testShare(library.id, QStringLiteral("first"));
        QVERIFY(f.db().updateNetworkShare(share));
        const QString sealed = f.value("select Password from NetworkShare").toString();

        // A damaged key file is neither used nor replaced.
        ZelSecretBox::forgetKeys();
        QFile key(ZelSecretBox::keyFilePath());
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("short");
        key.close();

        ZelNetworkShare replacement = testShare(library.id, QStringLiteral("second"));
        replacement.machine = QStringLiteral("other-nas");
        QVERIFY(!f.db().updateNetworkShare(replacement));
        QCOMPARE(f.count("NetworkShare"), qint64(1));
        QCOMPARE(f.value("select Machine from NetworkShare").toString(), QStringLiteral("nas"));
        QCOMPARE(f.value("select Resource from NetworkShare").toString(), QStringLiteral("music"));
        QCOMPARE(f.value("select Path from NetworkShare").toString(), QStringLiteral("Music/Rock"));
        QCOMPARE(f.value("select Login from NetworkShare").toString(), QStringLiteral("me"));
        QCOMPARE(f.value("select Password from NetworkShare").toString(), sealed);
        QVERIFY(log.anyContains(QStringLiteral("is not stored")));
        QVERIFY(!log.anyContains(QStringLiteral("second")));
    }

    // The delete and the insert of a share replacement go together: a failed
    // insert leaves the old row, inside a transaction of the caller too.
    void failedShareInsertKeepsTheOldRow_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("on its own") << false;
        QTest::newRow("inside the caller's transaction") << true;
    }

    void failedShareInsertKeepsTheOldRow()
    {
        QFETCH(bool, inTransaction);
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelNetworkShare share = testShare(library.id, QStringLiteral("first"));
        QVERIFY(f.db().updateNetworkShare(share));
        // Refuses every new share row once the old one is gone.
        QVERIFY(f.run("create trigger refuseShares before insert on NetworkShare "
                      "begin select raise(abort, 'refused'); end"));

        if (inTransaction)
            QVERIFY(f.db().beginTransaction());
        ZelNetworkShare replacement = testShare(library.id, QStringLiteral("second"));
        replacement.machine = QStringLiteral("other-nas");
        QVERIFY(!f.db().updateNetworkShare(replacement));
        QCOMPARE(replacement.idLibrary, library.id);
        if (inTransaction)
            QVERIFY(f.db().commitTransaction());
        QCOMPARE(f.count("NetworkShare"), qint64(1));
        QCOMPARE(f.value("select Machine from NetworkShare").toString(), QStringLiteral("nas"));
        QCOMPARE(f.db().getNetworkShare(library.id).auth.password(), QStringLiteral("first"));
    }

    // The cache follows writes as they run; a batch that is rolled back must
    // not leave it ahead of the file, or reads would answer what was undone.
    void rolledBackBatchLeavesTheCacheTrue()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        const ZelAlbum album = f.addAlbum(library.id, QStringLiteral("Kept"));
        ZelTrack track = f.addTrack(library.id, album.id, QStringLiteral("kept.flac"));
        ZelArtist artist(-1, QStringLiteral("Stays"));
        QVERIFY(f.db().updateArtist(artist));
        QVERIFY(f.db().setTrackArtists(track.id, { artist.id }));
        ZelCoverArt cover(-1, QStringLiteral("/c/kept.jpg"), QString(), QString(), album.id);
        QVERIFY(f.db().updateCoverArt(cover));
        f.db().prepareCaches();

        QVERIFY(f.db().beginTransaction());
        ZelTrack changed = track;
        changed.Title = QStringLiteral("undone");
        QVERIFY(f.db().updateTrack(changed));
        ZelTrack added = f.addTrack(library.id, album.id, QStringLiteral("undone.flac"));
        QCOMPARE(f.db().getTrack(added.id).id, added.id);
        ZelArtist renamed = artist;
        renamed.Name = QStringLiteral("Undone");
        QVERIFY(f.db().updateArtist(renamed));
        ZelArtist other(-1, QStringLiteral("Other"));
        QVERIFY(f.db().updateArtist(other));
        QVERIFY(f.db().setTrackArtists(track.id, { other.id }));
        const ZelComposer composer
            = f.db().findOrCreateComposer(ZelComposer(-1, QStringLiteral("Undone")), true);
        QVERIFY(f.db().setTrackComposer(track.id, composer.id));
        ZelCoverArt moved = cover;
        moved.FileName = QStringLiteral("/c/undone.jpg");
        QVERIFY(f.db().updateCoverArt(moved));
        QVERIFY(f.db().makeAllGapless(ZelAlbum::gfAllGapless));
        QCOMPARE(f.db().getTrack(track.id).Title, QStringLiteral("undone"));
        QVERIFY(f.db().rollbackTransaction());

        // A second object with a cache of its own reads the file itself.
        ZelMediaDbCache fileCache;
        ZelMediaDb file;
        file.setCache(&fileCache);
        QCOMPARE(f.db().getTrack(track.id).Title, file.getTrack(track.id).Title);
        QCOMPARE(f.db().getTrack(track.id).Title, track.Title);
        QCOMPARE(f.db().getTrack(added.id).id, qint64(-1));
        QCOMPARE(f.db().getArtist(artist.id).Name, QStringLiteral("Stays"));
        QCOMPARE(f.db().getArtist(other.id).id, qint64(-1));
        QCOMPARE(f.db().getTrackArtistIds(track.id), file.getTrackArtistIds(track.id));
        QCOMPARE(f.db().getTrackComposerId(track.id), qint64(-1));
        QCOMPARE(f.db().getCoverArt(cover.id).FileName, QStringLiteral("/c/kept.jpg"));
        QCOMPARE(f.db().getAlbum(album.id).Gapless, file.getAlbum(album.id).Gapless);

        // A committed batch stays in the cache.
        QVERIFY(f.db().beginTransaction());
        changed.Title = QStringLiteral("committed");
        QVERIFY(f.db().updateTrack(changed));
        QVERIFY(f.db().commitTransaction());
        QCOMPARE(f.cache().tracks.value(track.id).Title, QStringLiteral("committed"));
    }

    // The cache keeps one copy of a folder's path and of an album's artist
    // slots for all the tracks that have them; a change or a rollback of one
    // track must not show through another.
    void sharedPartsFollowEachTrack()
    {
        MediaDbFixture f;
        const ZelLibrary library = f.addLibrary();
        ZelArtist artist(-1, QStringLiteral("Both"));
        QVERIFY(f.db().updateArtist(artist));
        ZelArtist other(-1, QStringLiteral("Other"));
        QVERIFY(f.db().updateArtist(other));
        ZelTrack first = unstoredTrack(library.id);
        ZelTrack second = unstoredTrack(library.id);
        second.FileName = QStringLiteral("two.flac");
        second.Title = second.FileName;
        QVERIFY(f.db().insertTrack(first));
        QVERIFY(f.db().insertTrack(second));
        QVERIFY(f.db().setTrackArtists(first.id, { artist.id }));
        QVERIFY(f.db().setTrackArtists(second.id, { artist.id }));
        const auto cachedTrack = [&](qint64 id) { return f.cache().tracks.value(id); };
        QCOMPARE(cachedTrack(first.id).FilePath.constData(), cachedTrack(second.id).FilePath.constData());
        QCOMPARE(f.cache().trackArtistIds.value(first.id).constData(),
            f.cache().trackArtistIds.value(second.id).constData());

        ZelMediaDbCache fileCache;
        ZelMediaDb file;
        file.setCache(&fileCache);
        const auto answersAsFile = [&] {
            for (qint64 id : { first.id, second.id }) {
                fileCache.clear();
                const ZelTrack answered = f.db().getTrack(id);
                QCOMPARE(streamBytes(answered), streamBytes(file.getTrack(id)));
                QCOMPARE(answered.Title.isNull(), file.getTrack(id).Title.isNull());
                QCOMPARE(f.db().getTrackArtistIds(id), file.getTrackArtistIds(id));
            }
        };
        answersAsFile();

        QVERIFY(f.db().beginTransaction());
        ZelTrack moved = second;
        moved.FilePath = QStringLiteral("/music/b");
        moved.Title = QStringLiteral("moved");
        QVERIFY(f.db().updateTrack(moved));
        QVERIFY(f.db().setTrackArtists(second.id, { other.id }));
        QCOMPARE(f.db().getTrack(first.id).FilePath, QStringLiteral("/music/a"));
        QCOMPARE(f.db().getTrack(second.id).FilePath, QStringLiteral("/music/b"));
        QCOMPARE(f.db().getTrackArtistIds(first.id).value(0), artist.id);
        QCOMPARE(f.db().getTrackArtistIds(second.id).value(0), other.id);
        QVERIFY(f.db().rollbackTransaction());
        answersAsFile();
        QCOMPARE(f.db().getTrack(second.id).FilePath, QStringLiteral("/music/a"));

        // Committed, the move and the new artist stay; the first track keeps
        // what it had.
        QVERIFY(f.db().beginTransaction());
        QVERIFY(f.db().updateTrack(moved));
        QVERIFY(f.db().setTrackArtists(second.id, { other.id }));
        QVERIFY(f.db().commitTransaction());
        answersAsFile();
        QCOMPARE(f.db().getTrack(second.id).FilePath, QStringLiteral("/music/b"));
        QCOMPARE(f.db().getTrack(first.id).FilePath, QStringLiteral("/music/a"));
    }

private:
    // Whether the zone set below is in force: a winter and a summer offset.
    static bool summerTimeZone()
    {
        return QDateTime(QDate(2025, 1, 15), QTime(12, 0)).offsetFromUtc() == 3600
            && QDateTime(QDate(2025, 7, 15), QTime(12, 0)).offsetFromUtc() == 7200;
    }

    // A track of the library, not stored yet.
    static ZelTrack unstoredTrack(qint64 idLibrary)
    {
        ZelTrack track;
        track.idLibrary = idLibrary;
        track.FilePath = QStringLiteral("/music/a");
        track.FileName = QStringLiteral("one.flac");
        return track;
    }

    static ZelNetworkShare testShare(qint64 idLibrary, const QString &password)
    {
        ZelNetworkShare share;
        share.idLibrary = idLibrary;
        share.shareType = 1;
        share.machine = QStringLiteral("nas");
        share.resource = QStringLiteral("music");
        share.path = { QStringLiteral("Music"), QStringLiteral("Rock") };
        share.auth = ZelAuthToken(QStringLiteral("me"), password);
        return share;
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbStores)
#include "tst_zelmediadb_stores.moc"
