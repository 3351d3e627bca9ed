#ifndef OUTPUTSIGNALS_H
#define OUTPUTSIGNALS_H

// Records the five signals of a playback output, connected directly through
// the interface's member pointers, so each runs on the thread that emits it.
// At each one it reads the output there and then, as a receiver may: the
// state at a state change, the position at a position signal. An output that
// emitted while holding one of its own locks would hang in that read.
// Construct it before the output it records and attach it afterwards, so it
// outlives what the output emits while it is destroyed.

#include "zelplaybackcontrollerinterface.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <functional>

class OutputSignals
{
public:
    enum Kind { Volume, Mute, Position, DeviceList, State };
    struct Entry
    {
        Kind kind = State;
        quint32 volume = 0;
        bool mute = false;
        ZelRendererState state;
        ZelTrackPositionInfo position;
    };

    void attach(ZelPlaybackControllerInterface *output)
    {
        using Output = ZelPlaybackControllerInterface;
        QObject::connect(
            output, &Output::onVolumeGetSignal, &m_context,
            [this](quint32 volume) {
                Entry entry;
                entry.kind = Volume;
                entry.volume = volume;
                add(entry);
            },
            Qt::DirectConnection);
        QObject::connect(
            output, &Output::onMuteGetSignal, &m_context,
            [this](bool mute) {
                Entry entry;
                entry.kind = Mute;
                entry.mute = mute;
                add(entry);
            },
            Qt::DirectConnection);
        QObject::connect(
            output, &Output::onTrackPositionInfoSignal, &m_context,
            [this, output] {
                Entry entry;
                entry.kind = Position;
                entry.position = output->getTrackPositionInfo();
                add(entry);
            },
            Qt::DirectConnection);
        QObject::connect(
            output, &Output::onDeviceListChangeSignal, &m_context,
            [this] {
                Entry entry;
                entry.kind = DeviceList;
                add(entry);
            },
            Qt::DirectConnection);
        QObject::connect(
            output, &Output::onActiveRendererStateChangeSignal, &m_context,
            [this, output] {
                Entry entry;
                entry.kind = State;
                entry.state = output->getActiveRendererState();
                add(entry);
            },
            Qt::DirectConnection);
    }

    QList<Entry> entries() const
    {
        QMutexLocker locker(&m_mutex);
        return m_entries;
    }
    QList<Entry> entries(Kind kind) const
    {
        QList<Entry> found;
        for (const Entry &entry : entries())
            if (entry.kind == kind)
                found.append(entry);
        return found;
    }
    int count(Kind kind) const { return int(entries(kind).size()); }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_entries.clear();
    }

    // Waits until the condition holds. It is tested again at every signal
    // and, for conditions that no signal announces, every 50 ms; meanwhile
    // the calling thread's events run (the output's poll timer among them).
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            QCoreApplication::processEvents();
            quint64 generation = 0;
            {
                QMutexLocker locker(&m_mutex);
                generation = m_generation;
            }
            if (condition())
                return true;
            if (deadline.hasExpired())
                return false;
            QMutexLocker locker(&m_mutex);
            if (m_generation == generation)
                m_changed.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(50, deadline.remainingTime())));
        }
    }
    // Waits for a signal of the kind whose entry satisfies the test.
    bool waitFor(Kind kind, const std::function<bool(const Entry &)> &test = nullptr, int timeoutMs = 20000)
    {
        return waitUntil(
            [&] {
                for (const Entry &entry : entries(kind))
                    if (!test || test(entry))
                        return true;
                return false;
            },
            timeoutMs);
    }

private:
    void add(const Entry &entry)
    {
        QMutexLocker locker(&m_mutex);
        m_entries.append(entry);
        ++m_generation;
        m_changed.wakeAll();
    }

    QObject m_context;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    QList<Entry> m_entries;
    quint64 m_generation = 0;
};

#endif // OUTPUTSIGNALS_H
