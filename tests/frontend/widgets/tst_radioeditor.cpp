// The radio editor fed its genre reply in-process, and the station
// information form.

#include "appstoredir.h"
#include "cachefeed.h"
#include "radioinfowidget.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelradiodialog.h"
#include "zelradioinfo.h"
#include "zeltasktype.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace CacheFeed;

namespace {

// The order is mixed on purpose, so that a sorted combo box proves the dialog did the sorting.
// Hard has Rock (id 3) as its parent, which makes it the one genre here that is not top-level, and
// the lower-case blues shows how case affects the order.
const QList<ZelGenre> serverGenres { ZelGenre(3, -1, "Rock"), ZelGenre(4, 3, "Hard"), ZelGenre(2, -1, "Jazz"),
    ZelGenre(5, -1, "blues") };

// The payload carries the query it answers along with the genres. Passing another category makes a
// reply that answers a different question, which the dialog has to tell apart from its own.
QByteArray genresReply(const QList<ZelGenre> &genres, quint64 category = ctGenres)
{
    return payloadOf(ZelDbItemsQuery(category, ZelLibrary(), true), genres);
}

// Title and address are the same for every station made here, so tests differ by id and genre
// alone. The information form test also relies on the title being "Harbour".
ZelRadio station(qint64 id, const ZelGenre &genre)
{
    ZelRadio radio;
    radio.id = id;
    radio.Title = "Harbour";
    radio.Url = "http://harbour.invalid/stream";
    radio.genre = genre;
    return radio;
}

// The editor with a check that counts its calls and answers as told.
struct Editor
{
    // The dialog keeps a raw pointer to this struct as the data of its check, so an Editor must
    // stay where it was built and must not be copied or moved.
    ZelRadioDialog dialog;
    int checks = 0;
    bool answer = true;
    ZelRadio checked;

    Editor()
    {
        // The lambda captures nothing; it reaches the counters through the data pointer, which is
        // the Editor given as the last argument. The answer is read at the moment of the call, so
        // a test can change it between two clicks.
        dialog.setAcceptCheck(
            [](const ZelRadio &radio, void *data) {
                auto *self = static_cast<Editor *>(data);
                ++self->checks;
                self->checked = radio;
                return self->answer;
            },
            this);
    }

    // Loads the station, answers the genre request and shows the dialog.
    void load(const ZelRadio &radio)
    {
        // The station goes in first, because setRadio sends the genre request and the combo box
        // makes its selection when the reply arrives. A failed comparison in this helper leaves
        // the helper alone: the test is marked failed, but its body runs on with a dialog that was
        // not shown.
        dialog.setRadio(radio);
        QCOMPARE(deliver(dialog, ttGetDbItems, genresReply(serverGenres)), 0);
        // A widget that was not shown counts as hidden, so without this the later isHidden checks
        // would pass even if accepting closed nothing.
        dialog.show();
    }

    // Both lookups go by object name and give null when the name is not found, so renaming a field
    // in the form breaks the tests that use it.
    QComboBox *combo() const { return dialog.findChild<QComboBox *>("genreComboBox"); }
    QLineEdit *edit(const char *name) const { return dialog.findChild<QLineEdit *>(name); }
};

QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

} // namespace

// Every test builds an Editor of its own, so call counts and combo box contents do not carry over.
// No server takes part: the genre reply is built here and delivered straight to the dialog, after
// which the test acts on the fields and looks at what the check was given.
class TestRadioEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The store folder is set and created before the task manager is first asked for, and a
        // folder that can't be made stops the whole run here.
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    void asksForTopLevelGenresAndOffersThemSorted()
    {
        Editor editor;
        QCOMPARE(editor.dialog.objectName(), QString("ZelRadioDialog"));
        QCOMPARE(editor.dialog.windowTitle(), QString("Radio Editor"));
        // The recorder is in place before setRadio, since that call is what sends the request.
        Requests requests;
        editor.dialog.setRadio(ZelRadio());
        QCOMPARE(requests.types(), QList<int> { ttGetDbItems });
        QCOMPARE(requests.last()->listenerId, editor.dialog.listenerId());
        const ZelDbItemsQuery query = readPayload<ZelDbItemsQuery>(requests.last());
        QCOMPARE(query.type, quint64(ctGenres));
        QCOMPARE(query.library.id, qint64(-1));
        QVERIFY(query.showUnused);

        QCOMPARE(deliver(editor.dialog, ttGetDbItems, genresReply(serverGenres)), 0);
        // Four genres came in and three are offered after the empty entry: Hard is left out
        // because it has a parent. The order is case-sensitive, so blues follows Rock although it
        // came last from the server as well.
        QCOMPARE(comboTexts(editor.combo()), (QStringList { "", "Jazz", "Rock", "blues" }));
        QCOMPARE(editor.combo()->currentIndex(), 0);

        // A reply of another category keeps the list and selects again.
        editor.dialog.setRadio(station(1, ZelGenre(3, -1, "Rock")));
        // Setting a station clears the selection, and the genre is picked when the next reply
        // arrives, not before.
        QCOMPARE(editor.combo()->currentIndex(), -1);
        // The reply holds no items, so taking it for a genre list would empty the combo box. It
        // still ends the wait, and Rock gets selected from the entries already there.
        QCOMPARE(deliver(editor.dialog, ttGetDbItems, genresReply({}, ctArtists)), 0);
        QCOMPARE(comboTexts(editor.combo()), (QStringList { "", "Jazz", "Rock", "blues" }));
        QCOMPARE(editor.combo()->currentText(), QString("Rock"));
    }

    void untouchedNewStationNeedsNoCheck()
    {
        Editor editor;
        editor.load(ZelRadio());
        // Nothing was entered, so there is nothing to ask about: the dialog closes without calling
        // the check.
        editor.dialog.acceptClicked();
        QVERIFY(editor.dialog.isHidden());
        QCOMPARE(editor.checks, 0);
    }

    void genreFromTheForm_data()
    {
        QTest::addColumn<int>("chosen"); // combo index set, -2: none set
        QTest::addColumn<QString>("typed"); // edit text typed afterwards, or null
        QTest::addColumn<qint64>("id");
        QTest::addColumn<qint64>("parent");
        QTest::addColumn<QString>("name");

        // Index 1 is Jazz, because index 0 is the empty entry and the rest are sorted. The genre
        // comes back with the id the server gave it.
        QTest::newRow("offered entry") << 1 << QString() << qint64(2) << qint64(-1) << "Jazz";
        QTest::newRow("empty entry") << 0 << QString() << qint64(-1) << qint64(-1) << "";
        QTest::newRow("unknown typed name") << 1 << "Polka" << qint64(-1) << qint64(-1) << "Polka";
        // Rock is on offer with id 3, yet typing it over Jazz gives id -1. Typed text counts as a
        // bare name and is not matched to an entry, and the id of Jazz must not stick to it
        // either.
        QTest::newRow("offered name typed over another entry")
            << 1 << "Rock" << qint64(-1) << qint64(-1) << "Rock";
    }

    void genreFromTheForm()
    {
        QFETCH(int, chosen);
        QFETCH(QString, typed);
        QFETCH(qint64, id);
        QFETCH(qint64, parent);
        QFETCH(QString, name);

        Editor editor;
        editor.load(ZelRadio());
        editor.combo()->setCurrentIndex(chosen);
        // A null string means that the row types nothing. Testing for empty instead would blur
        // that with a row that wants the text erased.
        if (!typed.isNull()) {
            // Key clicks add to what is there, so without clearing first the box would read
            // "JazzPolka".
            editor.combo()->lineEdit()->clear();
            QTest::keyClicks(editor.combo()->lineEdit(), typed);
        }
        // The form is read directly, without accepting, so neither the check nor the closing of
        // the dialog plays a part.
        const ZelRadio radio = editor.dialog.radio();
        QCOMPARE(radio.genre.id, id);
        QCOMPARE(radio.genre.idParent, parent);
        QCOMPARE(radio.genre.Name, name);
    }

    // The genre the box showed, erased by the user: the station is stored
    // without a genre, as with the empty entry chosen. It kept its genre while
    // the box showed none.
    void erasedGenreLeavesNone()
    {
        Editor editor;
        editor.load(station(7, ZelGenre(2, -1, "Jazz")));
        QCOMPARE(editor.combo()->currentText(), QString("Jazz"));
        QLineEdit *line = editor.combo()->lineEdit();
        line->setFocus();
        // The text is selected and erased with key presses, so the box sees an edit by the user
        // and not a value set by the program.
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(line, Qt::Key_Backspace);
        QCOMPARE(editor.combo()->currentText(), QString());
        editor.dialog.acceptClicked();
        // Erasing the genre counts as a change, so the check is asked once and sees the station
        // already without its genre.
        QCOMPARE(editor.checks, 1);
        QCOMPARE(editor.checked.genre.id, qint64(-1));
        QCOMPARE(editor.checked.genre.Name, QString());
        QVERIFY(editor.dialog.isHidden());
    }

    void subGenreStationIsCheckedAndKeepsItsGenre()
    {
        Editor editor;
        editor.load(station(7, ZelGenre(4, 3, "Hard")));
        // Hard is a sub-genre and not among the entries, so the box has nothing to select. It
        // looks just like an erased genre, but here the user did not empty it, and the station
        // must keep id 4.
        QCOMPARE(editor.combo()->currentIndex(), -1);
        QCOMPARE(editor.combo()->currentText(), QString());
        editor.dialog.acceptClicked();
        // The check runs although no field was touched, unlike for a new station left as it was.
        QCOMPARE(editor.checks, 1);
        QCOMPARE(editor.checked.genre.id, qint64(4));
        QCOMPARE(editor.checked.genre.Name, QString("Hard"));
        QVERIFY(editor.dialog.isHidden());
    }

    void refusedEditIsCheckedAgain()
    {
        Editor editor;
        editor.answer = false;
        editor.load(station(7, ZelGenre(3, -1, "Rock")));
        editor.edit("titleLineEdit")->setText("Harbour Two");
        editor.dialog.acceptClicked();
        QCOMPARE(editor.checks, 1);
        // A refusal keeps the dialog open. The second click comes without any further edit and
        // must ask again: the refused values may not pass as already accepted.
        QVERIFY(editor.dialog.isVisible());
        editor.dialog.acceptClicked();
        QCOMPARE(editor.checks, 2);
        QVERIFY(editor.dialog.isVisible());
        editor.answer = true;
        editor.dialog.acceptClicked();
        QCOMPARE(editor.checks, 3);
        QCOMPARE(editor.checked.Title, QString("Harbour Two"));
        QVERIFY(editor.dialog.isHidden());
    }

    void cancelHidesWithoutCheck()
    {
        Editor editor;
        editor.load(station(7, ZelGenre(3, -1, "Rock")));
        editor.edit("urlLineEdit")->setText("http://elsewhere.invalid/");
        // The address was changed before this click, so the test shows that cancelling drops an
        // edit without asking the check.
        QTest::mouseClick(editor.dialog.findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        QVERIFY(editor.dialog.isHidden());
        QCOMPARE(editor.checks, 0);
    }

    void stationInformation_data()
    {
        QTest::addColumn<qint64>("radioId");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("bitrate");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QStringList>("hidden"); // object names hidden, "RadioInfoWidget" for all
        QTest::addColumn<QStringList>("texts"); // sampleRateText, channelsText, bitrateText

        // 44100 is written as 44.1 kHz, and the bitrate 128.123456 is cut to 128.123. The next row
        // shows that 96.0 gets no trailing zeros.
        QTest::newRow("full") << qint64(3) << 44100 << 2 << 128.123456 << "Icecast 2" << QStringList()
                              << QStringList { "44.1 kHz", "2", "128.123" };
        // Without a server both the caption and the value go, in contrast to the row for
        // unmeasured values, where the captions stay.
        QTest::newRow("no server") << qint64(3) << 44100 << 2 << 96.0 << ""
                                   << QStringList { "serverLabel", "serverText" }
                                   << QStringList { "44.1 kHz", "2", "96" };
        // Zeros hide the three values but leave their labels standing. The texts are filled in all
        // the same, and below a kilohertz the unit is plain Hz.
        QTest::newRow("nothing measured") << qint64(3) << 0 << 0 << 0.0 << "s"
                                          << QStringList { "sampleRateText", "channelsText", "bitrateText" }
                                          << QStringList { "0 Hz", "0", "0" };
        // A radio id of -1 hides the form as a whole. Its labels are not hidden one by one, and
        // their texts are still set.
        QTest::newRow("no station") << qint64(-1) << 44100 << 2 << 1.0 << "s"
                                    << QStringList { "RadioInfoWidget" }
                                    << QStringList { "44.1 kHz", "2", "1" };
    }

    void stationInformation()
    {
        QFETCH(qint64, radioId);
        QFETCH(int, sampleRate);
        QFETCH(int, channels);
        QFETCH(double, bitrate);
        QFETCH(QString, server);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, texts);

        QWidget window;
        // The window owns the form and deletes it at the end of the test.
        auto *form = new RadioInfoWidget(&window);
        window.show();
        ZelRadioInfo info;
        info.idRadio = radioId;
        info.SampleRate = sampleRate;
        info.Channels = channels;
        info.Bitrate = bitrate;
        info.Server = server;
        info.Name = "<b>Loud</b> & clear";
        info.Description = "<img src=x>";
        // The two arguments feed different labels: the "real" ones show the stored station, the
        // others what the stream reports. The name therefore appears as "Harbour" in one and as
        // the marked-up text in the other.
        form->setRadioInfo(info, station(3, ZelGenre(2, -1, "Jazz")));

        // This asks whether the form would show when its window does, so the result does not
        // depend on the window having reached the screen.
        QCOMPARE(form->isVisibleTo(&window), !hidden.contains("RadioInfoWidget"));
        const QStringList values { "realNameText", "realUrlText", "realGenreText", "nameText", "urlText",
            "genreText", "formatText", "sampleRateText", "channelsText", "bitrateText", "descriptionText",
            "serverText", "serverLabel", "sampleRateLabel", "channelsLabel", "bitrateLabel" };
        for (const QString &name : values) {
            auto *label = form->findChild<QLabel *>(name);
            QVERIFY2(label, qPrintable(name));
            // isHidden is true for a label hidden by itself, not for one that is out of sight
            // because its parent is. That lets the "no station" row expect every label unhidden
            // inside a hidden form.
            QCOMPARE(label->isHidden(), hidden.contains(name));
        }
        QCOMPARE(form->findChild<QLabel *>("sampleRateText")->text(), texts.at(0));
        QCOMPARE(form->findChild<QLabel *>("channelsText")->text(), texts.at(1));
        QCOMPARE(form->findChild<QLabel *>("bitrateText")->text(), texts.at(2));
        QCOMPARE(form->findChild<QLabel *>("realNameText")->text(), QString("Harbour"));
        QCOMPARE(form->findChild<QLabel *>("realGenreText")->text(), QString("Jazz"));
        // What a stream says about itself is shown as it is, never as markup.
        for (const char *name : { "nameText", "descriptionText", "realNameText" })
            QCOMPARE(form->findChild<QLabel *>(name)->textFormat(), Qt::PlainText);
        QCOMPARE(form->findChild<QLabel *>("nameText")->text(), QString("<b>Loud</b> & clear"));
    }

    // Pictures of the editor and the form, saved in the folder CORVANE_SHOTS
    // names, for a person to look at.
    void pictures()
    {
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (shots.isEmpty())
            QSKIP("CORVANE_SHOTS names no folder for the pictures");
        Editor editor;
        editor.load(station(7, ZelGenre(2, -1, "Jazz")));
        // The picture is taken once the window is exposed, when its layout has settled.
        QVERIFY(QTest::qWaitForWindowExposed(&editor.dialog));
        QVERIFY(editor.dialog.grab().save(shots + QStringLiteral("/radioeditor.png")));

        // Without a parent the form is a window of its own and can be shown and grabbed alone.
        RadioInfoWidget form;
        ZelRadioInfo info;
        info.idRadio = 7;
        info.Name = "Harbour FM <b>live</b>";
        info.Url = "http://harbour.invalid/stream";
        info.Genre = "Jazz";
        info.MediaFormat = "audio/mpeg";
        info.SampleRate = 44100;
        info.Channels = 2;
        info.Bitrate = 128;
        info.Description = "Night jazz from the harbour";
        form.setRadioInfo(info, station(7, ZelGenre(2, -1, "Jazz")));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.grab().save(shots + QStringLiteral("/radioinfo.png")));
    }
};

// The test class is declared in this source file, so its moc output has to be included at the end.
QTEST_MAIN(TestRadioEditor)
#include "tst_radioeditor.moc"
