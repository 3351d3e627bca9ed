#ifndef ZELCOVERARTSDOWNLOADMANAGER_H
#define ZELCOVERARTSDOWNLOADMANAGER_H

#include <QMutex>
#include <QObject>

// Downloads album covers from the web services, one batch at a time; it lives
// in the thread that first asks for it.
//
// The download itself is not part of this build yet: the manager is never
// busy, and the shut-down's idle test and cancel already reach it.
class ZelCoverArtsDownloadManager : public QObject
{
    Q_OBJECT

public:
    static ZelCoverArtsDownloadManager *instance();

    bool isIdle() const;

public slots:
    void cancelProcess();

private:
    ZelCoverArtsDownloadManager();

    mutable QMutex m_mutex;
    bool m_busy = false;
};

#endif // ZELCOVERARTSDOWNLOADMANAGER_H
