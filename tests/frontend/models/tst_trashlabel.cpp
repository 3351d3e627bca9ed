// The trash can: what it shows while something is dragged over it and which
// signal a drop gives.

#include "trashlabel.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

namespace {

// The offscreen platform has no drag in flight to name a drop's source: the
// test names it.
class SourcedTrashLabel : public TrashLabel
{
public:
    // A QPointer reads as null once its widget is gone. Left unset it is null too, which is how
    // dropsFromAnotherProgram() gets a drag with no source widget in this program.
    QPointer<QWidget> source;

protected:
    QWidget *dragSource(const QDropEvent *) const override { return source; }
};

// QImage counts two images of different pixel formats as unequal, so the resource is first
// converted to the format that the label's pixmap yields.
bool showsCan(const TrashLabel &label, const QString &picture)
{
    return label.pixmap().toImage() == QImage(picture).convertToFormat(label.pixmap().toImage().format());
}

const QString FULL = QStringLiteral(":/pic/design/trash_can_full.png");
const QString EMPTY = QStringLiteral(":/pic/design/trash_can_empty.png");

} // namespace

class TestTrashLabel : public QObject
{
    Q_OBJECT

private slots:

    void pictures()
    {
        // A resource that is missing loads as a null image of size 0 x 0, so the size check also
        // catches a wrong path.
        for (const QString &path : { FULL, EMPTY, QStringLiteral(":/menu/tools/TagEdit.img") }) {
            const QImage image(path);
            QCOMPARE(image.size(), QSize(32, 32));
        }
        // The other tests tell the two states apart by picture alone, so the pictures have to
        // differ.
        QVERIFY(QImage(FULL) != QImage(EMPTY));
    }

    // The expected column names the one kind of drop that must be reported, and is empty when no
    // signal may come. "entries" has no signal of its own: drops() looks for it in tracksDropped
    // with a playlist id.
    void drops_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("sourceShown");
        QTest::addColumn<QString>("expected");

        const QString rows = QStringLiteral("__internal/rows");
        const QString plItems = QStringLiteral("__internal/plItems");
        const QString plNumbers = QStringLiteral("__internal/plItemNumbers");
        const QString playlist = QStringLiteral("__internal/playlist");
        const QString radio = QStringLiteral("__internal/radio");
        QTest::newRow("file manager drag") << QStringList { QStringLiteral("text/uri-list") } << false << "";
        QTest::newRow("tracks") << QStringList { rows } << true << "tracks";
        // The playlist view writes both: the rows and the entry numbers after
        // the playlist's id.
        QTest::newRow("playlist entries") << QStringList { plItems, plNumbers } << true << "entries";
        // A view may offer stations beside its main data. The tracks win here, and the playlist
        // wins in the row for playlist and stations, so a drop never gives two signals.
        QTest::newRow("tracks and stations") << QStringList { rows, radio } << true << "tracks";
        QTest::newRow("playlist") << QStringList { playlist } << true << "playlists";
        QTest::newRow("playlist and stations") << QStringList { playlist, radio } << true << "playlists";
        QTest::newRow("stations") << QStringList { radio } << true << "radios";
        // Stations are still reported when their source is hidden, unlike the tracks and the
        // playlist in the rows below.
        QTest::newRow("stations of a hidden view") << QStringList { radio } << false << "radios";
        // Hovering a tab switched the page: the hidden view's selection is
        // not what was dragged.
        QTest::newRow("tracks of a hidden view") << QStringList { rows } << false << "";
        QTest::newRow("playlist of a hidden view") << QStringList { playlist } << false << "";
        QTest::newRow("text") << QStringList { QStringLiteral("text/plain") } << true << "";
    }

    // The signals carry the ids the data names, copied out of it: their
    // receivers run once the drag is over, when the data is gone.
    void drops()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, sourceShown);
        QFETCH(QString, expected);

        QWidget window;
        auto *source = new QWidget(&window);
        auto *label = new SourcedTrashLabel;
        label->setParent(&window);
        label->setAcceptDrops(true);
        label->setFull(false);
        label->source = source;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The source is a child of the shown window and so would be visible by itself. Hiding it
        // here leaves a source that exists but is not on screen.
        source->setVisible(sourceShown);

        // Each format gets the same bytes, so the format alone decides what "3,4" means: tracks 3
        // and 4, stations 3 and 4, playlist 3, or entry 4 of playlist 3.
        QMimeData data;
        for (const QString &format : std::as_const(formats))
            data.setData(format, QByteArrayLiteral("3,4"));
        QSignalSpy tracks(label, &TrashLabel::tracksDropped);
        QSignalSpy playlists(label, &TrashLabel::playlistsDropped);
        QSignalSpy radios(label, &TrashLabel::radiosDropped);

        const QPoint at(4, 4);
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &enter);
        // The label accepts the enter event and shows the full can for each row, also for those
        // whose drop reports nothing.
        QVERIFY(enter.isAccepted());
        QCOMPARE(enter.dropAction(), enter.proposedAction());
        QVERIFY(showsCan(*label, FULL));

        QDropEvent drop(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared beforehand, so that the check after the event shows that the label itself leaves
        // the drop unaccepted, even when it has emitted a signal.
        drop.setAccepted(false);
        QApplication::sendEvent(label, &drop);
        QVERIFY(!drop.isAccepted());
        QVERIFY(showsCan(*label, EMPTY));

        const bool trackIds = expected == QLatin1String("tracks");
        const bool entries = expected == QLatin1String("entries");
        // Tracks and playlist entries share one signal. Its second argument tells them apart: -1
        // for plain tracks, the playlist's id for entries.
        QCOMPARE(tracks.size(), trackIds || entries ? 1 : 0);
        QCOMPARE(playlists.size(), expected == QLatin1String("playlists") ? 1 : 0);
        QCOMPARE(radios.size(), expected == QLatin1String("radios") ? 1 : 0);
        if (trackIds) {
            QCOMPARE(tracks.first().at(0).value<QList<qint64>>(), (QList<qint64> { 3, 4 }));
            QCOMPARE(tracks.first().at(1).toLongLong(), qint64(-1));
        } else if (entries) {
            // Entry 4 of playlist 3.
            QCOMPARE(tracks.first().at(0).value<QList<qint64>>(), QList<qint64> { 4 });
            QCOMPARE(tracks.first().at(1).toLongLong(), qint64(3));
        } else if (!playlists.isEmpty()) {
            QCOMPARE(playlists.first().at(0).toLongLong(), qint64(3));
        } else if (!radios.isEmpty()) {
            QCOMPARE(radios.first().at(0).value<QList<qint64>>(), (QList<qint64> { 3, 4 }));
        }
    }

    // Drag data of another program (another frontend of another server, or
    // any program that writes our formats) names nothing of this server:
    // whatever ids it carries, nothing is deleted.
    void dropsFromAnotherProgram_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("stations") << QStringLiteral("__internal/radio");
        QTest::newRow("tracks") << QStringLiteral("__internal/rows");
        QTest::newRow("playlist") << QStringLiteral("__internal/playlist");
    }

    // The source stays null here while the ids are well formed, so the missing source is what must
    // silence the signals. The sum is zero only if each of the three counts is.
    void dropsFromAnotherProgram()
    {
        QFETCH(QString, format);
        SourcedTrashLabel label;
        label.setAcceptDrops(true);
        QMimeData data;
        data.setData(format, QByteArrayLiteral("1,2,3"));
        QSignalSpy tracks(&label, &TrashLabel::tracksDropped);
        QSignalSpy playlists(&label, &TrashLabel::playlistsDropped);
        QSignalSpy radios(&label, &TrashLabel::radiosDropped);
        const QPoint at(4, 4);
        QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &enter);
        QDropEvent drop(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &drop);
        QCOMPARE(tracks.size() + playlists.size() + radios.size(), 0);
        QVERIFY(showsCan(label, EMPTY));
    }

    // A drag that leaves without a drop must put the empty can back. No drop is sent, so the plain
    // label serves, without a named source.
    void leaveShowsEmptyCan()
    {
        TrashLabel label;
        label.setAcceptDrops(true);
        label.setFull(false);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.flac")) });
        QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&label, &enter);
        QVERIFY(showsCan(label, FULL));
        QDragLeaveEvent leave;
        QApplication::sendEvent(&label, &leave);
        QVERIFY(showsCan(label, EMPTY));
    }
};

QTEST_MAIN(TestTrashLabel)
#include "tst_trashlabel.moc"
