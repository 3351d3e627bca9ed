#include "logcapture.h"
#include "mediadbfixture.h"

#include <QtTest>

namespace {

// Every record member of the cache that holds something.
int cachedRecords(ZelMediaDbCache &cache)
{
    QReadLocker locker(&cache.lock);
    return int(cache.tracks.size() + cache.libraries.size() + cache.albums.size() + cache.artists.size()
        + cache.coverArts.size() + cache.genres.size() + cache.albumArtistIds.size()
        + cache.trackArtistIds.size() + cache.trackGenreIds.size() + cache.albumCoverArtIds.size());
}

} // namespace

class TestZelMediaDbDeletes : public QObject
{
    Q_OBJECT

private:
    // A library with an album, two tracks with links, a cover art and a
    // share, every record looked up once so that the cache holds it.
    struct Filled
    {
        ZelLibrary library;
        ZelAlbum album;
        ZelTrack first;
        ZelTrack second;
        ZelArtist artist;
        ZelCoverArt cover;
    };

    Filled fill(MediaDbFixture &f, const QString &name = QStringLiteral("Music"))
    {
        Filled d;
        d.library = f.addLibrary(name);
        d.album = f.addAlbum(d.library.id, QStringLiteral("Album of ") + name);
        d.first = f.addTrack(d.library.id, d.album.id, QStringLiteral("1.flac"));
        d.second = f.addTrack(d.library.id, d.album.id, QStringLiteral("2.flac"));
        d.artist = ZelArtist(-1, QStringLiteral("Artist of ") + name);
        f.db().updateArtist(d.artist);
        d.cover = ZelCoverArt(-1, QStringLiteral("cover.jpg"), QString(), QString(), d.album.id);
        f.db().insertCoverArt(d.cover);
        f.run("insert into Album_Artist (idAlbum, idArtist) values (?, ?)", { d.album.id, d.artist.id });
        f.run("insert into Track_Artist (idTrack, idArtist1) values (?, ?)", { d.first.id, d.artist.id });
        f.run("insert into Track_Genre (idTrack, idGenre) values (?, 1)", { d.first.id });
        f.run("insert into NetworkShare (idLibrary, ShareType, Machine, Resource) values (?, 1, 'nas', 'm')",
            { d.library.id });
        f.db().getLibrary(d.library.id);
        f.db().getAlbum(d.album.id);
        f.db().getTrack(d.first.id);
        f.db().getTrack(d.second.id);
        f.db().getArtist(d.artist.id);
        f.db().getCoverArt(d.cover.id);
        ZelMediaDbCache::WriteScope scope(f.cache());
        f.cache().albumArtistIds.insert(d.album.id, d.artist.id);
        f.cache().trackArtistIds.insert(d.first.id, { d.artist.id, -1, -1, -1 });
        f.cache().trackGenreIds.insert(d.first.id, 1);
        f.cache().albumCoverArtIds.insert(d.album.id, { d.cover.id });
        return d;
    }

private slots:
    void libraryDeleteRemovesEverythingInIt()
    {
        MediaDbFixture f;
        const Filled gone = fill(f, QStringLiteral("Gone"));
        const Filled kept = fill(f, QStringLiteral("Kept"));
        QVERIFY(cachedRecords(f.cache()) > 0);

        QVERIFY(f.db().deleteLibrary(gone.library.id));
        QCOMPARE(cachedRecords(f.cache()), 0);
        QCOMPARE(f.count("Track", "idLibrary = ?", { gone.library.id }), qint64(0));
        QCOMPARE(f.count("Album", "idLibrary = ?", { gone.library.id }), qint64(0));
        QCOMPARE(f.count("CoverArt", "idAlbum = ?", { gone.album.id }), qint64(0));
        QCOMPARE(f.count("Album_Artist", "idAlbum = ?", { gone.album.id }), qint64(0));
        QCOMPARE(f.count("Track_Artist", "idTrack = ?", { gone.first.id }), qint64(0));
        QCOMPARE(f.count("Track_Genre", "idTrack = ?", { gone.first.id }), qint64(0));
        QCOMPARE(f.count("NetworkShare", "idLibrary = ?", { gone.library.id }), qint64(0));
        QCOMPARE(f.db().getTrack(gone.first.id).id, qint64(-1));

        // The other library is untouched and is read again from the file.
        QCOMPARE(f.count("Track", "idLibrary = ?", { kept.library.id }), qint64(2));
        QCOMPARE(f.db().getTrack(kept.first.id).Title, kept.first.Title);
    }

    void albumDeleteDropsItsTracksFromCache()
    {
        MediaDbFixture f;
        const Filled d = fill(f);
        QVERIFY(f.db().deleteAlbum(d.album.id));
        QCOMPARE(f.count("Track"), qint64(0));
        QVERIFY(!f.cache().tracks.contains(d.first.id));
        QVERIFY(!f.cache().tracks.contains(d.second.id));
        QVERIFY(!f.cache().trackArtistIds.contains(d.first.id));
        QVERIFY(!f.cache().coverArts.contains(d.cover.id));
        QVERIFY(!f.cache().albums.contains(d.album.id));
        QVERIFY(!f.cache().albumArtistIds.contains(d.album.id));
        QCOMPARE(f.db().getTrack(d.first.id).id, qint64(-1));
        QCOMPARE(f.db().getCoverArt(d.cover.id).id, qint64(-1));
        // The library stays, with its cached record.
        QVERIFY(f.cache().libraries.contains(d.library.id));
    }

    void nameDeletesEmptyTheirLinks()
    {
        MediaDbFixture f;
        const Filled d = fill(f);
        QVERIFY(f.db().deleteArtist(d.artist.id));
        QVERIFY(f.cache().albumArtistIds.isEmpty());
        QVERIFY(f.cache().trackArtistIds.isEmpty());
        QVERIFY(!f.cache().artists.contains(d.artist.id));
        QCOMPARE(f.count("Album_Artist"), qint64(0));
        // The track's slot is NULL now, its row stays.
        QVERIFY(f.value("select idArtist1 from Track_Artist where idTrack = ?", { d.first.id }).isNull());

        // A key that names no row succeeds and still takes the cache step.
        f.cache().store(f.cache().trackArtistIds, d.first.id, QList<qint64> { -1, -1, -1, -1 });
        QVERIFY(f.db().deleteArtist(999999));
        QVERIFY(f.cache().trackArtistIds.isEmpty());
    }

    void coverDeleteDropsAlbumList()
    {
        MediaDbFixture f;
        const Filled d = fill(f);
        QVERIFY(f.db().deleteCoverArt(d.cover.id));
        QVERIFY(!f.cache().albumCoverArtIds.contains(d.album.id));
        QVERIFY(!f.cache().coverArts.contains(d.cover.id));
        QCOMPARE(f.count("CoverArt"), qint64(0));
    }

    void genreDeleteTakesItsSubtree()
    {
        MediaDbFixture f;
        const Filled d = fill(f);
        ZelGenre top(-1, -1, QStringLiteral("Top"));
        f.db().insertGenre(top);
        ZelGenre child(-1, top.id, QStringLiteral("Child"));
        f.db().insertGenre(child);
        ZelGenre grandchild(-1, child.id, QStringLiteral("Grandchild"));
        f.db().insertGenre(grandchild);
        f.run("update Track_Genre set idGenre = ? where idTrack = ?", { grandchild.id, d.first.id });
        ZelRadio radio;
        radio.Title = QStringLiteral("r");
        radio.Url = QStringLiteral("http://radio.invalid/");
        radio.genre = child;
        f.db().updateRadio(radio);
        f.run("update Radio set idGenre = ? where id = ?", { child.id, radio.id });
        f.db().getGenre(child.id);

        QVERIFY(f.db().deleteGenre(top.id));
        QCOMPARE(f.count("GenreTree", "id in (?, ?, ?)", { top.id, child.id, grandchild.id }), qint64(0));
        QCOMPARE(f.count("Track_Genre"), qint64(0));
        QVERIFY(f.value("select idGenre from Radio where id = ?", { radio.id }).isNull());
        QVERIFY(!f.cache().genres.contains(child.id));
        QVERIFY(f.cache().trackGenreIds.isEmpty());
    }

    // A damaged tree must not send the delete round in circles.
    void genreLoopsEnd_data()
    {
        QTest::addColumn<bool>("selfParent");
        QTest::newRow("own parent") << true;
        QTest::newRow("two genres naming each other") << false;
    }

    void genreLoopsEnd()
    {
        QFETCH(bool, selfParent);
        LogCapture log;
        MediaDbFixture f;
        ZelGenre a(-1, -1, QStringLiteral("A"));
        f.db().insertGenre(a);
        ZelGenre b(-1, a.id, QStringLiteral("B"));
        f.db().insertGenre(b);
        if (selfParent)
            f.run("update GenreTree set idParent = id where id = ?", { a.id });
        else
            f.run("update GenreTree set idParent = ? where id = ?", { b.id, a.id });

        QVERIFY(f.db().deleteGenre(a.id));
        QCOMPARE(f.count("GenreTree", "id in (?, ?)", { a.id, b.id }), qint64(0));
        QCOMPARE(log.anyContains(QStringLiteral("loop back")), !selfParent);
    }

    void libraryTracksDelete()
    {
        MediaDbFixture f;
        const Filled d = fill(f);
        QVERIFY(f.db().deleteLibraryTracks(d.library.id));
        QCOMPARE(f.count("Track"), qint64(0));
        QCOMPARE(f.count("Album"), qint64(1));
        QCOMPARE(cachedRecords(f.cache()), 0);

        // A library marked deleted gives no live tracks: nothing goes.
        const Filled marked = fill(f, QStringLiteral("Marked"));
        f.run("update Library set Deleted = 1 where id = ?", { marked.library.id });
        QVERIFY(f.db().deleteLibraryTracks(marked.library.id));
        QCOMPARE(f.count("Track"), qint64(2));
        QCOMPARE(cachedRecords(f.cache()), 0);
    }

    void singleRowDeletes()
    {
        MediaDbFixture f;
        ZelPlaylist playlist(-1, QStringLiteral("p"));
        playlist.entries = { ZelPlaylistEntry(1, 5) };
        f.db().updatePlaylist(playlist);
        f.db().getPlaylist(playlist.id);
        QVERIFY(f.db().deletePlaylist(playlist.id));
        QVERIFY(!f.cache().playlists.contains(playlist.id));
        QCOMPARE(f.count("PlaylistEntry"), qint64(0));

        ZelRadio radio;
        radio.Title = QStringLiteral("r");
        radio.Url = QStringLiteral("http://radio.invalid/");
        f.db().updateRadio(radio);
        ZelRadioInfo info;
        info.idRadio = radio.id;
        f.db().updateRadioInfo(info);
        f.db().getRadio(radio.id);
        f.db().getRadioInfo(radio.id);
        QVERIFY(f.db().deleteRadio(radio.id));
        QVERIFY(!f.cache().radios.contains(radio.id));
        QVERIFY(!f.cache().radioInfos.contains(radio.id));
        QCOMPARE(f.count("RadioInfo"), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbDeletes)
#include "tst_zelmediadb_deletes.moc"
