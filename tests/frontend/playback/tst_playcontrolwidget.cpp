// The transport bar between two recording outputs (which report from threads
// of their own) and a test queue, driven through its buttons, sliders and
// menus offscreen.

#include "zelplaycontrolwidget.h"

#include "shownmenutext.h"

#include "fakeoutput.h"
#include "hangwatchdog.h"
#include "logcapture.h"
#include "sliderhandle.h"
#include "testqueue.h"
#include "zelsettings.h"
#include "zelstream.h"
#include "zelwaitcursor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

QImage picture(const QString &name)
{
    return QIcon(QStringLiteral(":/new/MediaPlayer/pic/") + name).pixmap(QSize(30, 30)).toImage();
}

QImage iconImage(const QToolButton *button)
{
    return button->icon().pixmap(QSize(30, 30)).toImage();
}

QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QByteArray storedRendererBlob()
{
    return ZelSettings::currentRenderer();
}

QHash<QString, QVariant> readStoredRenderer()
{
    QHash<QString, QVariant> hash;
    QDataStream in(storedRendererBlob());
    in.setVersion(QDataStream::Qt_4_6);
    in >> hash;
    return hash;
}

// Two outputs, a queue with three tracks, and the bar between them. The
// local output lists two devices (one with a location), the network output
// one renderer.
struct Rig
{
    // networkListed: whether the network output has found its renderer yet.
    explicit Rig(bool attachQueue = true, bool withRenderers = true, bool networkListed = true)
    {
        network = new FakeOutput(QString());
        local = new FakeOutput(QStringLiteral("LocalRenderer"));
        if (withRenderers) {
            alsa = local->renderer(QStringLiteral("alsa"), QStringLiteral("ALSA audio output"),
                QStringLiteral("Discard all samples"));
            pulse = local->renderer(QStringLiteral("pulse"), QStringLiteral("PulseAudio output"));
            livingRoom = network->renderer(QStringLiteral("uuid:5a1b"), QStringLiteral("Living Room"),
                QStringLiteral("http://127.0.0.1:49152/"));
            local->renderers = { alsa, pulse };
            if (networkListed)
                network->renderers = { livingRoom };
        }
        for (qint64 id : { 1, 2, 3 })
            queue.addTrack(TestQueue::trackRecord(id, QStringLiteral("Song %1.flac").arg(id)));
        queue.page = { 1, 2, 3 };
        bar = std::make_unique<ZelPlayControlWidget>(network, local);
        if (attachQueue)
            bar->setPlaybackQueue(&queue);
        local->calls.clear();
        network->calls.clear();
    }

    template <typename T> T *widget(const char *name) const
    {
        T *found = bar->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QLabel *label(const char *name) const { return widget<QLabel>(name); }
    QComboBox *combo() const { return widget<QComboBox>("rendererList"); }
    QTimer *startTimer() const { return widget<QTimer>("playbackStartTimer"); }
    QMenu *playWith() const { return bar->getControlsMenu()->actions().first()->menu(); }

    // The output reports the state, and the bar has handled it.
    void report(FakeOutput *output, const ZelRendererState &state)
    {
        const int before = int(queue.calls.count(QStringLiteral("markPlayingTrack")));
        output->reportState(state);
        QTRY_VERIFY(queue.calls.count(QStringLiteral("markPlayingTrack")) > before);
    }

    // Plays the queue's first track and lets the output report playing it.
    void playFirstTrack()
    {
        QTest::mouseClick(widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        local->media.track = local->callsNamed(QStringLiteral("setTrack")).last().track;
        report(local, playingState());
    }

    bool waitCursorShown() const
    {
        return ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::WaitingForPlaybackStarts);
    }

    ZelRendererDescription alsa, pulse, livingRoom;
    FakeOutput *network = nullptr;
    FakeOutput *local = nullptr;
    TestQueue queue;
    std::unique_ptr<ZelPlayControlWidget> bar;
};

} // namespace

class TestPlayControlWidget : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ZelSettings::setCurrentRenderer(QByteArray());
        ZelSettings::setVolumeValue(25);
        ZelSettings::setMediaServerHostLocal(true);
        ZelSettings::setMediaServerAddress(QStringLiteral("localhost"));
    }

    void cleanup()
    {
        while (ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::WaitingForPlaybackStarts))
            ZelWaitCursor::instance()->hide(ZelWaitCursor::WaitingForPlaybackStarts);
    }

    void formWidgets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("text");

        const auto html = [](const char *text) {
            return QStringLiteral("<html><head/><body><p>%1</p></body></html>").arg(QLatin1String(text));
        };
        QTest::newRow("previous") << "trackPreviousButton"
                                  << "QToolButton" << html("Previous song") << "";
        QTest::newRow("play/pause") << "trackPlayPauseButton"
                                    << "QToolButton" << html("Play/Pause") << "";
        QTest::newRow("stop") << "trackStopButton"
                              << "QToolButton" << html("Stop") << "...";
        QTest::newRow("next") << "trackNextButton"
                              << "QToolButton" << html("Next song") << "";
        QTest::newRow("panel") << "InfoDisplay"
                               << "QWidget"
                               << ""
                               << "";
        QTest::newRow("renderer display") << "selectedRendererWidget"
                                          << "QWidget" << html("Device to play") << "";
        QTest::newRow("song information") << "songInfoWidget"
                                          << "QWidget" << html("Media information") << "";
        QTest::newRow("transcode label") << "transcodeLabel"
                                         << "QLabel"
                                         << ""
                                         << "Transcode server ";
        QTest::newRow("mute") << "muteButton"
                              << "QToolButton"
                              << "mute"
                              << "";
        QTest::newRow("volume") << "volumeSlider"
                                << "QSlider"
                                << "Volume 25"
                                << "";
        QTest::newRow("elapsed") << "currentTrackTime"
                                 << "QLabel" << html("Current time") << "0:00";
        QTest::newRow("seek") << "seekSlider"
                              << "QSlider" << html("Media playback position") << "";
        QTest::newRow("remaining") << "trackDuration"
                                   << "QLabel" << html("Media duration") << "0:00";
        QTest::newRow("selected label") << "playerSelectedLabel"
                                        << "QLabel"
                                        << ""
                                        << "";
        QTest::newRow("track format") << "trackFormat"
                                      << "QLabel"
                                      << ""
                                      << "";
        QTest::newRow("track count") << "trackCount"
                                     << "QLabel"
                                     << ""
                                     << "";
        for (const char *name : { "controlWidget", "infoDisplayLeftSide", "infoDisplayMiddle",
                 "transcodeDisplayWidget", "infoDisplayRightSide", "timeLine" })
            QTest::newRow(name) << name << "QWidget"
                                << ""
                                << "";
    }

    void formWidgets()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, toolTip);
        QFETCH(QString, text);
        Rig rig;
        auto *widget = rig.bar->findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->toolTip(), toolTip);
        if (auto *label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        if (auto *button = qobject_cast<QToolButton *>(widget)) {
            QCOMPARE(button->text(), text);
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        }
    }

    void formLimits()
    {
        Rig rig;
        ZelPlayControlWidget &bar = *rig.bar;
        QCOMPARE(bar.objectName(), QStringLiteral("ZelMediaplayer"));
        QCOMPARE(bar.windowTitle(), QStringLiteral("Media Player"));
        QCOMPARE(bar.minimumHeight(), 78);
        QCOMPARE(bar.maximumHeight(), 78);
        QCOMPARE(bar.size(), QSize(919, 78));

        auto *volume = rig.widget<QSlider>("volumeSlider");
        QCOMPARE(volume->orientation(), Qt::Horizontal);
        QCOMPARE(volume->minimum(), 0);
        QCOMPARE(volume->maximum(), 100);
        QCOMPARE(volume->pageStep(), 1);
        QCOMPARE(volume->tickPosition(), QSlider::NoTicks);
        QCOMPARE(volume->minimumWidth(), 165);
        QCOMPARE(volume->maximumWidth(), 165);
        auto *seek = rig.widget<QSlider>("seekSlider");
        QCOMPARE(seek->minimum(), 0);
        QCOMPARE(seek->maximum(), 100);
        QCOMPARE(seek->value(), 0);
        QCOMPARE(seek->minimumWidth(), 400);
        QCOMPARE(seek->maximumHeight(), 16);

        QComboBox *combo = rig.combo();
        QVERIFY(!combo->isEnabled());
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->maxVisibleItems(), 10);
        QCOMPARE(combo->maximumHeight(), 18);

        auto *mute = rig.widget<QToolButton>("muteButton");
        QVERIFY(mute->isCheckable());
        QCOMPARE(mute->size(), QSize(24, 16));
        QCOMPARE(mute->iconSize(), QSize(24, 24));
        QCOMPARE(rig.widget<QToolButton>("trackStopButton")->iconSize(), QSize(26, 26));
        QCOMPARE(rig.widget<QToolButton>("trackNextButton")->iconSize(), QSize(30, 30));
        QCOMPARE(rig.widget<QWidget>("controlWidget")->minimumWidth(), 165);
        QCOMPARE(rig.widget<QWidget>("controlWidget")->maximumWidth(), 165);
        QCOMPARE(rig.widget<QWidget>("InfoDisplay")->minimumWidth(), 540);
        QCOMPARE(rig.widget<QWidget>("InfoDisplay")->maximumHeight(), 36);
        QCOMPARE(rig.widget<QWidget>("InfoDisplay")->minimumHeight(), 36);
        QCOMPARE(rig.widget<QWidget>("infoDisplayLeftSide")->size(), QSize(8, 36));
        QCOMPARE(rig.widget<QWidget>("transcodeDisplayWidget")->minimumWidth(), 150);
        QCOMPARE(rig.widget<QWidget>("transcodeDisplayWidget")->maximumWidth(), 160);
        QCOMPARE(rig.label("playerSelectedLabel")->maximumWidth(), 0);
        QCOMPARE(rig.label("trackInfo")->minimumWidth(), 211);
        QCOMPARE(rig.label("trackInfo")->height(), 17);
        QVERIFY(!rig.label("trackInfo")->wordWrap());
        QCOMPARE(rig.label("transcodeLabel")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
        QCOMPARE(rig.label("trackCount")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

        // Every picture of the form is there, at its size.
        for (const auto &[name, side] : std::initializer_list<std::pair<const char *, int>> {
                 { "play.png", 30 }, { "pause.png", 30 }, { "back.png", 30 }, { "next.png", 30 },
                 { "stop.png", 26 }, { "soundon.png", 24 }, { "soundoff.png", 24 } }) {
            const QImage image(QStringLiteral(":/new/MediaPlayer/pic/") + QLatin1String(name));
            QCOMPARE(image.size(), QSize(side, side));
        }
        for (const char *name : { "main_bar_left.png", "main_bar_right.png", "main_bar_gradient.png" })
            QCOMPARE(QImage(QStringLiteral(":/new/MediaPlayer/pic/") + QLatin1String(name)).height(), 36);
        QVERIFY(!QImage(QStringLiteral(":/new/MediaPlayer/pic/volumehandle.png")).isNull());
        QVERIFY(!QImage(QStringLiteral(":/new/MediaPlayer/pic/Logo-play-bar.png")).isNull());
        // The idle bar shows the logo and the hint.
        QVERIFY(rig.widget<QWidget>("songInfoWidget")
                    ->styleSheet()
                    .contains(QStringLiteral("Logo-play-bar.png")));
        QCOMPARE(rig.label("trackInfo")->toolTip(), QStringLiteral("Select track to play"));
        // Re-aligning the empty text on a resize keeps the hint.
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        rig.bar->resize(1200, 78);
        QTRY_COMPARE(rig.label("trackInfo")->width() > 211, true);
        QCOMPARE(rig.label("trackInfo")->toolTip(), QStringLiteral("Select track to play"));
    }

    void controlsMenu_data()
    {
        QTest::addColumn<bool>("attachQueue");
        QTest::addColumn<QStringList>("entries");
        const QStringList transport { QStringLiteral("Play with"), QStringLiteral("--"),
            QStringLiteral("&Play/Pause"), QStringLiteral("&Stop"), QStringLiteral("Ne&xt"),
            QStringLiteral("Pre&vious") };
        QTest::newRow("before the queue") << false << transport;
        QTest::newRow("with the queue") << true
                                        << transport
                + QStringList { QStringLiteral("--"), QStringLiteral("Shuffle"), QStringLiteral("Repeat") };
    }

    void controlsMenu()
    {
        QFETCH(bool, attachQueue);
        QFETCH(QStringList, entries);
        Rig rig(attachQueue);
        QMenu *menu = rig.bar->getControlsMenu();
        QCOMPARE(menu->title(), QStringLiteral("Controls"));
        QCOMPARE(menuTexts(menu), entries);
        for (QAction *action : menu->actions()) {
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(action->isEnabled());
        }
        QVERIFY(menu->actions().first()->menu());
    }

    // The four commands reach the output alike from their buttons and from
    // the Controls menu.
    void transportCommands_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("outputCalls");
        QTest::addColumn<qint64>("trackHanded");

        QTest::newRow("play/pause") << "trackPlayPauseButton"
                                    << "&Play/Pause" << QStringList { "setTrack", "play" } << qint64(1);
        QTest::newRow("stop") << "trackStopButton"
                              << "&Stop" << QStringList { "stop" } << qint64(-1);
        QTest::newRow("next") << "trackNextButton"
                              << "Ne&xt" << QStringList { "setTrack", "play" } << qint64(3);
        QTest::newRow("previous") << "trackPreviousButton"
                                  << "Pre&vious" << QStringList { "setTrack", "play" } << qint64(1);
    }

    void transportCommands()
    {
        QFETCH(QString, button);
        QFETCH(QString, action);
        QFETCH(QStringList, outputCalls);
        QFETCH(qint64, trackHanded);
        for (bool fromMenu : { false, true }) {
            Rig rig;
            rig.queue.fill({ 1, 2, 3 });
            rig.queue.setCurrentTrackNumber(1);
            rig.local->state = stoppedState();
            if (fromMenu)
                menuAction(rig.bar->getControlsMenu(), action)->trigger();
            else
                QTest::mouseClick(rig.widget<QToolButton>(qPrintable(button)), Qt::LeftButton);
            QCOMPARE(rig.local->names(), outputCalls);
            QCOMPARE(rig.network->calls.size(), 0);
            if (trackHanded > 0)
                QCOMPARE(rig.local->calls.first().track.track.id, trackHanded);
        }
    }

    // Before the queue is attached the commands only log.
    void commandsBeforeTheQueue()
    {
        LogCapture log;
        Rig rig(false);
        rig.local->state = stoppedState();
        for (const char *button :
            { "trackPlayPauseButton", "trackStopButton", "trackNextButton", "trackPreviousButton" })
            QTest::mouseClick(rig.widget<QToolButton>(button), Qt::LeftButton);
        QMetaObject::invokeMethod(rig.bar.get(), "playSelectedSong");
        QCOMPARE(rig.local->calls.size(), 0);
        QVERIFY(!rig.waitCursorShown());
        for (const char *slot :
            { "onPlayPauseSlot", "onStopSlot", "onNextTrackSlot", "onPreviousTrackSlot", "playSelectedSong" })
            QVERIFY2(log.warnings().contains(
                         QStringLiteral("ZelPlayControlWidget::%1(): no playback queue attached.").arg(slot)),
                slot);
        // A state report still shows what the output plays.
        rig.local->media.track
            = TestQueue::trackRecord(9, QStringLiteral(".mp3"), QStringLiteral("Elsewhere"));
        rig.local->reportState(playingState());
        QTRY_COMPARE(rig.label("trackInfo")->text(), QStringLiteral("Elsewhere"));
    }

    void firstStartTakesTheFirstLocalRenderer()
    {
        Rig rig;
        // The constructor switched to index 0: the local output active with
        // its first device, the queue following.
        QCOMPARE(rig.local->active, rig.alsa);
        QCOMPARE(rig.network->active.valid, false);
        QCOMPARE(rig.combo()->count(), 3);
        QCOMPARE(rig.combo()->currentText(), rig.alsa.name);
        QCOMPARE(rig.queue.getActiveRenderer(), rig.alsa);
        QCOMPARE(menuTexts(rig.playWith()),
            QStringList({ QStringLiteral("ALSA audio output on Discard all samples"),
                QStringLiteral("PulseAudio output"), QStringLiteral("--"), QStringLiteral("Living Room") }));
        const QList<QAction *> actions = rig.playWith()->actions();
        QCOMPARE(actions.at(0)->toolTip(), QStringLiteral("alsa"));
        QCOMPARE(actions.at(3)->toolTip(), QStringLiteral("uuid:5a1b"));
        const QHash<QString, QVariant> data = actions.at(3)->data().toHash();
        QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("Living Room"));
        QCOMPARE(data.value(QStringLiteral("uuid")).toString(), QStringLiteral("uuid:5a1b"));
        QCOMPARE(data.value(QStringLiteral("uri")).toString(), QStringLiteral("http://127.0.0.1:49152/"));
        for (QAction *action : actions)
            QVERIFY(!action->isCheckable());
        QVERIFY(storedRendererBlob().isEmpty());
    }

    // Renderer names come from the network, device names from the sound
    // system: a single "&" in one is shown, not taken as the menu's mark of
    // a shortcut key ("Tom & Jerry" showed as "Tom  Jerry").
    void playWithShowsNamesAsTheyAre()
    {
        Rig rig(true, true, false);
        const ZelRendererDescription hostile = rig.network->renderer(QStringLiteral("uuid:77"),
            QStringLiteral("Tom & Jerry's &&TV&"), QStringLiteral("http://127.0.0.1:49153/"));
        rig.network->reportDeviceList({ hostile });
        QTRY_COMPARE(rig.playWith()->actions().size(), 4);
        QStringList shown;
        for (const QAction *action : rig.playWith()->actions())
            shown.append(action->isSeparator() ? QStringLiteral("--") : shownMenuText(action->text()));
        QCOMPARE(shown,
            QStringList({ QStringLiteral("ALSA audio output on Discard all samples"),
                QStringLiteral("PulseAudio output"), QStringLiteral("--"), hostile.name }));
        // Chosen, it is the renderer by its own name.
        rig.playWith()->actions().last()->trigger();
        QCOMPARE(rig.network->active, hostile);
        QCOMPARE(readStoredRenderer().value(QStringLiteral("name")).toString(), hostile.name);
    }

    void noRenderersAtAll()
    {
        Rig rig(true, false);
        QCOMPARE(rig.combo()->count(), 1);
        QCOMPARE(rig.combo()->itemText(0), QStringLiteral("No aviable renderer"));
        QCOMPARE(menuTexts(rig.playWith()), QStringList { QStringLiteral("--") });
        // A list arriving later is taken.
        rig.local->reportDeviceList({ rig.local->renderer(QStringLiteral("alsa"), QStringLiteral("ALSA")) });
        QTRY_COMPARE(rig.combo()->currentText(), QStringLiteral("ALSA"));
        QCOMPARE(rig.combo()->count(), 1);
        QCOMPARE(rig.local->active.id, QStringLiteral("alsa"));
    }

    // A network renderer chosen in the menu is stored and selected again
    // whenever a list change finds it.
    void menuChoiceIsRememberedAcrossStarts()
    {
        {
            Rig rig;
            menuAction(rig.playWith(), QStringLiteral("Living Room"))->trigger();
            QCOMPARE(rig.network->active, rig.livingRoom);
            QCOMPARE(rig.combo()->currentText(), QStringLiteral("Living Room"));
            QCOMPARE(rig.local->callsNamed(QStringLiteral("setActive")).last().flag, false);
            QCOMPARE(rig.network->callsNamed(QStringLiteral("setActive")).last().flag, true);
            QCOMPARE(rig.queue.getActiveRenderer(), rig.livingRoom);
            const QHash<QString, QVariant> stored = readStoredRenderer();
            QCOMPARE(stored.size(), 3);
            QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("Living Room"));
            QCOMPARE(stored.value(QStringLiteral("uuid")).toString(), QStringLiteral("uuid:5a1b"));
            QCOMPARE(
                stored.value(QStringLiteral("uri")).toString(), QStringLiteral("http://127.0.0.1:49152/"));
        }
        // The next start: discovery has not found it yet.
        Rig rig(true, true, false);
        const ZelRendererDescription livingRoom = rig.livingRoom;
        QCOMPARE(rig.local->active, rig.alsa);
        QCOMPARE(rig.combo()->count(), 2);
        QCOMPARE(rig.combo()->currentText(), rig.alsa.name);
        QVERIFY(!rig.network->active.valid);

        rig.network->reportDeviceList({ livingRoom });
        QTRY_COMPARE(rig.network->active, livingRoom);
        QCOMPARE(rig.combo()->currentText(), QStringLiteral("Living Room"));
        // A change of the other list finds it again, active already: it
        // stays so, and nothing is sent to it anew.
        rig.network->calls.clear();
        rig.local->reportDeviceList({ rig.alsa });
        QTRY_COMPARE(rig.combo()->count(), 2);
        QCOMPARE(rig.combo()->currentText(), QStringLiteral("Living Room"));
        QCOMPARE(rig.network->calls.size(), 0);
        QCOMPARE(rig.network->active, livingRoom);
    }

    void comboBoxChoiceIsNotStored()
    {
        Rig rig;
        QMetaObject::invokeMethod(rig.combo(), "activated", Q_ARG(int, 2));
        QCOMPARE(rig.network->active, rig.livingRoom);
        QVERIFY(storedRendererBlob().isEmpty());
    }

    // The remembered renderer is listed, but the user plays on another one,
    // chosen in the combo box: a list change that does not bring the
    // remembered renderer back leaves the playing one alone.
    void aListChangeLeavesTheChosenRenderer_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("rememberedTakesOver");

        QTest::newRow("another renderer joins the network") << "kitchen" << false;
        QTest::newRow("a sound device is plugged in") << "usb" << false;
        QTest::newRow("the remembered renderer comes back") << "living room back" << true;
    }

    void aListChangeLeavesTheChosenRenderer()
    {
        QFETCH(QString, change);
        QFETCH(bool, rememberedTakesOver);
        Rig rig;
        menuAction(rig.playWith(), QStringLiteral("Living Room"))->trigger();
        QCOMPARE(rig.network->active, rig.livingRoom);
        QMetaObject::invokeMethod(rig.combo(), "activated", Q_ARG(int, 0));
        QCOMPARE(rig.local->active, rig.alsa);
        QCOMPARE(rig.combo()->currentText(), rig.alsa.name);
        rig.playFirstTrack();
        rig.local->calls.clear();
        rig.network->calls.clear();

        if (change == QLatin1String("kitchen")) {
            rig.network->reportDeviceList({ rig.livingRoom,
                rig.network->renderer(QStringLiteral("uuid:77c0"), QStringLiteral("Kitchen"),
                    QStringLiteral("http://127.0.0.1:49300/")) });
            QTRY_COMPARE(rig.combo()->count(), 4);
        } else if (change == QLatin1String("usb")) {
            rig.local->reportDeviceList({ rig.alsa, rig.pulse,
                rig.local->renderer(QStringLiteral("usb"), QStringLiteral("USB DAC")) });
            QTRY_COMPARE(rig.combo()->count(), 4);
        } else {
            rig.network->reportDeviceList({});
            QTRY_COMPARE(rig.combo()->count(), 2);
            rig.network->reportDeviceList({ rig.livingRoom });
            QTRY_COMPARE(rig.combo()->count(), 3);
        }

        if (rememberedTakesOver) {
            QCOMPARE(rig.combo()->currentText(), QStringLiteral("Living Room"));
            QCOMPARE(rig.local->count(QStringLiteral("stop")), 1);
            QCOMPARE(rig.queue.getActiveRenderer(), rig.livingRoom);
            return;
        }
        QCOMPARE(rig.combo()->currentText(), rig.alsa.name);
        QCOMPARE(rig.local->count(QStringLiteral("stop")), 0);
        QCOMPARE(rig.local->count(QStringLiteral("setActive")), 0);
        QCOMPARE(rig.network->count(QStringLiteral("setActiveRenderer")), 0);
        QCOMPARE(rig.queue.getActiveRenderer().kind, QStringLiteral("LocalRenderer"));
    }

    void storedRendererForms_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<bool>("selected");

        const auto write = [](const auto &container) {
            QByteArray blob;
            QDataStream out(&blob, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_4_6);
            out << container;
            return blob;
        };
        QHash<QString, QVariant> hash { { QStringLiteral("name"), QStringLiteral("Living Room") },
            { QStringLiteral("uuid"), QStringLiteral("uuid:5a1b") },
            { QStringLiteral("uri"), QStringLiteral("http://127.0.0.1:49152/") } };
        QMap<QString, QVariant> map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        QByteArray mapBlob;
        {
            QDataStream out(&mapBlob, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            zelWriteMap(out, map);
        }
        QTest::newRow("hash") << write(hash) << true;
        QTest::newRow("map, largest key first") << mapBlob << true;
        QTest::newRow("map, smallest key first") << write(map) << true;
        QTest::newRow("cut short") << write(hash).left(40) << false;
        QTest::newRow("huge count") << QByteArray::fromHex("ffffffff") + write(hash).mid(4) << false;
        QHash<QString, QVariant> other = hash;
        other.insert(QStringLiteral("uri"), QStringLiteral("http://10.0.0.9:1400/"));
        QTest::newRow("another renderer") << write(other) << false;
    }

    void storedRendererForms()
    {
        QFETCH(QByteArray, blob);
        QFETCH(bool, selected);
        ZelSettings::setCurrentRenderer(blob);
        Rig rig;
        QCOMPARE(rig.network->active.valid, selected);
        QCOMPARE(rig.local->active.valid, true);
        QCOMPARE(rig.combo()->currentText(), selected ? QStringLiteral("Living Room") : rig.alsa.name);
        // An absent or unreadable renderer leaves the stored value alone.
        if (!selected)
            QCOMPARE(storedRendererBlob(), blob);
    }

    void switchingByIndex_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("activeName");

        QTest::newRow("-1") << -1 << false << -1
                            << "ZelPlayControlWidget::setActiveRendererSlot: Index assert failure: -1"
                            << "ALSA audio output";
        QTest::newRow("list size") << 3 << false << -1
                                   << "ZelPlayControlWidget::setActiveRendererSlot: Index assert failure: 3"
                                   << "ALSA audio output";
        QTest::newRow("second local") << 1 << false << 0 << ""
                                      << "PulseAudio output";
        QTest::newRow("network") << 2 << false << 0 << ""
                                 << "Living Room";
        QTest::newRow("refused") << 2 << true << -1
                                 << "ZelPlayControlWidget::setActiveRendererSlot: Unable to set Renderer"
                                 << "Living Room";
    }

    void switchingByIndex()
    {
        QFETCH(int, index);
        QFETCH(bool, refuse);
        QFETCH(int, result);
        QFETCH(QString, error);
        QFETCH(QString, activeName);
        Rig rig;
        rig.network->refuseRenderers = refuse;
        LogCapture log;
        int returned = 7;
        QVERIFY(QMetaObject::invokeMethod(
            rig.bar.get(), "setActiveRendererSlot", Q_RETURN_ARG(int, returned), Q_ARG(int, index)));
        QCOMPARE(returned, result);
        QCOMPARE(log.errors(), error.isEmpty() ? QStringList() : QStringList { error });
        QCOMPARE(rig.combo()->currentText(), activeName);
        if (index < 0 || index >= 3) {
            QCOMPARE(rig.local->calls.size(), 0);
            QCOMPARE(rig.network->calls.size(), 0);
            return;
        }
        FakeOutput *chosen = index < 2 ? rig.local : rig.network;
        QCOMPARE(chosen->callsNamed(QStringLiteral("setActive")).last().flag, true);
        QCOMPARE(rig.local->callsNamed(QStringLiteral("setActive")).first().flag, false);
        // Even a refused renderer moves the queue (this computer's outputs
        // share one).
        if (chosen == rig.network)
            QCOMPARE(rig.queue.getActiveRenderer(), rig.livingRoom);
        else
            QCOMPARE(rig.queue.getActiveRenderer().kind, QStringLiteral("LocalRenderer"));
    }

    void choosingTheActiveRendererAgainChangesNothing()
    {
        Rig rig;
        QCOMPARE(rig.local->getActiveRenderer(), rig.alsa);
        rig.local->calls.clear();
        int returned = 7;
        QVERIFY(QMetaObject::invokeMethod(
            rig.bar.get(), "setActiveRendererSlot", Q_RETURN_ARG(int, returned), Q_ARG(int, 0)));
        QCOMPARE(returned, 0);
        // From the menu as well: remembered, and still nothing to change.
        menuAction(rig.playWith(), rig.alsa.name + QStringLiteral(" on ") + rig.alsa.location)->trigger();
        QCOMPARE(rig.local->calls.size(), 0);
        QCOMPARE(rig.network->calls.size(), 0);
        QCOMPARE(rig.combo()->currentText(), rig.alsa.name);
    }

    void aNetworkRendererBackAtAnotherPlaceKeepsItsQueue()
    {
        Rig rig;
        int chosen = -1;
        QVERIFY(QMetaObject::invokeMethod(
            rig.bar.get(), "setActiveRendererSlot", Q_RETURN_ARG(int, chosen), Q_ARG(int, 2)));
        QCOMPARE(chosen, 0);
        rig.queue.fill({ 1, 2, 3 });
        QCOMPARE(rig.queue.setCurrentTrackNumber(1), 1);
        // Restarted on another port, and found there.
        ZelRendererDescription moved = rig.livingRoom;
        moved.location = QStringLiteral("http://127.0.0.1:49210/");
        rig.network->active = moved;
        rig.network->reportDeviceList({ moved });
        QTRY_COMPARE(rig.queue.getActiveRenderer(), moved);
        QCOMPARE(rig.combo()->currentText(), QStringLiteral("Living Room"));
        QCOMPARE(rig.queue.getCurrentTrackNumber(), 1);
        rig.network->calls.clear();
        QTest::mouseClick(rig.widget<QToolButton>("trackNextButton"), Qt::LeftButton);
        QCOMPARE(rig.network->count(QStringLiteral("setTrack")), 1);
        QVERIFY(rig.network->callsNamed(QStringLiteral("setTrack"))
                    .first()
                    .trackUrl.endsWith(QStringLiteral("/%20!!All%20Tracks/3.0.track.flac")));
    }

    void anotherOutputStopsThisComputersOutput_data()
    {
        QTest::addColumn<QList<int>>("choices");
        QTest::addColumn<int>("localStops");
        QTest::addColumn<int>("networkStops");

        QTest::newRow("a network renderer") << QList<int> { 2 } << 1 << 0;
        QTest::newRow("another device of this computer") << QList<int> { 1 } << 0 << 0;
        QTest::newRow("back from the network") << QList<int> { 2, 0 } << 1 << 0;
    }

    void anotherOutputStopsThisComputersOutput()
    {
        QFETCH(QList<int>, choices);
        Rig rig;
        rig.playFirstTrack();
        QVERIFY(!rig.waitCursorShown());
        QTest::mouseClick(rig.widget<QToolButton>("trackNextButton"), Qt::LeftButton);
        // Waiting for the next track to start when the renderer changes.
        QVERIFY(rig.waitCursorShown());
        rig.local->calls.clear();
        for (int index : choices) {
            int returned = 7;
            QVERIFY(QMetaObject::invokeMethod(
                rig.bar.get(), "setActiveRendererSlot", Q_RETURN_ARG(int, returned), Q_ARG(int, index)));
            QCOMPARE(returned, 0);
        }
        QTEST(rig.local->count(QStringLiteral("stop")), "localStops");
        QTEST(rig.network->count(QStringLiteral("stop")), "networkStops");
        if (rig.local->count(QStringLiteral("stop")) > 0) {
            // The wait was for the output that stopped.
            QVERIFY(!rig.waitCursorShown());
            QVERIFY(!rig.startTimer()->isActive());
        }
    }

    // An output that announces a new list from inside getRenderers does not
    // re-enter the rebuild; the rebuild runs once more afterwards.
    void listAnnouncedDuringTheRebuild()
    {
        Rig rig;
        const ZelRendererDescription usb
            = rig.local->renderer(QStringLiteral("alsa"), QStringLiteral("USB DAC"));
        rig.local->listsToAnnounce = { { rig.alsa, rig.pulse, usb } };
        const int before = rig.local->getRenderersCalls;
        rig.local->reportDeviceList({ rig.alsa, rig.pulse });
        QTRY_COMPARE(rig.local->getRenderersCalls, before + 2);
        QCOMPARE(rig.combo()->count(), 4);
        QCOMPARE(rig.combo()->itemText(2), QStringLiteral("USB DAC"));
        QCOMPARE(menuTexts(rig.playWith()).size(), 5);
        QCOMPARE(rig.combo()->currentText(), rig.alsa.name);
    }

    void trackAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");

        const QString trackPath = QStringLiteral(" !!All Tracks/7.0.track.flac");
        QTest::newRow("server path with spaces")
            << trackPath << "localhost" << -1 << "http://10.0.0.5:56565/%20!!All%20Tracks/7.0.track.flac"
            << "http://10.0.0.5:56565/";
        QTest::newRow("another host kept") << trackPath << "192.168.1.20" << -1
                                           << "http://192.168.1.20:56565/%20!!All%20Tracks/7.0.track.flac"
                                           << "http://192.168.1.20:56565/";
        QTest::newRow("port given") << trackPath << "localhost" << 8200
                                    << "http://10.0.0.5:8200/%20!!All%20Tracks/7.0.track.flac"
                                    << "http://10.0.0.5:8200/";
        QTest::newRow("port 0") << trackPath << "localhost" << 0
                                << "http://10.0.0.5:56565/%20!!All%20Tracks/7.0.track.flac"
                                << "http://10.0.0.5:56565/";
        QTest::newRow("port 70000") << trackPath << "localhost" << 70000
                                    << "http://10.0.0.5:56565/%20!!All%20Tracks/7.0.track.flac"
                                    << "http://10.0.0.5:56565/";
        QTest::newRow("station address") << "http://radio.example:8000/live stream"
                                         << "localhost" << -1 << "http://radio.example:8000/live stream"
                                         << "http://10.0.0.5:56565/";
        QTest::newRow("secure station address") << "https://radio.example/stream"
                                                << "localhost" << -1 << "https://radio.example/stream"
                                                << "http://10.0.0.5:56565/";
        QTest::newRow("IPv6 server") << trackPath << "::1" << 8200
                                     << "http://[::1]:8200/%20!!All%20Tracks/7.0.track.flac"
                                     << "http://[::1]:8200/";
        for (const char *failure : { "No item selected", "No tab selected", "Wrong item selected", "" })
            QTest::newRow(*failure ? failure : "empty path") << failure << "localhost" << -1 << ""
                                                             << "";
    }

    void trackAddress()
    {
        QFETCH(QString, path);
        QFETCH(QString, server);
        QFETCH(int, port);
        QFETCH(QString, url);
        QFETCH(QString, base);
        if (server != QLatin1String("localhost")) {
            ZelSettings::setMediaServerHostLocal(false);
            ZelSettings::setMediaServerAddress(server);
        }
        Rig rig;
        if (port >= 0)
            rig.bar->setMediaServerPort(port);
        rig.local->localAddress = QStringLiteral("10.0.0.5");
        rig.queue.addTrack(TestQueue::trackRecord(7, QStringLiteral("Seven.flac")), path);
        rig.queue.page = { 7 };
        rig.local->state = stoppedState();
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        if (url.isEmpty()) {
            QCOMPARE(rig.local->calls.size(), 0);
            QVERIFY(!rig.waitCursorShown());
            QCOMPARE(rig.label("trackInfo")->text(), QString());
            QCOMPARE(rig.label("trackInfo")->toolTip(), QStringLiteral("Select track to play"));
            return;
        }
        QCOMPARE(rig.local->names(), QStringList({ "setTrack", "play" }));
        const FakeOutput::Call call = rig.local->calls.first();
        QCOMPARE(call.trackUrl, url);
        QCOMPARE(call.serverBaseUrl, base);
    }

    // What the output is handed, and what the bar shows, for a file name:
    // the transcoder label says whether the transcoder serves the stream
    // handed over, a gapless album's run even while the server transcodes
    // no single tracks.
    void trackRecords_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("gapless");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<QString>("handedName");
        QTest::addColumn<int>("handedBits");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("transcoder");

        QTest::newRow("flac without bits")
            << "Song.flac" << 0 << 44100 << 0 << false << ".flac" << 16 << "16 bit FLAC"
            << "off";
        QTest::newRow("24 bit") << "Song.flac" << 24 << 96000 << 0 << false << ".flac" << 24 << "24 bit FLAC"
                                << "off";
        QTest::newRow("transcoding") << "Song.flac" << 24 << 0 << 0 << true << ".wav" << 24 << "24 bit FLAC"
                                     << "on";
        QTest::newRow("gapless album")
            << "Song.flac" << 16 << 0 << 1 << false << ".wav" << 16 << "16 bit FLAC"
            << "on";
        QTest::newRow("two dots") << "My.Song.mp3" << 0 << 0 << 0 << false << ".mp3" << 16 << "16 bit MP3"
                                  << "off";
        QTest::newRow("no dot") << "README" << 0 << 0 << 0 << false << "" << 16 << "16 bit "
                                << "off";
        QTest::newRow("aiff played here")
            << "Song.aiff" << 16 << 0 << 0 << false << ".aiff" << 16 << "16 bit AIFF"
            << "on";
        QTest::newRow("station") << ".radio" << 0 << 0 << 0 << false << ".radio" << 0 << "RADIO"
                                 << "off";
        QTest::newRow("station with a bit rate")
            << ".radio" << 128 << 0 << 0 << false << ".radio" << 128 << "RADIO"
            << "off";
        QTest::newRow("station while transcoding")
            << ".radio" << 0 << 0 << 0 << true << ".radio" << 0 << "RADIO"
            << "off";
    }

    void trackRecords()
    {
        QFETCH(QString, fileName);
        QFETCH(int, bits);
        QFETCH(int, sampleRate);
        QFETCH(int, gapless);
        QFETCH(bool, transcoding);
        QFETCH(QString, handedName);
        QFETCH(int, handedBits);
        QFETCH(QString, shown);
        QFETCH(QString, transcoder);
        Rig rig;
        rig.bar->setTranscodingState(transcoding);
        QCOMPARE(rig.label("transcodeOnOffLabel")->text(),
            transcoding ? QStringLiteral("on") : QStringLiteral("off"));
        ZelFullTrackInfo record = TestQueue::trackRecord(5, fileName);
        record.track.BitsPerSample = quint32(bits);
        record.track.SampleRate = quint32(sampleRate);
        record.album.Gapless = quint32(gapless);
        rig.queue.addTrack(record,
            fileName == QLatin1String(".radio") ? QStringLiteral("http://radio.example/live") : QString());
        rig.queue.page = { 5 };
        rig.playFirstTrack();
        const ZelFullTrackInfo handed = rig.local->callsNamed(QStringLiteral("setTrack")).first().track;
        QCOMPARE(handed.track.FileName, handedName);
        QCOMPARE(int(handed.track.BitsPerSample), handedBits);
        QCOMPARE(rig.label("trackFormat")->text(), shown);
        QCOMPARE(rig.label("transcodeOnOffLabel")->text(), transcoder);
        // The server's setting arriving again leaves the stream that plays
        // as it was set up.
        rig.bar->setTranscodingState(!transcoding);
        QCOMPARE(rig.label("transcodeOnOffLabel")->text(), transcoder);
    }

    void trackText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("albumArtist");
        QTest::addColumn<QStringList>("artists");
        QTest::addColumn<QString>("text");

        QTest::newRow("album artist first") << "Blue"
                                            << "The Band" << QStringList { "Singer" } << "Blue - The Band";
        QTest::newRow("first named artist") << "Blue"
                                            << "" << QStringList { "", "Singer", "Other" } << "Blue - Singer";
        QTest::newRow("no artist") << "Blue"
                                   << "" << QStringList {} << "Blue";
        QTest::newRow("no title") << ""
                                  << "The Band" << QStringList {} << "No title - The Band";
    }

    void trackText()
    {
        QFETCH(QString, title);
        QFETCH(QString, albumArtist);
        QFETCH(QStringList, artists);
        QFETCH(QString, text);
        Rig rig;
        ZelFullTrackInfo record = TestQueue::trackRecord(4, QStringLiteral("a.ogg"));
        record.track.Title = title;
        record.albumArtist.Name = albumArtist;
        for (const QString &name : artists)
            record.artists.append(ZelArtist(-1, name));
        rig.queue.addTrack(record);
        rig.queue.page = { 4 };
        rig.playFirstTrack();
        QCOMPARE(rig.label("trackInfo")->text(), text);
        QCOMPARE(rig.label("trackInfo")->toolTip(), text);
        QVERIFY(!rig.widget<QWidget>("songInfoWidget")->styleSheet().contains(QStringLiteral("Logo")));
    }

    void longTextIsAlignedLeft()
    {
        Rig rig;
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        rig.queue.addTrack(
            TestQueue::trackRecord(8, QStringLiteral("x.flac"), QString(80, QLatin1Char('W'))));
        rig.queue.page = { 8 };
        rig.playFirstTrack();
        QCOMPARE(rig.label("trackInfo")->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        rig.bar->resize(4000, 78);
        QTRY_COMPARE(rig.label("trackInfo")->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    }

    void counter_data()
    {
        QTest::addColumn<QList<qint64>>("tracks");
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("reported");
        QTest::addColumn<QString>("text");

        QTest::newRow("first of three") << QList<qint64> { 1, 2, 3 } << 0 << qint64(1) << " 1 of 3";
        QTest::newRow("last") << QList<qint64> { 1, 2, 3 } << 2 << qint64(3) << " 3 of 3";
        QTest::newRow("empty queue") << QList<qint64> {} << 0 << qint64(2) << " 1 of 1";
        // The output names another track than the queue's current one: the
        // bar shows that track's title, and no number of another.
        QTest::newRow("another track than the current") << QList<qint64> { 1, 2, 3 } << 2 << qint64(2) << "";
    }

    void counter()
    {
        QFETCH(QList<qint64>, tracks);
        QFETCH(int, current);
        QFETCH(qint64, reported);
        QFETCH(QString, text);
        Rig rig;
        rig.queue.fill(tracks);
        rig.queue.setCurrentTrackNumber(current);
        rig.local->media.track = TestQueue::trackRecord(
            reported, QStringLiteral("%1.flac").arg(reported), QStringLiteral("Other"));
        if (tracks.contains(reported))
            rig.local->media.track.track.Title = rig.queue.tracks.value(reported).track.Title;
        rig.report(rig.local, playingState());
        QCOMPARE(rig.label("trackCount")->text(), text);
    }

    // The queue moves at Next before the output names the next track: the
    // counter goes on naming the track whose title is shown until then.
    void counterFollowsTheTitleShown()
    {
        Rig rig;
        rig.queue.fill({ 1, 2, 3 });
        rig.local->media.track = rig.queue.tracks.value(1);
        rig.report(rig.local, playingState());
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 1 of 3"));
        QVERIFY(rig.queue.moveToNextTrack(rig.queue.getActiveRenderer()));
        QVERIFY(rig.label("trackInfo")->text().startsWith(rig.queue.tracks.value(1).track.Title));
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 1 of 3"));
        rig.local->media.track = rig.queue.tracks.value(2);
        rig.report(rig.local, playingState());
        QVERIFY(rig.label("trackInfo")->text().startsWith(rig.queue.tracks.value(2).track.Title));
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 2 of 3"));
    }

    void counterFollowsTheQueueOnlyWhilePlaying()
    {
        Rig rig;
        rig.queue.fill({ 1, 2, 3 });
        rig.queue.setCurrentTrackNumber(2);
        rig.local->media.track = TestQueue::trackRecord(3, QStringLiteral("c.flac"));
        rig.report(rig.local, pausedState());
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 3 of 3"));
        // The queue's announcements refresh it.
        rig.queue.cutEnteryFromQueue(0, true);
        emit rig.queue.newPlaylistForActiveRendererSignal();
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 2 of 2"));
        // The output has stopped, its report not yet handled: a change of
        // the queue leaves the counter as it is.
        rig.local->state = stoppedState();
        rig.queue.fill({ 4, 5, 6, 7 });
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 2 of 2"));
    }

    void position()
    {
        Rig rig;
        QSlider *seek = rig.widget<QSlider>("seekSlider");
        rig.local->reportPosition(30, 20);
        QTRY_COMPARE(rig.label("currentTrackTime")->text(), QStringLiteral("0:30"));
        QCOMPARE(rig.label("trackDuration")->text(), QStringLiteral("    "));
        QVERIFY(!seek->isEnabled());
        rig.local->reportPosition(10, 20);
        QTRY_COMPARE(rig.label("currentTrackTime")->text(), QStringLiteral("0:10"));
        QCOMPARE(rig.label("trackDuration")->text(), QStringLiteral("0:10"));
        QVERIFY(seek->isEnabled());
        QCOMPARE(seek->value(), 50);
        // Showing the position never seeks.
        QCOMPARE(rig.local->count(QStringLiteral("seekToTime")), 0);
        rig.local->reportPosition(5, 0);
        QTRY_COMPARE(rig.label("currentTrackTime")->text(), QStringLiteral("0:05"));
        QCOMPARE(seek->value(), 0);
    }

    // Whatever numbers a renderer reports, the slider gets a value within
    // its range.
    void positionOutOfAllProportion_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("atMaximum");

        QTest::newRow("a million hours into a one-second track") << qint64(3599999999) << qint64(1) << true;
        QTest::newRow("the largest position") << std::numeric_limits<qint64>::max() << qint64(1) << true;
        QTest::newRow("a negative duration") << qint64(10) << qint64(-20) << false;
    }

    void positionOutOfAllProportion()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(bool, atMaximum);
        Rig rig;
        QSlider *seek = rig.widget<QSlider>("seekSlider");
        rig.local->reportPosition(5, 10);
        QTRY_COMPARE(seek->value(), 50);
        rig.local->reportPosition(position, duration);
        QTRY_COMPARE(rig.label("trackDuration")->text(), QStringLiteral("    "));
        QCOMPARE(seek->value(), atMaximum ? seek->maximum() : seek->minimum());
    }

    void seeking()
    {
        Rig rig;
        QSlider *seek = rig.widget<QSlider>("seekSlider");
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        rig.local->reportPosition(0, 200);
        QTRY_COMPARE(rig.label("trackDuration")->text(), QStringLiteral("3:20"));

        // A key seeks at once.
        QTest::keyClick(seek, Qt::Key_End);
        QCOMPARE(rig.local->callsNamed(QStringLiteral("seekToTime")).last().number, 200);
        QTest::keyClick(seek, Qt::Key_Home);
        QCOMPARE(rig.local->callsNamed(QStringLiteral("seekToTime")).last().number, 0);

        // A drag seeks once, on release; a position report meanwhile does
        // not move the handle.
        rig.local->calls.clear();
        const QPoint from = SliderHandle::centre(seek);
        QTest::mousePress(seek, Qt::LeftButton, Qt::NoModifier, from);
        QVERIFY(seek->isSliderDown());
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(seek, from + QPoint(step * 40, 0));
        const int dragged = seek->value();
        QVERIFY(dragged > 0);
        rig.local->reportPosition(1, 200);
        QTRY_COMPARE(rig.label("currentTrackTime")->text(), QStringLiteral("0:01"));
        QCOMPARE(seek->value(), dragged);
        QCOMPARE(rig.local->count(QStringLiteral("seekToTime")), 0);
        QTest::mouseRelease(seek, Qt::LeftButton, Qt::NoModifier, from + QPoint(160, 0));
        QCOMPARE(rig.local->count(QStringLiteral("seekToTime")), 1);
        QCOMPARE(rig.local->calls.last().number, qint64(seek->value() * 2));
    }

    void playPause_data()
    {
        QTest::addColumn<ZelRendererState>("state");
        QTest::addColumn<QStringList>("outputCalls");
        QTest::addColumn<bool>("pageQueued");
        QTest::addColumn<QString>("logged");

        ZelRendererState notValid;
        notValid.setInvalid();
        QTest::newRow("not valid") << notValid << QStringList { "setTrack", "play" } << true
                                   << "ZelPlayControlWidget::onPlayPauseSlot(): Player State is undefined.";
        QTest::newRow("stopped") << stoppedState() << QStringList { "setTrack", "play" } << true
                                 << "ZelPlayControlWidget::onPlayPauseSlot(): Player State is STOPPED";
        QTest::newRow("playing") << playingState() << QStringList { "pause" } << false
                                 << "ZelPlayControlWidget::onPlayPauseSlot(): Player State is PLAYING";
        QTest::newRow("paused") << pausedState() << QStringList { "play" } << false
                                << "ZelPlayControlWidget::onPlayPauseSlot(): Player State is PAUSED";
    }

    void playPause()
    {
        QFETCH(ZelRendererState, state);
        QFETCH(QStringList, outputCalls);
        QFETCH(bool, pageQueued);
        QFETCH(QString, logged);
        Rig rig;
        rig.queue.fill({ 2 });
        rig.local->state = state;
        LogCapture log;
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        QCOMPARE(rig.local->names(), outputCalls);
        QCOMPARE(rig.queue.calls.contains(QStringLiteral("playCurrentPage")), pageQueued);
        QVERIFY2(log.contains(logged), qPrintable(log.texts().join(QLatin1Char('\n'))));
        // Playing and resuming wait for the output's report.
        QCOMPARE(rig.waitCursorShown(), outputCalls.contains(QStringLiteral("play")));
        QCOMPARE(rig.startTimer()->isActive(), outputCalls.contains(QStringLiteral("play")));
        if (pageQueued)
            QCOMPARE(rig.local->calls.first().track.track.id, 1);
    }

    void waitingEndsWithPlayingOrPaused()
    {
        Rig rig;
        QTimer *timer = rig.startTimer();
        QCOMPARE(timer->interval(), 40000);
        QVERIFY(timer->isSingleShot());
        rig.local->state = stoppedState();
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        QVERIFY(rig.waitCursorShown());
        QVERIFY(QApplication::overrideCursor());
        // A stop or an unknown state does not end the wait.
        rig.report(rig.local, stoppedState());
        ZelRendererState unknown;
        unknown.setInvalid();
        rig.report(rig.local, unknown);
        QVERIFY(rig.waitCursorShown());
        QVERIFY(timer->isActive());
        rig.local->media.track = rig.local->calls.first().track;
        rig.report(rig.local, playingState());
        QVERIFY(!rig.waitCursorShown());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!timer->isActive());
        QVERIFY(iconImage(rig.widget<QToolButton>("trackPlayPauseButton"))
            == picture(QStringLiteral("pause.png")));
        QCOMPARE(rig.label("trackInfo")->text(), QStringLiteral("Track 1"));
        QCOMPARE(rig.label("trackCount")->text(), QStringLiteral(" 1 of 3"));

        // Pause, then resume: waiting again until the output plays.
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        rig.report(rig.local, pausedState());
        QVERIFY(iconImage(rig.widget<QToolButton>("trackPlayPauseButton"))
            == picture(QStringLiteral("play.png")));
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        QVERIFY(rig.waitCursorShown());
        rig.report(rig.local, pausedState());
        QVERIFY(!rig.waitCursorShown());
    }

    void noReportWithinTheTimeOut()
    {
        Rig rig;
        rig.local->state = stoppedState();
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        QVERIFY(rig.startTimer()->isActive());
        rig.local->calls.clear();
        QMetaObject::invokeMethod(rig.startTimer(), "timeout");
        QCOMPARE(rig.local->names(), QStringList { "stop" });
        QVERIFY(!rig.waitCursorShown());
        QVERIFY(!QApplication::overrideCursor());
    }

    // A stop while waiting disarms the time-out, which would otherwise stop
    // the output 40 seconds later whatever it plays by then.
    void stopWhileWaitingDisarmsTheTimeOut()
    {
        Rig rig;
        rig.local->state = stoppedState();
        QTest::mouseClick(rig.widget<QToolButton>("trackPlayPauseButton"), Qt::LeftButton);
        QTest::mouseClick(rig.widget<QToolButton>("trackStopButton"), Qt::LeftButton);
        QVERIFY(!rig.startTimer()->isActive());
        QVERIFY(!rig.waitCursorShown());
    }

    void endOfTrack_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("outputCall");
        QTest::addColumn<qint64>("nextTrack");
        QTest::addColumn<QString>("logged");

        QTest::newRow("repeat off") << "Off"
                                    << "stop" << qint64(-1)
                                    << "ZelPlayControlWidget::setNextSongToRenderer(): No Next Track.";
        QTest::newRow("repeat all") << "All"
                                    << "setTrackAndPlay" << qint64(1) << "";
        QTest::newRow("repeat one") << "One"
                                    << "setTrackAndPlay" << qint64(3) << "";
    }

    void endOfTrack()
    {
        QFETCH(QString, repeat);
        QFETCH(QString, outputCall);
        QFETCH(qint64, nextTrack);
        QFETCH(QString, logged);
        Rig rig;
        QMenu *repeatMenu = menuAction(rig.bar->getControlsMenu(), QStringLiteral("Repeat"))->menu();
        menuAction(repeatMenu, repeat)->trigger();
        rig.queue.fill({ 1, 2, 3 });
        rig.queue.setCurrentTrackNumber(2);
        rig.local->media.track = rig.queue.tracks.value(3);
        LogCapture log;
        rig.report(rig.local, playingState(true));
        QCOMPARE(rig.local->names(), QStringList { outputCall });
        if (nextTrack > 0) {
            const FakeOutput::Call call = rig.local->calls.first();
            QCOMPARE(call.track.track.id, nextTrack);
            QCOMPARE(call.trackUrl,
                QStringLiteral("http://127.0.0.1:56565/%20!!All%20Tracks/%1.0.track.flac").arg(nextTrack));
            QCOMPARE(call.track.track.FileName, QStringLiteral(".flac"));
        } else {
            QVERIFY(log.contains(logged));
        }
        // The advance neither waits nor arms the time-out.
        QVERIFY(!rig.waitCursorShown());
        QVERIFY(!rig.startTimer()->isActive());
    }

    // The user removes the playing track from the queue; it plays on, and
    // at its end the track that followed it in the queue plays (after the
    // first track, the second was skipped).
    void theTrackAfterARemovedPlayingOnePlaysNext_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("nextTrack");
        QTest::newRow("the first") << 0 << qint64(2);
        QTest::newRow("a middle one") << 1 << qint64(3);
    }

    void theTrackAfterARemovedPlayingOnePlaysNext()
    {
        QFETCH(int, current);
        QFETCH(qint64, nextTrack);
        Rig rig;
        rig.queue.fill({ 1, 2, 3 });
        rig.queue.setCurrentTrackNumber(current);
        rig.local->media.track = rig.queue.tracks.value(current + 1);
        rig.report(rig.local, playingState());
        rig.queue.cutEnteryFromQueue(current, true);
        rig.local->calls.clear();

        rig.report(rig.local, playingState(true));
        QCOMPARE(rig.local->names(), QStringList { QStringLiteral("setTrackAndPlay") });
        QCOMPARE(rig.local->calls.first().track.track.id, nextTrack);
    }

    void advanceToAnEntryWithoutAnAddress_data()
    {
        QTest::addColumn<QList<qint64>>("queued");
        QTest::addColumn<QList<qint64>>("withoutAddress");
        QTest::addColumn<int>("repeat");
        QTest::addColumn<qint64>("nextTrack");

        // Tracks without an address have left the library (deleted, or
        // their library removed) while queued: the queue goes on past
        // them, and stops where nothing playable follows. Track 1 plays.
        const int off = ZelPlaybackQueueTypes::rmOff;
        const int all = ZelPlaybackQueueTypes::rmAll;
        QTest::newRow("the last entry") << QList<qint64> { 1, 2 } << QList<qint64> { 2 } << off << qint64(-1);
        QTest::newRow("a middle entry")
            << QList<qint64> { 1, 2, 3 } << QList<qint64> { 2 } << off << qint64(3);
        QTest::newRow("the last entry, repeat all")
            << QList<qint64> { 1, 2 } << QList<qint64> { 2 } << all << qint64(1);
        QTest::newRow("every entry, repeat all")
            << QList<qint64> { 1, 2 } << QList<qint64> { 1, 2 } << all << qint64(-1);
    }

    // The output is never handed an empty address.
    void advanceToAnEntryWithoutAnAddress()
    {
        QFETCH(QList<qint64>, queued);
        QFETCH(QList<qint64>, withoutAddress);
        QFETCH(int, repeat);
        QFETCH(qint64, nextTrack);
        Rig rig;
        rig.queue.fill(queued);
        rig.queue.setPlaybackMode(ZelPlaybackQueueTypes::RepeatMode(repeat));
        rig.local->media.track = rig.queue.tracks.value(1);
        for (qint64 id : withoutAddress)
            rig.queue.paths.insert(id, QStringLiteral("Wrong item selected"));
        LogCapture log;
        rig.report(rig.local, playingState(true));
        if (nextTrack == -1) {
            QCOMPARE(rig.local->names(), QStringList { "stop" });
            QCOMPARE(rig.label("trackInfo")->text(), QString());
        } else {
            QCOMPARE(rig.local->names(), QStringList { QStringLiteral("setTrackAndPlay") });
            QCOMPARE(rig.local->calls.first().track.track.id, nextTrack);
            QVERIFY(!rig.local->calls.first().trackUrl.isEmpty());
        }
        QVERIFY(log.warnings().contains(
            QStringLiteral("ZelPlayControlWidget::setNextSongToRenderer(): No address for the next track.")));
    }

    void nextAndPreviousPassOverEntriesWithoutAnAddress_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QList<qint64>>("queued");
        QTest::addColumn<int>("current");
        QTest::addColumn<qint64>("trackHanded");

        // Track 2 has no address (it left the library while queued).
        QTest::newRow("next") << "trackNextButton" << QList<qint64> { 1, 2, 3 } << 0 << qint64(3);
        QTest::newRow("previous") << "trackPreviousButton" << QList<qint64> { 1, 2, 3 } << 2 << qint64(1);
        // Nothing to go to: the queue stays on the playing track.
        QTest::newRow("next, nothing after it")
            << "trackNextButton" << QList<qint64> { 1, 2 } << 0 << qint64(-1);
    }

    // The user steps to the next or previous track: one that cannot be
    // played is passed over, rather than shown as nothing while the track
    // before plays on.
    void nextAndPreviousPassOverEntriesWithoutAnAddress()
    {
        QFETCH(QString, button);
        QFETCH(QList<qint64>, queued);
        QFETCH(int, current);
        QFETCH(qint64, trackHanded);
        Rig rig;
        rig.queue.fill(queued);
        rig.queue.setCurrentTrackNumber(current);
        rig.queue.paths.insert(2, QStringLiteral("Wrong item selected"));
        rig.local->media.track = rig.queue.tracks.value(queued.at(current));
        rig.report(rig.local, playingState());
        const QString shown = rig.label("trackInfo")->text();
        rig.local->calls.clear();

        QTest::mouseClick(rig.widget<QToolButton>(qPrintable(button)), Qt::LeftButton);
        if (trackHanded == -1) {
            QCOMPARE(rig.local->names(), QStringList());
            QCOMPARE(rig.queue.getCurrentTrackNumber(), current);
            QCOMPARE(rig.label("trackInfo")->text(), shown);
        } else {
            QCOMPARE(rig.local->names(), QStringList({ "setTrack", "play" }));
            QCOMPARE(rig.local->calls.first().track.track.id, trackHanded);
        }
    }

    void reportedTrackAgainstTheQueue()
    {
        Rig rig;
        rig.queue.fill({ 1, 2 });
        // The output plays something else than the queue's current track.
        rig.local->media.track = TestQueue::trackRecord(9, QStringLiteral("n.mp3"), QStringLiteral("Nine"));
        LogCapture log;
        rig.report(rig.local, playingState());
        QCOMPARE(rig.queue.reported.last().track.id, 9);
        QCOMPARE(rig.label("trackInfo")->text(), QStringLiteral("Nine"));
        QVERIFY(log.warnings().contains(QStringLiteral(
            "ZelPlayControlWidget::onActiveRendererStateChangedSlot(): TrackDoesn't found in a queue.")));
        // The queue asks to go on: the next track is started.
        rig.local->calls.clear();
        emit rig.queue.forceRendererToPlayNextSong();
        QCOMPARE(rig.local->names(), QStringList({ "setTrack", "play" }));
        QCOMPARE(rig.local->calls.first().track.track.id, 2);
    }

    // A title or a format from a renderer (or a tag) that looks like markup
    // is shown as the text it is, on the bar and in its tool tip.
    void reportedTextIsShownAsItIs_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("labelName");
        QTest::addColumn<QString>("shown");

        QString tables;
        for (int i = 0; i < 24; ++i)
            tables += QStringLiteral("<table><tr><td>");
        tables += QLatin1Char('x');
        QTest::newRow("markup in the title") << "<b>Loud</b> &amp; clear"
                                             << "n.mp3"
                                             << "trackInfo"
                                             << "<b>Loud</b> &amp; clear";
        QTest::newRow("markup in the format") << "Nine"
                                              << "n.<i>x"
                                              << "trackFormat"
                                              << "<I>X";
        QTest::newRow("nested tables in the title") << tables << "n.mp3"
                                                    << "trackInfo" << tables;
    }

    void reportedTextIsShownAsItIs()
    {
        QFETCH(QString, title);
        QFETCH(QString, fileName);
        QFETCH(QString, labelName);
        QFETCH(QString, shown);
        Rig rig;
        rig.queue.fill({ 1, 2 });
        rig.local->media.track = TestQueue::trackRecord(9, fileName, title);
        // Laid out as markup, the nested tables would hold the bar for hours.
        HangWatchdog watchdog(std::chrono::seconds(60), "showing the reported track");
        rig.report(rig.local, playingState());
        QLabel *label = rig.label(qPrintable(labelName));
        QVERIFY2(label->text().endsWith(shown), qPrintable(label->text()));
        // Every character takes its room: nothing was read as a tag.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(label->text()));
        if (labelName == QLatin1String("trackInfo")) {
            // A tool tip that looks like markup is laid out as rich text.
            const QString toolTip = label->toolTip();
            QString toolTipText = toolTip;
            if (Qt::mightBeRichText(toolTip)) {
                QTextDocument document;
                document.setHtml(toolTip);
                toolTipText = document.toPlainText();
            }
            QCOMPARE(toolTipText, label->text());
        }
    }

    // The bar's own mode slots pass the action's number to the queue.
    void modeSlots()
    {
        Rig rig;
        rig.queue.fill({ 1, 2 });
        rig.queue.setCurrentTrackNumber(1);
        QAction all;
        all.setData(int(ZelPlaybackAbstractQueue::rmAll));
        QVERIFY(QMetaObject::invokeMethod(
            rig.bar.get(), "setRepeatModeOnMenuActionSlot", Q_ARG(QAction *, &all)));
        QTest::mouseClick(rig.widget<QToolButton>("trackNextButton"), Qt::LeftButton);
        QCOMPARE(rig.local->callsNamed(QStringLiteral("setTrack")).last().track.track.id, 1);

        QSignalSpy announced(&rig.queue, &ZelPlaybackAbstractQueue::newPlaylistForActiveRendererSignal);
        QAction bySongs;
        bySongs.setData(int(ZelPlaybackAbstractQueue::smBySongs));
        QVERIFY(QMetaObject::invokeMethod(
            rig.bar.get(), "setShuffleModeOnMenuActionSlot", Q_ARG(QAction *, &bySongs)));
        QCOMPARE(announced.size(), 1);
    }

    void storedVolumeAtStart_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("default") << -1 << 25;
        QTest::newRow("stored 40") << 40 << 40;
        QTest::newRow("stored 100") << 100 << 100;
    }

    void storedVolumeAtStart()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        if (stored < 0)
            QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"))
                .remove(QStringLiteral("General/volumeValue"));
        else
            ZelSettings::setVolumeValue(stored);
        QToolTip::hideText();
        auto *local = new FakeOutput(QStringLiteral("LocalRenderer"));
        ZelPlayControlWidget bar(new FakeOutput(QString()), local);
        QCOMPARE(bar.findChild<QSlider *>(QStringLiteral("volumeSlider"))->value(), shown);
        // No window is shown for it: a bar made for "-kill" is never shown.
        QVERIFY(!QToolTip::isVisible());
        // Only a value other than the form's sends it to the local output.
        QCOMPARE(local->count(QStringLiteral("setVolume")), shown == 100 ? 0 : 1);
        if (shown != 100)
            QCOMPARE(local->callsNamed(QStringLiteral("setVolume")).first().number, shown);
    }

    void volumeDrag_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("local output") << false;
        QTest::newRow("network output") << true;
    }

    void volumeDrag()
    {
        QFETCH(bool, network);
        Rig rig;
        if (network)
            menuAction(rig.playWith(), QStringLiteral("Living Room"))->trigger();
        FakeOutput *output = network ? rig.network : rig.local;
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        QSlider *volume = rig.widget<QSlider>("volumeSlider");
        output->calls.clear();

        const QPoint from = SliderHandle::centre(volume);
        QTest::mousePress(volume, Qt::LeftButton, Qt::NoModifier, from);
        QList<int> values;
        for (int step = 1; step <= 3; ++step) {
            QTest::mouseMove(volume, from + QPoint(step * 15, 0));
            values.append(volume->value());
            QCOMPARE(ZelSettings::volumeValue(), volume->value());
            QCOMPARE(volume->toolTip(), QStringLiteral("Volume %1").arg(volume->value()));
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), volume->toolTip());
        }
        QVERIFY(values.last() > 25);
        // A report during the drag is ignored.
        output->reportVolume(3);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(volume->value(), values.last());
        QTest::mouseRelease(volume, Qt::LeftButton, Qt::NoModifier, from + QPoint(45, 0));

        QList<qint64> sent;
        for (const FakeOutput::Call &call : output->callsNamed(QStringLiteral("setVolume")))
            sent.append(call.number);
        QList<qint64> expected;
        if (!network) {
            for (int value : values)
                if (expected.isEmpty() || expected.last() != value)
                    expected.append(value);
        }
        expected.append(values.last());
        QCOMPARE(sent, expected);
    }

    void volumeReports_data()
    {
        QTest::addColumn<quint32>("reported");
        QTest::addColumn<int>("shown");
        QTest::newRow("60") << 60u << 60;
        QTest::newRow("100") << 100u << 100;
        QTest::newRow("above 100") << 150u << 100;
        QTest::newRow("far above") << 0xFFFFFFFFu << 100;
        QTest::newRow("0") << 0u << 0;
    }

    void volumeReports()
    {
        QFETCH(quint32, reported);
        QFETCH(int, shown);
        Rig rig;
        QSlider *volume = rig.widget<QSlider>("volumeSlider");
        rig.local->reportVolume(reported);
        QTRY_COMPARE(volume->value(), shown);
        // Shown only: not stored, not sent back.
        QCOMPARE(ZelSettings::volumeValue(), 25);
        QCOMPARE(rig.local->count(QStringLiteral("setVolume")), 0);
        QCOMPARE(volume->toolTip(), QStringLiteral("Volume 25"));
    }

    void mute()
    {
        Rig rig;
        auto *button = rig.widget<QToolButton>("muteButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(rig.local->names(), QStringList { "setMute" });
        QCOMPARE(rig.local->calls.first().flag, true);
        // The look follows the output's report.
        QVERIFY(iconImage(button) == picture(QStringLiteral("soundon.png")));
        rig.local->reportMute(true);
        QTRY_VERIFY(iconImage(button) == picture(QStringLiteral("soundoff.png")));
        QVERIFY(button->isChecked());
        rig.local->reportMute(false);
        QTRY_VERIFY(iconImage(button) == picture(QStringLiteral("soundon.png")));
        QVERIFY(!button->isChecked());

        // Without a renderer there is nothing to mute.
        Rig empty(true, false);
        QTest::mouseClick(empty.widget<QToolButton>("muteButton"), Qt::LeftButton);
        QCOMPARE(empty.local->calls.size(), 0);
    }

    void picturesOfTheBar()
    {
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (shots.isEmpty())
            QSKIP("CORVANE_SHOTS names no folder for the pictures");
        Rig rig;
        rig.bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
        rig.bar->grab().save(shots + QStringLiteral("/transportbar-idle.png"));
        ZelFullTrackInfo record = TestQueue::trackRecord(
            2, QStringLiteral("Blue in Green.flac"), QStringLiteral("Blue in Green"));
        record.albumArtist.Name = QStringLiteral("The Quartet");
        rig.queue.addTrack(record);
        rig.queue.fill({ 1, 2, 3 });
        QTest::mouseClick(rig.widget<QToolButton>("trackNextButton"), Qt::LeftButton);
        rig.local->media.track = record;
        rig.local->reportVolume(60);
        rig.report(rig.local, playingState());
        rig.local->reportPosition(95, 337);
        QTRY_COMPARE(rig.label("currentTrackTime")->text(), QStringLiteral("1:35"));
        rig.bar->grab().save(shots + QStringLiteral("/transportbar-playing.png"));
        // In a real window system, also what the screen shows.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            QVERIFY(QTest::qWaitForWindowExposed(rig.bar.get()));
            QCoreApplication::processEvents();
            rig.bar->screen()
                ->grabWindow(rig.bar->winId())
                .save(shots + QStringLiteral("/transportbar-screen.png"));
        }
        rig.bar->getControlsMenu()->grab().save(shots + QStringLiteral("/transportbar-controls.png"));
    }
};

QTEST_MAIN(TestPlayControlWidget)
#include "tst_playcontrolwidget.moc"
