#ifndef ZELMEDIAPLAYER_H
#define ZELMEDIAPLAYER_H

class QComboBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The transport bar's widgets, laid out on the bar by setupUi: the four
// transport buttons, the display panel (renderer, song information,
// transcoding indicator), the mute button with the volume slider, and the
// seek slider between the elapsed and remaining times. It only builds and
// names them; the bar gives them their behaviour. Texts are translated in the
// context "ZelMediaplayer"; pictures come from ":/new/MediaPlayer/pic/".
class ZelMediaplayer
{
public:
    // The bar's height, fixed by the form.
    static constexpr int barHeight = 78;

    // Creates every widget as a child of bar and sets the texts.
    void setupUi(QWidget *bar);
    // Sets the translatable texts and tool tips again.
    void retranslateUi(QWidget *bar);

    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *upperLine = nullptr;
    QHBoxLayout *lowerLine = nullptr;

    QWidget *controlWidget = nullptr;
    QToolButton *trackPreviousButton = nullptr;
    QToolButton *trackPlayPauseButton = nullptr;
    QToolButton *trackStopButton = nullptr;
    QToolButton *trackNextButton = nullptr;

    QWidget *InfoDisplay = nullptr;
    QWidget *infoDisplayLeftSide = nullptr;
    QWidget *infoDisplayMiddle = nullptr;
    QWidget *selectedRendererWidget = nullptr;
    QComboBox *rendererList = nullptr;
    QLabel *playerSelectedLabel = nullptr;
    QWidget *songInfoWidget = nullptr;
    QLabel *trackInfo = nullptr;
    QLabel *trackFormat = nullptr;
    QLabel *trackCount = nullptr;
    QWidget *transcodeDisplayWidget = nullptr;
    QLabel *transcodeLabel = nullptr;
    QLabel *transcodeOnOffLabel = nullptr;
    QWidget *infoDisplayRightSide = nullptr;

    QToolButton *muteButton = nullptr;
    QSlider *volumeSlider = nullptr;
    QLabel *currentTrackTime = nullptr;
    QWidget *timeLine = nullptr;
    QSlider *seekSlider = nullptr;
    QLabel *trackDuration = nullptr;
};

#endif // ZELMEDIAPLAYER_H
