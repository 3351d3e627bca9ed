#ifndef ZELRADIOSCONTAINER_H
#define ZELRADIOSCONTAINER_H

#include "zellibrary.h"
#include "zelradio.h"
#include "zelradioinfo.h"
#include "zeltaskeventlistener.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

// The frontend's copy of the internet-radio stations the server stores, with
// the stream information the server gathered for them. Polls the server every
// five minutes; a poll that brings the same stations changes nothing and asks
// for nothing more. Every change is announced with updateList (caller 4).
//
// Lives on the GUI thread; the look-ups may also be called from a reader
// thread, so the lists are replaced and copied under the mutex.
class ZelRadiosContainer : public QObject, public ZelTaskEventListener
{
    Q_OBJECT

public:
    static constexpr int REFRESH_INTERVAL_MS = 300000;

    explicit ZelRadiosContainer(QObject *parent = nullptr);
    ~ZelRadiosContainer() override;

    void executeTask(ZelTask *task, QDataStream *stream) override;

    // Sends a new (id -1) or changed station; the copy changes with the reply.
    void updateRadio(const ZelRadio &radio);
    // Asks the server to remove the station; the copy changes with the reply.
    void removeRadio(qint64 id);
    // A copy of the first cached station with that id, a default one (id -1)
    // when none is cached.
    ZelRadio getRadio(qint64 id);
    // The stream information of the station, a default record (id -1,
    // numbers 0, empty texts) when the server has none.
    ZelRadioInfo getRadioInfo(qint64 idRadio);
    // A copy of the station list, in server order.
    QList<ZelRadio> radios();
    // Empties the station list; the stream information stays.
    void clear();

    // Two stations are the same for the cache when their ids, titles,
    // addresses, genre ids and flags agree (a renamed genre is no change).
    static bool isSameRadio(const ZelRadio &a, const ZelRadio &b);

    const QTimer &refreshTimer() const { return m_refreshTimer; }

signals:
    void updateList(int caller, ZelLibrary lib);

public slots:
    void refreshData();
    // Asks for the stream information of the stations again, whether or not
    // the station list changed: the server probes a station's stream after
    // storing it, so its information comes later than the station.
    void refreshRadioInfos();

private:
    // Replaces the station list and announces it, then asks for the stream
    // information of the new list.
    void replaceRadios(QList<ZelRadio> radios);

    QMutex m_mutex;
    QList<ZelRadio> m_radios;
    QList<ZelRadioInfo> m_radioInfos;
    QTimer m_refreshTimer;
};

#endif // ZELRADIOSCONTAINER_H
