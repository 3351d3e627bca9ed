#include "zelmediainfo.h"
#include "zelplaybackcontrollerinterface.h"
#include "zelplaybackrecords.h"
#include "zelrendererdescription.h"
#include "zelrendererstate.h"
#include "zeltrackpositioninfo.h"

#include <QMetaMethod>
#include <QtTest>

namespace {

ZelRendererDescription description(const QString &id, const QString &name, const QString &location,
    bool valid = true, const QString &kind = QString())
{
    ZelRendererDescription result;
    result.id = id;
    result.name = name;
    result.location = location;
    result.valid = valid;
    result.kind = kind;
    return result;
}

enum class StateBuild { Default, Invalid, Stopped, Paused, Playing };

ZelRendererState state(StateBuild build, bool aboutToFinish = false)
{
    ZelRendererState result;
    result.setAboutToFinish(aboutToFinish);
    switch (build) {
    case StateBuild::Default:
        break;
    case StateBuild::Invalid:
        // An unknown state reached from a known one, flags and all.
        result.setPlaying();
        result.setAboutToFinish(true);
        result.setInvalid();
        result.setAboutToFinish(aboutToFinish);
        break;
    case StateBuild::Stopped:
        result.setStopped();
        break;
    case StateBuild::Paused:
        result.setPaused();
        break;
    case StateBuild::Playing:
        result.setPlaying();
        break;
    }
    return result;
}

// An output that does nothing: it proves the interface can be implemented
// as declared and gives the signals an object to come from.
class SilentOutput : public ZelPlaybackControllerInterface
{
public:
    using ZelPlaybackControllerInterface::ZelPlaybackControllerInterface;

    QList<ZelRendererDescription> getRenderers() override { return {}; }
    int getRenderersCount() override { return 0; }
    ZelRendererDescription getActiveRenderer() override { return {}; }
    ZelRendererState getActiveRendererState() override { return {}; }
    int setActiveRenderer(ZelRendererDescription) override { return -1; }
    QString resolveLocalAddress() override { return QStringLiteral("127.0.0.1"); }
    void play() override { }
    void stop() override { }
    void pause() override { }
    void setTrack(const QString &, const QString &, const ZelFullTrackInfo &) override { }
    void setTrackAndPlay(const QString &, const QString &, const ZelFullTrackInfo &) override { }
    void seek(int, qint64) override { }
    void seekToTime(qint64) override { }
    void setVolume(quint32) override { }
    void setMute(bool) override { }
    void setActive(bool) override { }
    ZelTrackPositionInfo getTrackPositionInfo() override { return {}; }
    ZelMediaInfo getMediaInfo() override { return {}; }
};

} // namespace

Q_DECLARE_METATYPE(StateBuild)

class TestPlaybackRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerZelPlaybackMetaTypes(); }

    void descriptionEquality_data()
    {
        QTest::addColumn<ZelRendererDescription>("other");
        QTest::addColumn<bool>("equal");

        const QString id = QStringLiteral("uuid:1");
        const QString name = QStringLiteral("Kitchen");
        const QString location = QStringLiteral("http://127.0.0.1:49152/");
        QTest::newRow("same") << description(id, name, location) << true;
        QTest::newRow("other kind") << description(id, name, location, true, QStringLiteral("LocalRenderer"))
                                    << true;
        QTest::newRow("not valid") << description(id, name, location, false) << true;
        QTest::newRow("other id") << description(QStringLiteral("uuid:2"), name, location) << false;
        QTest::newRow("other name") << description(id, QStringLiteral("Hall"), location) << false;
        QTest::newRow("other location")
            << description(id, name, QStringLiteral("http://127.0.0.1:49153/")) << false;
    }

    void descriptionEquality()
    {
        QFETCH(ZelRendererDescription, other);
        QFETCH(bool, equal);
        const ZelRendererDescription renderer = description(
            QStringLiteral("uuid:1"), QStringLiteral("Kitchen"), QStringLiteral("http://127.0.0.1:49152/"));
        QCOMPARE(renderer == other, equal);
        QCOMPARE(renderer != other, !equal);
        // Lists compare element by element with the same rule.
        const QList<ZelRendererDescription> list { ZelRendererDescription(), renderer };
        QCOMPARE(list == (QList<ZelRendererDescription> { ZelRendererDescription(), other }), equal);
    }

    void defaultDescriptionIsEmpty()
    {
        const ZelRendererDescription renderer;
        QVERIFY(renderer.id.isEmpty() && renderer.name.isEmpty() && renderer.location.isEmpty());
        QVERIFY(renderer.kind.isEmpty());
        QVERIFY(!renderer.valid);
    }

    void stateGetters_data()
    {
        QTest::addColumn<StateBuild>("build");
        QTest::addColumn<bool>("aboutToFinish");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("stopped");

        // The unknown states hold the stopped flag, yet answer false.
        QTest::newRow("new") << StateBuild::Default << false << false << false << false << false;
        QTest::newRow("made invalid") << StateBuild::Invalid << false << false << false << false << false;
        QTest::newRow("stopped") << StateBuild::Stopped << false << true << false << false << true;
        QTest::newRow("paused") << StateBuild::Paused << false << true << false << true << false;
        QTest::newRow("playing") << StateBuild::Playing << false << true << true << false << false;
        QTest::newRow("playing keeps about to finish")
            << StateBuild::Playing << true << true << true << false << false;
        QTest::newRow("stopped keeps about to finish")
            << StateBuild::Stopped << true << true << false << false << true;
    }

    void stateGetters()
    {
        QFETCH(StateBuild, build);
        QFETCH(bool, aboutToFinish);
        QFETCH(bool, valid);
        QFETCH(bool, playing);
        QFETCH(bool, paused);
        QFETCH(bool, stopped);

        const ZelRendererState built = state(build, aboutToFinish);
        QCOMPARE(built.isValid(), valid);
        QCOMPARE(built.isPlaying(), playing);
        QCOMPARE(built.isPaused(), paused);
        QCOMPARE(built.isStopped(), stopped);
        QCOMPARE(built.isAboutToFinish(), aboutToFinish);
        QCOMPARE(built.aboutToFinishThreshold, qint64(10));
        if (!valid)
            QVERIFY(built.stopped);
    }

    void setInvalidClearsAboutToFinish()
    {
        ZelRendererState known;
        known.setPaused();
        known.setAboutToFinish(true);
        known.setInvalid();
        QVERIFY(!known.isAboutToFinish());
        QVERIFY(!known.isValid());
        QVERIFY(known.stopped && !known.playing && !known.paused);
    }

    void stateEquality_data()
    {
        QTest::addColumn<ZelRendererState>("left");
        QTest::addColumn<ZelRendererState>("right");
        QTest::addColumn<bool>("equal");

        ZelRendererState unknownPlaying;
        unknownPlaying.playing = true;
        unknownPlaying.stopped = false;
        QTest::newRow("unknown and unknown")
            << state(StateBuild::Default) << state(StateBuild::Invalid) << true;
        QTest::newRow("unknown, whatever the flags")
            << unknownPlaying << state(StateBuild::Default, true) << true;
        QTest::newRow("known stopped and unknown")
            << state(StateBuild::Stopped) << state(StateBuild::Default) << false;
        QTest::newRow("known playing and unknown playing")
            << state(StateBuild::Playing) << unknownPlaying << false;
        QTest::newRow("playing and playing")
            << state(StateBuild::Playing) << state(StateBuild::Playing) << true;
        QTest::newRow("paused and paused") << state(StateBuild::Paused) << state(StateBuild::Paused) << true;
        QTest::newRow("stopped and stopped")
            << state(StateBuild::Stopped) << state(StateBuild::Stopped) << true;
        QTest::newRow("playing and paused")
            << state(StateBuild::Playing) << state(StateBuild::Paused) << false;
        QTest::newRow("paused and stopped")
            << state(StateBuild::Paused) << state(StateBuild::Stopped) << false;
        QTest::newRow("about to finish differs")
            << state(StateBuild::Playing, true) << state(StateBuild::Playing) << false;
        QTest::newRow("both about to finish")
            << state(StateBuild::Stopped, true) << state(StateBuild::Stopped, true) << true;
    }

    void stateEquality()
    {
        QFETCH(ZelRendererState, left);
        QFETCH(ZelRendererState, right);
        QFETCH(bool, equal);
        QCOMPARE(left == right, equal);
        QCOMPARE(right == left, equal);
        QCOMPARE(left != right, !equal);
    }

    void updateAboutToFinish_data()
    {
        QTest::addColumn<quint64>("position");
        QTest::addColumn<quint64>("duration");
        QTest::addColumn<qint64>("threshold");
        QTest::addColumn<bool>("expected");

        QTest::newRow("9 seconds left") << quint64(91) << quint64(100) << qint64(10) << true;
        QTest::newRow("10 seconds left") << quint64(90) << quint64(100) << qint64(10) << false;
        QTest::newRow("past the end") << quint64(120) << quint64(100) << qint64(10) << true;
        QTest::newRow("at the end") << quint64(100) << quint64(100) << qint64(10) << true;
        QTest::newRow("unknown length") << quint64(50) << quint64(0) << qint64(10) << false;
        QTest::newRow("short track at its start") << quint64(0) << quint64(5) << qint64(10) << true;
        QTest::newRow("larger threshold") << quint64(70) << quint64(100) << qint64(31) << true;
    }

    void updateAboutToFinish()
    {
        QFETCH(quint64, position);
        QFETCH(quint64, duration);
        QFETCH(qint64, threshold);
        QFETCH(bool, expected);

        // From the opposite flag, so the call is seen to set or clear it.
        ZelRendererState playing;
        playing.setPlaying();
        playing.setAboutToFinishThreshold(threshold);
        playing.setAboutToFinish(!expected);
        playing.updateAboutToFinish(position, duration);
        QCOMPARE(playing.isAboutToFinish(), expected);
    }

    void formatPlaybackTime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");

        QTest::newRow("0") << qint64(0) << QStringLiteral("0:00");
        QTest::newRow("59") << qint64(59) << QStringLiteral("0:59");
        QTest::newRow("75") << qint64(75) << QStringLiteral("1:15");
        QTest::newRow("600") << qint64(600) << QStringLiteral("10:00");
        QTest::newRow("3725, minutes not folded into hours") << qint64(3725) << QStringLiteral("62:05");
        QTest::newRow("-5") << qint64(-5) << QStringLiteral("-0:05");
        QTest::newRow("-65") << qint64(-65) << QStringLiteral("-1:05");
    }

    void formatPlaybackTime()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(::formatPlaybackTime(seconds), text);
    }

    void positionTexts_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<QString>("positionText");
        QTest::addColumn<QString>("remainingText");

        QTest::newRow("inside the track")
            << qint64(75) << qint64(200) << QStringLiteral("1:15") << QStringLiteral("2:05");
        QTest::newRow("at the end") << qint64(200) << qint64(200) << QStringLiteral("3:20")
                                    << QStringLiteral("0:00");
        QTest::newRow("past the end")
            << qint64(120) << qint64(100) << QStringLiteral("2:00") << QStringLiteral("-0:20");
        QTest::newRow("unknown length")
            << qint64(65) << qint64(0) << QStringLiteral("1:05") << QStringLiteral("-1:05");
    }

    void positionTexts()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, positionText);
        QFETCH(QString, remainingText);

        ZelTrackPositionInfo info;
        info.position = position;
        info.duration = duration;
        QCOMPARE(info.positionText(), positionText);
        QCOMPARE(info.remainingText(), remainingText);
    }

    // An address as it may be logged or shown: neither the user information
    // nor the query and fragment survive, however the address is written.
    void addressesWithoutSecrets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shown");

        QTest::newRow("a valid URL") << "http://listener:s3cret@radio.example:8000/live.mp3?key=s3cret#s3cret"
                                     << "http://radio.example:8000/live.mp3";
        QTest::newRow("\"/\" in the password") << "http://listener:s3/cret@radio.example/live.mp3?key=s3cret"
                                               << "http://radio.example/live.mp3";
        QTest::newRow("\"/\" in a password of digits, read as a port and a path")
            << "http://listener:12/34@radio.example/live.mp3"
            << "http://radio.example/live.mp3";
        QTest::newRow("\"@\" in the password") << "http://listener:s3@cret@radio.example/live.mp3"
                                               << "http://radio.example/live.mp3";
        // The "@" after them may as well stand in a query: nothing of the
        // authority is shown.
        QTest::newRow("\"?\" and \"#\" in the password") << "http://listener:s3?c#ret@radio.example/live.mp3"
                                                         << "http://";
        QTest::newRow("\"@\" in the query") << "http://radio.example/live.mp3?email=me@mail.example&key=KEY"
                                            << "http://radio.example/live.mp3";
        QTest::newRow("\"@\" in the fragment") << "http://radio.example:8000/live.mp3#me@mail.example&key=KEY"
                                               << "http://radio.example:8000/live.mp3";
        QTest::newRow("\"@\" in the query of an address without a path")
            << "http://radio.example:8000?email=me@mail.example&key=KEY"
            << "http://radio.example:8000";
        QTest::newRow("no scheme") << "listener:s3cret@radio.example:8000/live.mp3?key=s3cret"
                                   << "radio.example:8000/live.mp3";
        QTest::newRow("no scheme, \"/\" in the password") << "listener:s3/cret@radio.example/live.mp3"
                                                          << "radio.example/live.mp3";
        QTest::newRow("an IPv6 host") << "http://listener:s3cret@[fe80::1%25eth0]:8000/live.mp3?key=s3cret"
                                      << "http://[fe80::1%25eth0]:8000/live.mp3";
        QTest::newRow("an IPv6 host, \"/\" in the password") << "http://listener:s3/cret@[::1]:8000/live.mp3"
                                                             << "http://[::1]:8000/live.mp3";
        QTest::newRow("no secrets") << "http://192.168.1.5:56565/%20!!All%20Tracks/12.0.track.flac"
                                    << "http://192.168.1.5:56565/%20!!All%20Tracks/12.0.track.flac";
        QTest::newRow("a path only") << "/music/a@b.flac"
                                     << "/music/a@b.flac";
    }

    void addressesWithoutSecrets()
    {
        QFETCH(QString, address);
        QFETCH(QString, shown);
        QCOMPARE(ZelPlaybackControllerInterface::withoutSecrets(address), shown);
    }

    void resetTrackLeavesZeroIds()
    {
        ZelMediaInfo media;
        media.renderer = description(QStringLiteral("uuid:1"), QStringLiteral("Kitchen"), QString());
        media.currentUri = QStringLiteral("http://127.0.0.1:56565/x.mp3");
        media.track.track.id = 42;
        media.track.track.idLibrary = 3;
        media.track.track.idAlbum = 7;
        media.track.track.Title = QStringLiteral("Old");
        media.track.library.id = 3;
        media.track.album.id = 7;
        media.track.artists.append(ZelArtist(5, QStringLiteral("Someone")));

        media.resetTrack();
        QCOMPARE(media.track.track.id, qint64(0));
        QCOMPARE(media.track.track.idLibrary, qint64(0));
        QCOMPARE(media.track.track.idAlbum, qint64(0));
        QCOMPARE(media.track.library.id, qint64(0));
        // Everything else is a fresh record's.
        QCOMPARE(media.track.album.id, qint64(-1));
        QVERIFY(media.track.track.Title.isEmpty());
        QVERIFY(media.track.artists.isEmpty());
        // Only the track is replaced.
        QCOMPARE(media.renderer.name, QStringLiteral("Kitchen"));
        QCOMPARE(media.currentUri, QStringLiteral("http://127.0.0.1:56565/x.mp3"));
    }

    void outputSignalsKeepTheirOrder()
    {
        // The outputs and the transport bar connect these by signature.
        QObject owner;
        auto *output = new SilentOutput(&owner);
        QCOMPARE(output->parent(), &owner);
        const QMetaObject &meta = ZelPlaybackControllerInterface::staticMetaObject;
        QStringList names;
        QList<QList<QMetaType>> parameters;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            names.append(QString::fromLatin1(method.name()));
            QList<QMetaType> types;
            for (int p = 0; p < method.parameterCount(); ++p)
                types.append(method.parameterMetaType(p));
            parameters.append(types);
        }
        QCOMPARE(names,
            QStringList({ QStringLiteral("onVolumeGetSignal"), QStringLiteral("onMuteGetSignal"),
                QStringLiteral("onTrackPositionInfoSignal"), QStringLiteral("onDeviceListChangeSignal"),
                QStringLiteral("onActiveRendererStateChangeSignal") }));
        QCOMPARE(parameters,
            QList<QList<QMetaType>>(
                { { QMetaType::fromType<quint32>() }, { QMetaType::fromType<bool>() }, {}, {}, {} }));
    }

    void recordsTravelAsVariants()
    {
        ZelRendererState paused;
        paused.setPaused();
        const QVariant state = QVariant::fromValue(paused);
        QVERIFY(state.value<ZelRendererState>().isPaused());

        ZelTrackPositionInfo position;
        position.position = 12;
        position.renderer = description(QStringLiteral("waveout"), QStringLiteral("Speakers"), QString());
        const ZelTrackPositionInfo back = QVariant::fromValue(position).value<ZelTrackPositionInfo>();
        QCOMPARE(back.position, qint64(12));
        QCOMPARE(back.renderer.name, QStringLiteral("Speakers"));
        QVERIFY(QMetaType::fromName("ZelRendererDescription").isValid());
        QVERIFY(QMetaType::fromName("ZelMediaInfo").isValid());
    }
};

QTEST_GUILESS_MAIN(TestPlaybackRecords)
#include "tst_playbackrecords.moc"
