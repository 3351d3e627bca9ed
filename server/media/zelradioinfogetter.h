#ifndef ZELRADIOINFOGETTER_H
#define ZELRADIOINFOGETTER_H

#include "zelradio.h"
#include "zelradioinfo.h"

#include <QAbstractSocket>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>

class QTcpSocket;

// Asks a radio station's stream what it is: a plain HTTP/1.0 request, the
// text of the answer up to the first byte of audio, and the station's name,
// genre, description, bit rate, sample rate, channels, server and format from
// its ICY and Icecast headers. "Location" redirections and ".m3u" / ".pls"
// answers (by their content type) are followed with a new query of the
// address found, at most MAX_STEPS times; the station's address becomes the
// one that finally answered.
//
// Each getInfo() ends with exactly one gotInfo(), after which state() is 1
// (finished) or 2 (failed: no connection within TIMEOUT_MS, a socket error,
// too many steps) and info() holds what was learnt. The getter lives on one
// thread; the accessors may be called from any thread. It never emits while
// it holds its lock, and never calls into its socket while holding it either,
// so a socket that reports at once (from inside its connect call) finds the
// lock free.
class ZelRadioInfoGetter : public QObject
{
    Q_OBJECT

public:
    enum State {
        stQuerying = 0,
        stFinished = 1,
        stFailed = 2,
    };

    static constexpr int TIMEOUT_MS = 5000;
    static constexpr int MAX_STEPS = 5;
    // The header text of a stream is a few hundred bytes; more is not kept.
    static constexpr int MAX_HEADER_TEXT = 64 * 1024;

    using Headers = QList<QPair<QString, QString>>;

    explicit ZelRadioInfoGetter(QObject *parent = nullptr);
    ~ZelRadioInfoGetter() override;

    // Starts a query of the station's address; a query still running is
    // abandoned without a report.
    void getInfo(const ZelRadio &radio);

    ZelRadio radio() const;
    ZelRadioInfo info() const;
    int state() const;

    // The media format named by a Content-Type value ("AAC+", "MP3", ...,
    // "unknown (value)").
    static QString mediaFormat(const QString &contentType);
    // The header lines of an answer as (key, value) pairs, the last line
    // first; lines without ":" and keys with other characters than letters,
    // digits, "-" and "_" are dropped.
    static Headers parseHeaders(const QString &text);
    static bool isValidHeaderKey(const QString &key);

signals:
    void gotInfo();

private slots:
    void slotReadyRead();
    void slotError(QAbstractSocket::SocketError err);
    void slotFinished();
    void slotConnected();
    void timeout();

private:
    void queryInfo(const QUrl &address, quint64 generation);
    void evaluateReply();
    void applyHeaders(const Headers &headers);
    // Ends the current query with one report; false when it had ended.
    bool endQuery(int state);

    mutable QMutex m_lock;
    ZelRadio m_radio;
    int m_state = stQuerying;
    ZelRadioInfo m_info;
    QTcpSocket *m_socket;
    QUrl m_url;
    QString m_received;
    Headers m_headers;
    // Guarded by m_lock: which getInfo() runs, how many steps it took, and
    // whether the current query has reported (or been abandoned).
    quint64 m_generation = 0;
    int m_steps = 0;
    bool m_ended = true;
    QTimer m_timer;
};

#endif // ZELRADIOINFOGETTER_H
