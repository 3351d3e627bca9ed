/*
 * Checks the functions that turn a database row into a record, by column position, against a
 * database opened in a scratch store. Most tests put literal values in a select, let positioned
 * run it and step onto its row, then compare the record field by field. Track and link rows can
 * also be read through ZelRowCursor on the raw SQLite handle, and those tests demand the same
 * record as through Qt's driver. Other tests cover stored date-times, share paths and passwords,
 * and the default records given when there is no current row. The store and the connection are
 * shared by all tests.
 */
#include "scratchstore.h"
#include "streamhelpers.h"
#include "zelcolumns.h"
#include "zelmediadb.h"
#include "zelrowcursor.h"
#include "zelrowreaders.h"
#include "zelsecretbox.h"
#include "zelstoreddatetime.h"
#include "zelstream.h"

#include <QSqlQuery>
#include <QtTest>

#include <functional>

namespace {

// Readers take values by position, so literal selects show each case without
// a table.
QSqlQuery positioned(ZelMediaDb &db, const QString &statement)
{
    QSqlQuery query = db.prepare(statement);
    // A failure is only reported. The query then has no row, and the readers give default records
    // that the caller's comparisons reject.
    if (!query.exec())
        ZelMediaDb::reportError(query);
    // An executed query stands before its first row, and the readers do not move it, so this step
    // has to come first.
    query.next();
    return query;
}

} // namespace

class TestZelRowReaders : public QObject
{
    Q_OBJECT

private:
    // Declared before m_db, so that it is also destroyed after it if cleanupTestCase has not run.
    std::unique_ptr<ScratchStore> m_store;
    std::unique_ptr<ZelMediaDb> m_db;

private slots:
    void initTestCase()
    {
        // The store has to exist before the connection is made, as ZelMediaDb is given no location
        // here.
        m_store = std::make_unique<ScratchStore>();
        m_db = std::make_unique<ZelMediaDb>();
        QVERIFY(m_db->isOpen());
    }

    void cleanupTestCase()
    {
        // Reverse of the order in initTestCase: the connection goes first, then the store under
        // it.
        m_db.reset();
        m_store.reset();
    }

    // Every list names real columns of its table: a statement built from it runs.
    void columnListsFitTheSchema_data()
    {
        // One row for each pair of table and column list. A new list needs a row here, or a
        // misspelt column in it goes unnoticed by this test.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns");
        QTest::newRow("track") << "Track" << trackColumns();
        QTest::newRow("album") << "Album" << albumColumns();
        QTest::newRow("playlist entry") << "PlaylistEntry" << playlistEntryColumns();
        QTest::newRow("library") << "Library" << libraryColumns();
        QTest::newRow("genre") << "GenreTree" << genreColumns();
        QTest::newRow("artist") << "Artist" << artistColumns();
        QTest::newRow("composer") << "Composer" << composerColumns();
        QTest::newRow("grouping") << "Grouping" << groupingColumns();
        QTest::newRow("conductor") << "Conductor" << conductorColumns();
        QTest::newRow("orchestra") << "Orchestra" << orchestraColumns();
        QTest::newRow("instrument") << "Instrument" << instrumentColumns();
        QTest::newRow("cover art") << "CoverArt" << coverArtColumns();
        QTest::newRow("playlist") << "Playlist" << playlistColumns();
        QTest::newRow("radio") << "Radio" << radioColumns();
        QTest::newRow("radio info") << "RadioInfo" << radioInfoColumns();
        QTest::newRow("network share") << "NetworkShare" << networkShareColumns();
    }

    void columnListsFitTheSchema()
    {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        // Names of tables and columns cannot be bound as values, so they go into the text. The
        // two-argument arg fills both places in one pass.
        QSqlQuery query = m_db->prepare(QStringLiteral("select %1 from %2").arg(columns, table));
        // The tables may be empty: an unknown column already makes the statement fail, without any
        // row being read.
        QVERIFY(query.exec());
    }

    // A stored track reads back field for field, its size above 4 GiB included.
    void trackRoundTrip()
    {
        QSqlQuery write = m_db->prepare(QStringLiteral(
            "insert into Library (id, Name, Path, Active, Deleted) values (1, 'L', '/m', 1, 0)"));
        QVERIFY(write.exec());
        // The milliseconds are there to be compared: a reader or a stored form that dropped the
        // 345 would fail the check on Added.
        const QDateTime added(QDate(2012, 7, 12), QTime(10, 11, 12, 345));
        const QDateTime modified(QDate(2013, 1, 2), QTime(3, 4, 5));
        // Active is stored as 0 because a default record has it true, so a reader that skipped the
        // column would be caught. The album is NULL to show its special value.
        write = m_db->prepare(QStringLiteral(
            "insert into Track (idLibrary, idAlbum, FilePath, FileName, Title, Duration, Size, TrackNumber, "
            "DiscNumber, BPM, SampleRate, BitsPerSample, Added, Active, Deleted, NeedToUpdate, Modified) "
            "values "
            "(1, NULL, :path, :name, :title, 245, :size, 3, 2, 120, 96000, 24, :added, 0, 1, 1, :modified)"));
        write.bindValue(QStringLiteral(":path"), QStringLiteral("/m/a"));
        write.bindValue(QStringLiteral(":name"), QStringLiteral("01.flac"));
        write.bindValue(QStringLiteral(":title"), QStringLiteral("Title"));
        // This is 2^32 + 5, or 4294967301. Cut to 32 bits it would come back as 5.
        write.bindValue(QStringLiteral(":size"), quint64(0x100000005ULL));
        write.bindValue(QStringLiteral(":added"), added);
        write.bindValue(QStringLiteral(":modified"), modified);
        QVERIFY(write.exec());

        QSqlQuery read = positioned(*m_db, QStringLiteral("select %1 from Track").arg(trackColumns()));
        const ZelTrack track = readTrack(read);
        // The insert names no id, and the select has no condition, so this relies on the row being
        // the first one in Track. A test that wrote a track earlier would break it.
        QCOMPARE(track.id, qint64(1));
        QCOMPARE(track.idLibrary, qint64(1));
        // A missing album reads as -1, whereas missing numbers read as 0, as trackNulls shows.
        QCOMPARE(track.idAlbum, qint64(-1));
        QCOMPARE(track.FilePath, QStringLiteral("/m/a"));
        QCOMPARE(track.FileName, QStringLiteral("01.flac"));
        QCOMPARE(track.Title, QStringLiteral("Title"));
        QCOMPARE(track.Duration, 245u);
        QCOMPARE(track.Size, qint64(0x100000005LL));
        QCOMPARE(track.TrackNumber, 3u);
        QCOMPARE(track.DiscNumber, 2u);
        QCOMPARE(track.BPM, 120u);
        QCOMPARE(track.SampleRate, 96000u);
        QCOMPARE(track.BitsPerSample, 24u);
        QCOMPARE(track.Added, added);
        QCOMPARE(track.Modified, modified);
        QCOMPARE(track.Active, false);
        QCOMPARE(track.Deleted, true);
        QCOMPARE(track.NeedToUpdate, true);
        QCOMPARE(track.Reserved, false);
    }

    void trackNulls()
    {
        // The 18 values stand in the order of trackColumns; a column added to or moved in that
        // list needs the same change here.
        QSqlQuery read = positioned(*m_db,
            QStringLiteral("select 7, 1, NULL, 'f', 'p', 't', NULL, NULL, NULL, NULL, "
                           "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL"));
        const ZelTrack track = readTrack(read);
        QCOMPARE(track.id, qint64(7));
        QCOMPARE(track.idAlbum, qint64(-1));
        QCOMPARE(track.Duration, 0u);
        QCOMPARE(track.TrackNumber, 0u);
        QVERIFY(!track.Added.isValid());
        QVERIFY(!track.Modified.isValid());
        // NULL gives false, although a default record has Active true: a row that was read and a
        // row that is absent differ here.
        QCOMPARE(track.Active, false);
    }

    void albumPositions()
    {
        // The eleven values follow the order of albumColumns. The fifth, a text, is matched by
        // none of the checks below, and the NULL after it is the release date.
        QSqlQuery read = positioned(*m_db,
            QStringLiteral("select 4, 2, 'Name', '/p', 'year99gapless', NULL, 12, 2, "
                           "1999, 1, 5"));
        const ZelAlbum album = readAlbum(read);
        QCOMPARE(album.id, qint64(4));
        QCOMPARE(album.idLibrary, qint64(2));
        QCOMPARE(album.Name, QStringLiteral("Name"));
        QCOMPARE(album.Path, QStringLiteral("/p"));
        QVERIFY(!album.ReleaseDate.isValid());
        QCOMPARE(album.TracksTotal, 12u);
        QCOMPARE(album.DiscsTotal, 2u);
        QCOMPARE(album.Year, 1999u);
        QCOMPARE(album.Compilation, true);
        // Gapless is kept as a number, so 5 stays 5, while the 1 before it becomes the flag
        // Compilation.
        QCOMPARE(album.Gapless, 5u);
    }

    void genreIgnoresTemplate()
    {
        QSqlQuery read = positioned(*m_db, QStringLiteral("select 5, 'Name', 'other', 2"));
        const ZelGenre genre = readGenre(read);
        QCOMPARE(genre.id, qint64(5));
        // The parent is the fourth value. A reader that took the third by mistake would turn
        // 'other' into 0 instead of 2.
        QCOMPARE(genre.idParent, qint64(2));
        QCOMPARE(genre.Name, QStringLiteral("Name"));
    }

    void smallRecords()
    {
        // One row serves both artist and instrument, since these readers find the id and the name
        // in the same places. Reading leaves the query on its row, so it can be read again.
        QSqlQuery read = positioned(*m_db, QStringLiteral("select 9, 'Miles', 'miles'"));
        QCOMPARE(readArtist(read).id, qint64(9));
        QCOMPARE(readArtist(read).Name, QStringLiteral("Miles"));
        QCOMPARE(readInstrument(read).Name, QStringLiteral("Miles"));

        read = positioned(*m_db, QStringLiteral("select 3, 'full.jpg', 'scaled.jpg', 'dev.bmp', 8, 1200"));
        const ZelCoverArt cover = readCoverArt(read);
        QCOMPARE(cover.id, qint64(3));
        QCOMPARE(cover.FileName, QStringLiteral("full.jpg"));
        QCOMPARE(cover.scaledFileName, QStringLiteral("scaled.jpg"));
        QCOMPARE(cover.BmpFileName, QStringLiteral("dev.bmp"));
        QCOMPARE(cover.idAlbum, qint64(8));
        QCOMPARE(cover.maxAxisResolution, 1200);

        // The type code comes from the second value and the entry's id from the third; the first
        // and the last are not compared.
        read = positioned(*m_db, QStringLiteral("select 6, 2, 44, 0"));
        const ZelPlaylistEntry entry = readPlaylistEntry(read);
        QCOMPARE(entry.typeCode(), 2);
        QCOMPARE(entry.idEntry(), qint64(44));

        // Active and Deleted are given opposite values, so a reader that swapped the two would
        // fail.
        read = positioned(*m_db, QStringLiteral("select 2, 'Lib', '/music', 0, 1"));
        const ZelLibrary library = readLibrary(read);
        QCOMPARE(library.id, qint64(2));
        QCOMPARE(library.Path, QStringLiteral("/music"));
        QCOMPARE(library.Active, false);
        QCOMPARE(library.Deleted, true);

        read = positioned(*m_db, QStringLiteral("select 1, 'mp3', 44100, 2, 128.5, 'n', 'd', 'g', 's', 'u'"));
        const ZelRadioInfo info = readRadioInfo(read);
        QCOMPARE(info.idRadio, qint64(1));
        QCOMPARE(info.Channels, 2);
        // The fraction has to survive: a bitrate read as an integer would lose the half.
        QCOMPARE(info.Bitrate, 128.5);
        QCOMPARE(info.Url, QStringLiteral("u"));
    }

    void radioGenre_data()
    {
        QTest::addColumn<QString>("idGenre");
        QTest::addColumn<qint64>("expected");
        // A NULL genre gives id 0 here, not the -1 that a NULL album gives and not the -1 of a
        // radio read off a row.
        QTest::newRow("null") << "NULL" << qint64(0);
        QTest::newRow("seven") << "7" << qint64(7);
    }

    void radioGenre()
    {
        QFETCH(QString, idGenre);
        QFETCH(qint64, expected);
        // The genre is put into the text rather than bound, so that the data row "NULL" becomes an
        // SQL NULL and not a four-letter string.
        QSqlQuery read = positioned(*m_db, QStringLiteral("select 1, 'T', 'http://u', %1, 1").arg(idGenre));
        const ZelRadio radio = readRadio(read);
        QCOMPARE(radio.genre.id, expected);
        // The row carries only the genre's id, so its parent and name stay at their defaults.
        QCOMPARE(radio.genre.idParent, qint64(-1));
        QVERIFY(radio.genre.Name.isEmpty());
        QCOMPARE(radio.Autopopulated, true);
    }

    void linkRows()
    {
        QSqlQuery read = positioned(*m_db, QStringLiteral("select 12, 3, NULL, NULL, NULL"));
        const ZelMultyLinkTable multi = readMultyLinkTable(read);
        QCOMPARE(multi.idTrack, qint64(12));
        QCOMPARE(multi.id1, qint64(3));
        // NULL links read as 0. The -1 is left for a record read off a row, as defaultsOffRow
        // checks for id4.
        QCOMPARE(multi.id2, qint64(0));
        QCOMPARE(multi.id4, qint64(0));
        read = positioned(*m_db, QStringLiteral("select 12, 40"));
        QCOMPARE(readLinkTable(read).idLinked, qint64(40));
        // readId takes the first column, whatever the rest of the row holds.
        QCOMPARE(readId(read), qint64(12));
    }

    // The stored-date reader gives what Qt's own conversion gives, for the
    // form the driver stores and for every other text a file may hold.
    void storedDateTimeMatchesQt_data()
    {
        QTest::addColumn<QString>("text");
        // Tells whether zelParseStoredDateTime takes the text itself. Where it is false,
        // zelStoredDateTime still has to give the same result as Qt, valid or not.
        QTest::addColumn<bool>("quick");
        QTest::newRow("stored with milliseconds") << "2012-07-12T10:11:12.345" << true;
        QTest::newRow("stored without milliseconds") << "2013-01-02T03:04:05" << true;
        QTest::newRow("leap day") << "2012-02-29T23:59:59.999" << true;
        // The shape fits, but 2013 is no leap year, so checking digits and separators alone is not
        // enough.
        QTest::newRow("no such day") << "2013-02-29T10:00:00" << false;
        QTest::newRow("hour 24") << "2012-07-12T24:00:00" << false;
        QTest::newRow("year 0") << "0000-01-01T00:00:00" << false;
        QTest::newRow("space for T") << "2012-07-12 10:11:12" << false;
        QTest::newRow("UTC") << "2012-07-12T10:11:12Z" << false;
        QTest::newRow("offset") << "2012-07-12T10:11:12+02:00" << false;
        QTest::newRow("one fraction digit") << "2012-07-12T10:11:12.5" << false;
        QTest::newRow("date only") << "2012-07-12" << false;
        // A lenient number parser would read "+7" as 7, so the quick parser has to insist on
        // digits.
        QTest::newRow("sign in a field") << "2012-+7-12T10:11:12" << false;
        // The last character counts as a digit in Unicode, but it is not one of 0 to 9 and takes
        // two bytes in UTF-8.
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("2012-07-12T10:11:1\u0662") << false;
        QTest::newRow("garbage") << "not a date at all" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("null") << QString() << false;
    }

    void storedDateTimeMatchesQt()
    {
        QFETCH(QString, text);
        QFETCH(bool, quick);
        const QDateTime expected = QVariant(text).toDateTime();
        const QDateTime read = zelStoredDateTime(text);
        QCOMPARE(read, expected);
        // Two date-times compare equal when they name the same moment, even if one is in UTC and
        // the other in local time, so the kind is checked apart.
        QCOMPARE(read.timeSpec(), expected.timeSpec());
        // Equal bytes on the link mean equal values, the kind of date-time
        // included.
        QCOMPARE(streamBytes(read), streamBytes(expected));
        QDateTime parsed;
        // Has to be a named variable: the view passed to the parser below does not own the bytes.
        const QByteArray utf8 = text.toUtf8();
        // A refusal is as much a part of the contract as a success. What parsed holds after one is
        // not looked at.
        QCOMPARE(zelParseStoredDateTime(QByteArrayView(utf8), parsed), quick);
        if (quick)
            QCOMPARE(streamBytes(parsed), streamBytes(expected));
    }

    // The direct reader used for the bulk reads makes the same record as the
    // reader through Qt's driver, down to the bytes on the link: null texts
    // stay null, empty ones empty, and what is not a stored date-time goes
    // the way Qt converts it.
    void directTrackReaderMatchesDriver_data()
    {
        // Each text holds the 18 values of one row in the order of trackColumns, written as SQL
        // literals.
        QTest::addColumn<QString>("values");
        // The size, 5000000000, is above 4294967295, so reading it with 32 bits would show.
        QTest::newRow("stored forms")
            << "7, 1, 3, 'f.flac', '/p', 'Title', '2012-07-12T10:11:12.345', 245, 5000000000, 3, 2, 120, "
               "96000, 24, 1, 0, 1, '2013-01-02T03:04:05'";
        QTest::newRow("nulls")
            << "7, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
               "NULL, NULL, NULL, NULL";
        // Together with the row of nulls this keeps the two apart: the byte comparison fails if
        // one reader gives a null text where the other gives an empty one.
        QTest::newRow("empty texts") << "7, 1, 3, '', '', '', '', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ''";
        QTest::newRow("non-ASCII texts")
            << QString::fromUtf8("7, 1, 3, 'Ünïcødé \u66f2.flac', '/música/日本', 'Ça 🎵', "
                                 "'2012-07-12T10:11:12', 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, NULL");
        QTest::newRow("other date forms")
            << "7, 1, 3, 'f', 'p', 't', '2012-07-12T10:11:12Z', 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, "
               "'2012-07-12 10:11:12'";
        // One date is an integer and the other plain text, so the reader cannot count on finding a
        // text in a date column.
        QTest::newRow("dates that are no dates")
            << "7, 1, 3, 'f', 'p', 't', 12345, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 'garbage'";
        // The value 4294967297 is 2^32 + 1, which is 1 when cut to 32 bits, and -1 has no unsigned
        // counterpart. No fixed result is asked for, only that both readers treat them alike.
        QTest::newRow("numbers out of range")
            << "-7, -1, 0, 'f', 'p', 't', NULL, -1, -5, 4294967297, -2, 0, 0, 0, 2, -1, 0, NULL";
        // It goes the other way as well: 12 and 3.5 stand where texts are expected.
        QTest::newRow("numbers stored as text")
            << "'7', '1', '3', 12, 3.5, 't', NULL, '245', '10', '3', '2', '1', '1', '1', '1', '0', '0', NULL";
        // What an old file or another program may have left in a number
        // column: both readers must give one record, or a track changes its
        // duration, number or album once its cached record is read again.
        QTest::newRow("numbers stored as reals")
            << "7.9, 1, 2.5, 'f', 'p', 't', NULL, 245.6, 2.7, -0.5, 3.5, 0.4, 1.5, 2.5, 0.6, 0.0, 0.6, NULL";
        // SQLite's own conversion takes the leading number, so '245 s' gives 245, while Qt
        // converts a string as a whole or gives 0. A direct reader that relied on SQLite's
        // conversion would differ from the driver here.
        QTest::newRow("texts that are no numbers")
            << "'7x', '1', '3abc', 'f', 'p', 't', NULL, '245 s', '1e3', '3/12', ' 2', '', '44.1', 'x', "
               "'yes', '0', '1.0', NULL";
        // Blobs hold digits as bytes, such as x'3235' for "25", next to an empty blob and one with
        // a single zero byte.
        QTest::newRow("bytes in number columns")
            << "7, 1, x'33', 'f', 'p', 't', NULL, x'3235', x'', x'00', 1, 1, 1, 1, x'31', 0, 0, NULL";
    }

    void directTrackReaderMatchesDriver()
    {
        QFETCH(QString, values);
        // The values become part of the statement because their SQL types are what is tested;
        // bound as one string they would all be text.
        const QString statement = QStringLiteral("select ") + values;
        QSqlQuery query = positioned(*m_db, statement);
        // Without a row the reader would give a default record, and the comparison would say
        // nothing about the values.
        QVERIFY(query.isValid());
        const ZelTrack expected = readTrack(query);

        // Uses the same connection as the query above, through its raw handle, with a second
        // statement of its own.
        ZelRowCursor row(m_db->sqliteHandle(), statement);
        // Like a QSqlQuery, the cursor starts before the first row.
        QVERIFY(row.next());
        const ZelTrack read = readTrack(row);
        // A mismatch in these fields is reported by name; the byte comparison after them covers
        // what is streamed but only says that something differs.
        QCOMPARE(read.idAlbum, expected.idAlbum);
        QCOMPARE(read.Size, expected.Size);
        QCOMPARE(read.NeedToUpdate, expected.NeedToUpdate);
        QCOMPARE(streamBytes(read), streamBytes(expected));
        QVERIFY(!row.next());
        // next returns false both at the end and on an error, so only failed shows that the walk
        // ended properly.
        QVERIFY(!row.failed());
    }

    void directLinkReadersMatchDriver()
    {
        // The text '4' and the NULLs are the cases where two readers could convert differently.
        const QString statement = QStringLiteral("select 12, 3, NULL, '4', NULL");
        QSqlQuery query = positioned(*m_db, statement);
        ZelRowCursor row(m_db->sqliteHandle(), statement);
        QVERIFY(row.next());
        const ZelMultyLinkTable expected = readMultyLinkTable(query);
        const ZelMultyLinkTable read = readMultyLinkTable(row);
        QCOMPARE(read.idTrack, expected.idTrack);
        QCOMPARE(read.id1, expected.id1);
        QCOMPARE(read.id2, expected.id2);
        QCOMPARE(read.id3, expected.id3);
        QCOMPARE(read.id4, expected.id4);
        // Both cursors are still on their row, so the reader of plain links can take its two
        // columns from the same five.
        QCOMPARE(readLinkTable(row).idLinked, readLinkTable(query).idLinked);
    }

    // A cursor that cannot run says so instead of looking empty.
    void failingCursor_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("statement");
        QTest::newRow("bad statement") << true << "select from nowhere";
        QTest::newRow("no connection") << false << "select 1";
    }

    void failingCursor()
    {
        QFETCH(bool, open);
        QFETCH(QString, statement);
        // With no connection the cursor gets a null handle. It has to be constructed all the same
        // and report the failure through failed and errorText.
        ZelRowCursor row(open ? m_db->sqliteHandle() : nullptr, statement);
        QVERIFY(!row.next());
        QVERIFY(row.failed());
        QVERIFY(!row.errorText().isEmpty());
        QVERIFY(!row.isValid());
        // Reading a column without a current row is allowed and gives an empty text.
        QCOMPARE(row.textAt(0), QString());
    }

    void sharePath_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("segments");
        // Leading, trailing and doubled slashes leave no empty segments: "/music//rock/" gives
        // just music and rock.
        QTest::newRow("slashes around") << "/music//rock/" << QStringList { "music", "rock" };
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("null") << QString() << QStringList();
    }

    void sharePath()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, segments);
        QSqlQuery query
            = m_db->prepare(QStringLiteral("select 3, 2, 'nas', 'media', :path, 'user', 'clear'"));
        // Bound rather than written into the text, so that the null string of the last data row
        // can be passed too.
        query.bindValue(QStringLiteral(":path"), stored);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        const ZelNetworkShare share = readNetworkShare(query);
        QCOMPARE(share.idLibrary, qint64(3));
        QCOMPARE(share.shareType, 2);
        QCOMPARE(share.machine, QStringLiteral("nas"));
        QCOMPARE(share.resource, QStringLiteral("media"));
        QCOMPARE(share.path, segments);
        QCOMPARE(share.auth.login(), QStringLiteral("user"));
        // A password that was not sealed comes back as it is stored.
        QCOMPARE(share.auth.password(), QStringLiteral("clear"));
    }

    void sealedSharePasswordIsOpened()
    {
        QString sealed;
        // seal writes its result to the second argument and reports success in its return value,
        // so the text is used only after this check.
        QVERIFY(ZelSecretBox::seal(QStringLiteral("s3cret"), sealed));
        QSqlQuery query = m_db->prepare(QStringLiteral("select 3, 2, 'nas', 'media', '', 'user', :password"));
        query.bindValue(QStringLiteral(":password"), sealed);
        QVERIFY(query.exec());
        QVERIFY(query.next());
        // The same reader as in sharePath handles this form: it recognises a sealed value and
        // gives the text that was sealed.
        QCOMPARE(readNetworkShare(query).auth.password(), QStringLiteral("s3cret"));
    }

    // Off a row, after the last one or on a failed statement, every reader
    // gives its default record.
    void defaultsOffRow_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("advance");
        // The statement has one row of 18 values, enough columns for the widest reader used here.
        // Its first value is 1, so a reader that took the row would not give -1.
        QTest::newRow("past the last row")
            << "select 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18" << true;
        QTest::newRow("before the first row")
            << "select 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18" << false;
        QTest::newRow("failed statement") << "select * from NoSuchTable" << true;
    }

    void defaultsOffRow()
    {
        QFETCH(QString, statement);
        QFETCH(bool, advance);
        QSqlQuery query = m_db->prepare(statement);
        // The result is ignored because one of the data rows fails on purpose.
        query.exec();
        if (advance) {
            // The first step reaches the only row and the second leaves it. After a failed
            // statement both do nothing.
            query.next();
            query.next();
        }
        const ZelTrack track = readTrack(query);
        QCOMPARE(track.id, qint64(-1));
        QCOMPARE(track.idAlbum, qint64(-1));
        // The default is true, which sets this case apart from a row whose Active is NULL and
        // reads as false.
        QCOMPARE(track.Active, true);
        QCOMPARE(readAlbum(query).id, qint64(-1));
        QCOMPARE(readLibrary(query).Active, true);
        QCOMPARE(readGenre(query).idParent, qint64(-1));
        QCOMPARE(readArtist(query).id, qint64(-1));
        QCOMPARE(readCoverArt(query).idAlbum, qint64(-1));
        QCOMPARE(readPlaylistEntry(query).idEntry(), qint64(-1));
        QCOMPARE(readPlaylist(query).id, qint64(-1));
        // Here the genre's id is -1, while a radio row with a NULL genre gives 0.
        QCOMPARE(readRadio(query).genre.id, qint64(-1));
        QCOMPARE(readRadioInfo(query).idRadio, qint64(-1));
        QCOMPARE(readNetworkShare(query).idLibrary, qint64(-1));
        QCOMPARE(readLinkTable(query).idOwner, qint64(-1));
        QCOMPARE(readMultyLinkTable(query).id4, qint64(-1));
        QCOMPARE(readId(query), qint64(-1));
    }
};

// Qt Test runs initTestCase first, then the test slots in the order of their declaration, then
// cleanupTestCase. No GUI is needed, so the program can run without a display.
QTEST_GUILESS_MAIN(TestZelRowReaders)
#include "tst_zelrowreaders.moc"
