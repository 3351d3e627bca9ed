/*
 * Builds the transport bar out of nested box layouts: one column on the bar, holding an upper line
 * with the buttons and display panel and a lower line with volume and position. The helpers at the
 * top make the repeated pieces. The object names given on the way are what the style sheet's #
 * selectors match, so the two must change together. setupUi ends with retranslateUi, which reaches
 * through the stored pointers and so needs the widgets to exist.
 */
#include "zelmediaplayer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSlider>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The bar draws no background of its own: the buttons and labels are flat,
// the sliders are rounded blue grooves with a picture for the handle, the
// display panel is three pictures side by side, and the renderer combo box
// reads as a label (no arrow, the same colours when disabled).
const char *const barStyleSheet = R"(
QToolButton { background: none; border: none; }
QLabel { background: none; border: none; }
QSlider::groove:horizontal { height: 10px; border: none; border-radius: 5px; }
QSlider::sub-page:horizontal {
    height: 10px; border-radius: 5px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #396eb0, stop:0.5 #4692dd, stop:1 #4487ce);
}
QSlider::handle:horizontal {
    image: url(:/new/MediaPlayer/pic/volumehandle.png);
    width: 14px; height: 14px; margin: -2px 0;
}
QSlider#volumeSlider::add-page:horizontal {
    height: 10px; border-radius: 5px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #b5b5b5, stop:1 white);
}
QSlider#seekSlider::add-page:horizontal {
    height: 10px; border-radius: 5px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #b0b0a4, stop:1 #f2f4e5);
}
QWidget#infoDisplayLeftSide { background: url(:/new/MediaPlayer/pic/main_bar_left.png); }
QWidget#infoDisplayMiddle { background: url(:/new/MediaPlayer/pic/main_bar_gradient.png) repeat-x; }
QWidget#infoDisplayRightSide { background: url(:/new/MediaPlayer/pic/main_bar_right.png); }
QComboBox#rendererList, QComboBox#rendererList:disabled {
    background: #f2f4e5; color: black; border: none; padding: 0px 2px;
}
QComboBox#rendererList::drop-down { width: 0px; border: none; }
QComboBox#rendererList::down-arrow { image: none; width: 0px; }
)";

// The size is in points while setupUi gives the label heights in pixels, so a larger size has to
// fit those: 17 and 16 pixels for the two song lines.
QFont textFont(int points)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(points);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

// Handing the parent to the constructor installs the layout on it, so the parent must not have a
// layout yet. Spacing and margins are zeroed because the style's defaults would upset the pixel
// sums in setupUi.
QHBoxLayout *rowOf(QWidget *parent)
{
    auto *layout = new QHBoxLayout(parent);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Fixed across and Minimum down: the width stays exact when the bar is stretched, while the height
// is only a lower bound. The layout takes ownership of the spacer.
void addGap(QBoxLayout *layout, int width, int height)
{
    layout->addItem(new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void addVerticalGap(QBoxLayout *layout, int height)
{
    layout->addItem(new QSpacerItem(20, height, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

QToolButton *transportButton(QWidget *parent, const char *name, const char *picture, int iconSide)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setIcon(QIcon(QStringLiteral(":/new/MediaPlayer/pic/") + QLatin1String(picture)));
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

QLabel *label(QWidget *parent, const char *name, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    return label;
}

// ZelMediaplayer is not a QObject and so has no tr() of its own. The context is passed by hand and
// must be the one in the translation files, or the lookup falls back to the source text.
QString translated(const char *text)
{
    return QCoreApplication::translate("ZelMediaplayer", text);
}

} // namespace

// Call it once for a bar: Qt refuses a second layout on a widget that already has one. The widgets
// and layouts belong to bar through Qt's parent chain, so this object deletes nothing and its
// pointers are valid only while bar lives.
void ZelMediaplayer::setupUi(QWidget *bar)
{
    if (bar->objectName().isEmpty())
        bar->setObjectName(QStringLiteral("ZelMediaplayer"));
    // Only a starting width; a layout around the bar may change it. The equal minimum and maximum
    // below pin the height: with 10 pixels above, the 36-pixel panel and 5 below, 78 leaves the
    // lower line at most 27.
    bar->resize(919, barHeight);
    bar->setMinimumHeight(barHeight);
    bar->setMaximumHeight(barHeight);
    bar->setStyleSheet(QLatin1String(barStyleSheet));

    mainLayout = new QVBoxLayout(bar);
    mainLayout->setSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    addVerticalGap(mainLayout, 10);

    // Upper line: the transport buttons and the display panel.
    upperLine = new QHBoxLayout;
    upperLine->setSpacing(0);
    upperLine->setContentsMargins(0, 0, 0, 0);
    addGap(upperLine, 28, 20);

    controlWidget = new QWidget(bar);
    controlWidget->setObjectName(QStringLiteral("controlWidget"));
    // The same 165 as the volume slider. The gap of 28 before it equals the 4-pixel gap plus the
    // 24-pixel mute button of the lower line, so the buttons stand right above the slider.
    controlWidget->setFixedWidth(165);
    QHBoxLayout *buttons = rowOf(controlWidget);
    trackPreviousButton = transportButton(controlWidget, "trackPreviousButton", "back.png", 30);
    trackPlayPauseButton = transportButton(controlWidget, "trackPlayPauseButton", "play.png", 30);
    trackStopButton = transportButton(controlWidget, "trackStopButton", "stop.png", 26);
    trackNextButton = transportButton(controlWidget, "trackNextButton", "next.png", 30);
    buttons->addWidget(trackPreviousButton);
    // The icons alone take 116 of the 165 pixels, so three spacers of 40 would not fit. Expanding
    // lets them shrink as well as grow, and they split what the buttons leave.
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(trackPlayPauseButton);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(trackStopButton);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(trackNextButton);
    upperLine->addWidget(controlWidget);
    addGap(upperLine, 30, 20);
    addGap(upperLine, 30, 20);

    InfoDisplay = new QWidget(bar);
    InfoDisplay->setObjectName(QStringLiteral("InfoDisplay"));
    // The least width of the upper line follows from this: 28 + 165 + 30 + 30 + 540 + 35 = 828
    // pixels. The other parts are fixed, so the panel takes what a wider bar has to spare.
    InfoDisplay->setMinimumWidth(540);
    InfoDisplay->setFixedHeight(36);
    InfoDisplay->setFont(textFont(9));
    QHBoxLayout *panel = rowOf(InfoDisplay);

    infoDisplayLeftSide = new QWidget(InfoDisplay);
    infoDisplayLeftSide->setObjectName(QStringLiteral("infoDisplayLeftSide"));
    infoDisplayLeftSide->setFixedSize(8, 36);
    panel->addWidget(infoDisplayLeftSide);

    infoDisplayMiddle = new QWidget(InfoDisplay);
    infoDisplayMiddle->setObjectName(QStringLiteral("infoDisplayMiddle"));
    infoDisplayMiddle->setMinimumWidth(500);
    QHBoxLayout *middle = rowOf(infoDisplayMiddle);

    const QFont lineFont = textFont(10);

    selectedRendererWidget = new QWidget(infoDisplayMiddle);
    selectedRendererWidget->setObjectName(QStringLiteral("selectedRendererWidget"));
    selectedRendererWidget->setMinimumWidth(220);
    // Right-to-left mirrors the row: the combo box, added first, stands at the right end, next to
    // the song information. It would inherit the direction, so it is set back to left-to-right for
    // its own text.
    selectedRendererWidget->setLayoutDirection(Qt::RightToLeft);
    QHBoxLayout *rendererRow = rowOf(selectedRendererWidget);
    rendererList = new QComboBox(selectedRendererWidget);
    rendererList->setObjectName(QStringLiteral("rendererList"));
    rendererList->setEnabled(false);
    rendererList->setEditable(false);
    rendererList->setMaxVisibleItems(10);
    rendererList->setMaximumHeight(18);
    rendererList->setFont(lineFont);
    rendererList->setLayoutDirection(Qt::LeftToRight);
    playerSelectedLabel = label(selectedRendererWidget, "playerSelectedLabel", textFont(8));
    playerSelectedLabel->setAlignment(Qt::AlignCenter);
    playerSelectedLabel->setMinimumHeight(16);
    // A maximum width of 0 keeps the label out of sight without taking it out of the row; it must
    // still exist because retranslateUi sets its text.
    playerSelectedLabel->setMaximumWidth(0);
    rendererRow->addWidget(rendererList);
    rendererRow->addWidget(playerSelectedLabel);
    // The stretch factors 1, 2 and 0 share out the panel: of 750 pixels left beside the
    // transcoding part, the renderer gets 250 and the song 500, as long as neither falls below its
    // minimum.
    middle->addWidget(selectedRendererWidget, 1);

    songInfoWidget = new QWidget(infoDisplayMiddle);
    songInfoWidget->setObjectName(QStringLiteral("songInfoWidget"));
    auto *songLines = new QVBoxLayout(songInfoWidget);
    songLines->setSpacing(0);
    songLines->setContentsMargins(0, 0, 0, 0);
    trackInfo = label(songInfoWidget, "trackInfo", lineFont);
    trackInfo->setFixedHeight(17);
    trackInfo->setMinimumWidth(211);
    trackInfo->setAlignment(Qt::AlignCenter);
    trackInfo->setWordWrap(false);
    trackInfo->setFrameShape(QFrame::NoFrame);
    // The title and the format come from tags and from renderers: shown as
    // the text they are, never read as markup (a title of twenty nested
    // tables takes minutes to lay out).
    trackInfo->setTextFormat(Qt::PlainText);
    songLines->addWidget(trackInfo);
    auto *secondLine = new QHBoxLayout;
    secondLine->setSpacing(0);
    secondLine->setContentsMargins(0, 0, 0, 0);
    trackFormat = label(songInfoWidget, "trackFormat", lineFont);
    trackFormat->setFixedHeight(16);
    trackFormat->setMinimumWidth(40);
    // Right-aligned against the left-aligned count that follows, so the two texts meet at the seam
    // between the labels and read as one line.
    trackFormat->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trackFormat->setTextFormat(Qt::PlainText);
    trackCount = label(songInfoWidget, "trackCount", lineFont);
    trackCount->setFixedHeight(16);
    trackCount->setMinimumWidth(20);
    trackCount->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    secondLine->addWidget(trackFormat);
    secondLine->addWidget(trackCount);
    songLines->addLayout(secondLine);
    middle->addWidget(songInfoWidget, 2);

    transcodeDisplayWidget = new QWidget(infoDisplayMiddle);
    transcodeDisplayWidget->setObjectName(QStringLiteral("transcodeDisplayWidget"));
    transcodeDisplayWidget->setMinimumWidth(150);
    transcodeDisplayWidget->setMaximumWidth(160);
    QHBoxLayout *transcodeRow = rowOf(transcodeDisplayWidget);
    addGap(transcodeRow, 20, 20);
    transcodeLabel = label(transcodeDisplayWidget, "transcodeLabel", lineFont);
    transcodeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    transcodeOnOffLabel = label(transcodeDisplayWidget, "transcodeOnOffLabel", lineFont);
    transcodeRow->addWidget(transcodeLabel);
    transcodeRow->addWidget(transcodeOnOffLabel);
    middle->addWidget(transcodeDisplayWidget, 0);

    panel->addWidget(infoDisplayMiddle);

    infoDisplayRightSide = new QWidget(InfoDisplay);
    infoDisplayRightSide->setObjectName(QStringLiteral("infoDisplayRightSide"));
    infoDisplayRightSide->setFixedSize(8, 36);
    panel->addWidget(infoDisplayRightSide);

    upperLine->addWidget(InfoDisplay);
    addGap(upperLine, 35, 20);
    mainLayout->addLayout(upperLine);

    // Lower line: volume, then the position.
    lowerLine = new QHBoxLayout;
    lowerLine->setSpacing(0);
    lowerLine->setContentsMargins(0, 0, 0, 0);
    addGap(lowerLine, 4, 20);

    muteButton = transportButton(bar, "muteButton", "soundon.png", 24);
    muteButton->setCheckable(true);
    muteButton->setFixedSize(24, 16);
    lowerLine->addWidget(muteButton);

    volumeSlider = new QSlider(Qt::Horizontal, bar);
    volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    // The range comes before the value: a new slider ends at 99, and setValue(100) would be cut
    // down to that.
    volumeSlider->setRange(0, 100);
    volumeSlider->setPageStep(1);
    volumeSlider->setValue(100);
    volumeSlider->setTickPosition(QSlider::NoTicks);
    volumeSlider->setFixedWidth(165);
    lowerLine->addWidget(volumeSlider);
    addGap(lowerLine, 30, 20);

    currentTrackTime = new QLabel(bar);
    currentTrackTime->setObjectName(QStringLiteral("currentTrackTime"));
    currentTrackTime->setAlignment(Qt::AlignCenter);
    // A minimum rather than a fixed width: a longer time widens the label and the seek slider
    // gives way, down to its 400 pixels.
    currentTrackTime->setMinimumWidth(28);
    lowerLine->addWidget(currentTrackTime);

    timeLine = new QWidget(bar);
    timeLine->setObjectName(QStringLiteral("timeLine"));
    timeLine->setMinimumWidth(400);
    QHBoxLayout *timeRow = rowOf(timeLine);
    seekSlider = new QSlider(Qt::Horizontal, timeLine);
    seekSlider->setObjectName(QStringLiteral("seekSlider"));
    // A starting range only; nothing here ties it to a track's length.
    seekSlider->setRange(0, 100);
    seekSlider->setValue(0);
    seekSlider->setMinimumWidth(400);
    seekSlider->setMaximumHeight(16);
    timeRow->addWidget(seekSlider);
    lowerLine->addWidget(timeLine);

    trackDuration = new QLabel(bar);
    trackDuration->setObjectName(QStringLiteral("trackDuration"));
    trackDuration->setAlignment(Qt::AlignCenter);
    trackDuration->setMinimumWidth(28);
    lowerLine->addWidget(trackDuration);
    addGap(lowerLine, 5, 20);
    mainLayout->addLayout(lowerLine);

    addVerticalGap(mainLayout, 5);

    retranslateUi(bar);
}

// Beyond translating, this puts the bar back to its idle texts: title, format and count are
// emptied, both times return to 0:00 and the transcoding indicator to on. Called while a track is
// shown, it wipes what the bar displays, so the caller has to fill those labels again.
void ZelMediaplayer::retranslateUi(QWidget *bar)
{
    bar->setWindowTitle(translated("Media Player"));
    trackPreviousButton->setToolTip(translated("<html><head/><body><p>Previous song</p></body></html>"));
    trackPlayPauseButton->setToolTip(translated("<html><head/><body><p>Play/Pause</p></body></html>"));
    trackStopButton->setToolTip(translated("<html><head/><body><p>Stop</p></body></html>"));
    trackStopButton->setText(translated("..."));
    trackNextButton->setToolTip(translated("<html><head/><body><p>Next song</p></body></html>"));
    InfoDisplay->setToolTip(QString());
    selectedRendererWidget->setToolTip(translated("<html><head/><body><p>Device to play</p></body></html>"));
    playerSelectedLabel->setText(QString());
    songInfoWidget->setToolTip(translated("<html><head/><body><p>Media information</p></body></html>"));
    trackInfo->setText(QString());
    trackFormat->setText(QString());
    trackCount->setText(QString());
    // The trailing space separates this text from the on or off label, as the row has no spacing;
    // a translation has to keep it.
    transcodeLabel->setText(translated("Transcode server "));
    transcodeOnOffLabel->setText(translated("on"));
    muteButton->setToolTip(translated("mute"));
    volumeSlider->setToolTip(translated("Volume"));
    currentTrackTime->setToolTip(translated("<html><head/><body><p>Current time</p></body></html>"));
    currentTrackTime->setText(translated("0:00"));
    seekSlider->setToolTip(translated("<html><head/><body><p>Media playback position</p></body></html>"));
    trackDuration->setToolTip(translated("<html><head/><body><p>Media duration</p></body></html>"));
    trackDuration->setText(translated("0:00"));
}
