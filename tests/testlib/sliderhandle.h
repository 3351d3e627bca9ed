#ifndef SLIDERHANDLE_H
#define SLIDERHANDLE_H

#include <QPoint>
#include <QRect>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

// Where a horizontal slider's handle is drawn, and where it stands for a
// value, so that a test drags it with the mouse as a user does.
namespace SliderHandle {

inline QStyleOptionSlider option(const QSlider *slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.subControls = QStyle::SC_All;
    return option;
}

inline QRect rect(const QSlider *slider, QStyle::SubControl part = QStyle::SC_SliderHandle)
{
    const QStyleOptionSlider drawn = option(slider);
    return slider->style()->subControlRect(QStyle::CC_Slider, &drawn, part, slider);
}

inline QPoint centre(const QSlider *slider)
{
    return rect(slider).center();
}

// The centre of the handle standing at value, on the handle's line.
inline QPoint pointFor(const QSlider *slider, int value)
{
    const QRect handle = rect(slider);
    const QRect groove = rect(slider, QStyle::SC_SliderGroove);
    const int span = groove.width() - handle.width();
    return QPoint(groove.x() + handle.width() / 2
            + QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span),
        handle.center().y());
}

} // namespace SliderHandle

#endif // SLIDERHANDLE_H
