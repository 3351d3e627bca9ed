#ifndef FRAMERECORDER_H
#define FRAMERECORDER_H

// Records what the transport bar's now-playing labels hold each time one of
// them is painted, a frame as the user sees it, with the moment (on the
// monotonic clock, see monotonicMs) and the play queue's current track then
// (the one the library's row mark follows). A frame stays on view until the
// next one.

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QString>

#include <algorithm>
#include <functional>

// Milliseconds on the monotonic clock, comparable across threads.
inline qint64 monotonicMs()
{
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference();
}

class FrameRecorder : public QObject
{
public:
    struct Frame
    {
        qint64 at = 0;
        QString title;
        QString counter;
        QString elapsed;
        int queued = -1;
    };

    // queued (optional) tells the queue's current track number.
    FrameRecorder(
        QLabel *title, QLabel *counter, QLabel *elapsed = nullptr, std::function<int()> queued = nullptr)
        : m_title(title)
        , m_counter(counter)
        , m_elapsed(elapsed)
        , m_queued(std::move(queued))
    {
        for (QLabel *label : { title, counter, elapsed })
            if (label)
                label->installEventFilter(this);
    }
    QList<Frame> frames;

    // Starts over with what is on view now.
    void restart()
    {
        frames.clear();
        record();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            record();
        return QObject::eventFilter(watched, event);
    }

private:
    void record()
    {
        const Frame frame { monotonicMs(), m_title->text(), m_counter->text(),
            m_elapsed ? m_elapsed->text() : QString(), m_queued ? m_queued() : -1 };
        // A label painted again with what the bar showed already is no new
        // frame: it is on view from when it first was.
        if (frames.isEmpty() || frames.last().title != frame.title || frames.last().counter != frame.counter
            || frames.last().elapsed != frame.elapsed || frames.last().queued != frame.queued)
            frames.append(frame);
    }

    QLabel *m_title;
    QLabel *m_counter;
    QLabel *m_elapsed;
    std::function<int()> m_queued;
};

// The longest stretch (ms), up to end, in which what the frames showed was
// wrong at the moment by wrongAt; each frame is on view until the next.
inline qint64 longestWrongMs(const QList<FrameRecorder::Frame> &frames, qint64 end,
    const std::function<bool(const FrameRecorder::Frame &, qint64)> &wrongAt)
{
    constexpr qint64 step = 10;
    qint64 longest = 0;
    qint64 stretch = 0;
    for (int i = 0; i < frames.size(); ++i) {
        const qint64 until = std::min(i + 1 < frames.size() ? frames.at(i + 1).at : end, end);
        for (qint64 moment = frames.at(i).at; moment < until; moment += step) {
            stretch = wrongAt(frames.at(i), moment) ? stretch + step : 0;
            longest = std::max(longest, stretch);
        }
    }
    return longest;
}

#endif // FRAMERECORDER_H
