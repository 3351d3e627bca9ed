#ifndef ZELRADIOLISTWATCHER_H
#define ZELRADIOLISTWATCHER_H

#include "zelradio.h"
#include "zelradioinfo.h"

#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QTimer>

class QNetworkReply;

// Keeps the stations that the maker's station list supplies in step with the
// database. The main controller owns the one instance. At construction and
// every ten minutes it downloads the list (a JSON document) from the base
// address in Server/RadioListUrl, resolves the stations' ".pls" addresses,
// and adds, updates and deletes the stations the list supplied before
// ("autopopulated"); the user's own stations are never touched. With no base
// address set, nothing is ever sent.
class ZelRadioListWatcher : public QObject
{
    Q_OBJECT

public:
    // Title -> station and its stream information.
    using StationList = QMap<QString, QPair<ZelRadio, ZelRadioInfo>>;

    static constexpr int INTERVAL_MS = 600000;
    // A download that has not finished by then is given up.
    static constexpr int TIMEOUT_MS = 10000;
    // The list names a few hundred stations; a larger answer is refused.
    static constexpr qint64 MAX_LIST_SIZE = 4 * 1024 * 1024;

    explicit ZelRadioListWatcher(QObject *parent = nullptr);

    // The path appended to the base address.
    static QString listPath();

    // One update run over a downloaded document (UTF-8 JSON). Gives true
    // when it added stations or changed their stream information, the
    // changes that rebuild the Radios category.
    bool parseStations(const QByteArray &document);

public slots:
    void checkForChanges();

signals:
    // A downloaded list has been handled (also when it changed nothing).
    void runFinished(bool changed);

private slots:
    void downloadFinished(QNetworkReply *reply);

private:
    static StationList readStations(const QByteArray &document);
    void parserPlaylist(StationList &stations);

    QNetworkAccessManager m_manager;
    QTimer m_timer;
    // One download and one run at a time: the playlist downloads wait in a
    // local event loop, where a timer tick could otherwise start a second run.
    bool m_busy = false;
};

#endif // ZELRADIOLISTWATCHER_H
