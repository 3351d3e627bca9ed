#ifndef ZELITUNESDATAMINER_H
#define ZELITUNESDATAMINER_H

#include "zelitunestrackentry.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class ZelFullTrackInfo;

// Uses the user's iTunes library as an extra source of track data: a thread
// reads the library file whenever it has changed (checking every 5 s), keeps
// one record per file track, and copies the album artwork of its artwork
// cache into the covers folder. The scanner asks it for the record of each
// file it adds (findTrack).
class ZelITunesDataMiner : public QThread
{
    Q_OBJECT

public:
    // The server's reader, created and started on first use.
    static ZelITunesDataMiner *instance();
    // Stops the server's reader, when there is one, and waits for it at most
    // msecs milliseconds; true when it has ended.
    static bool shutdown(int msecs);

    // A reader of the library in the given folder; not started.
    explicit ZelITunesDataMiner(const QString &iTunesFolder, QObject *parent = nullptr);
    ~ZelITunesDataMiner() override;

    // The home folder + "/My Documents/My Music/iTunes/".
    static QString defaultITunesFolder();
    QString iTunesFolder() const { return m_folder; }

    // Copies what the library knows of the file of info's track into info;
    // false when the library has no such file.
    bool findTrack(ZelFullTrackInfo &info);

    // One check: reads the library file when it is due (the first check of
    // this reader, or a file changed since the stored check time). False when
    // a due file cannot be opened.
    bool checkLibrary();
    void collectArtwork(const QString &folder);
    void saveArtwork();

    QList<ZelITunesTrackEntry> records() const;
    QStringList artwork() const;

    // Asks the thread to end; its pause between checks wakes for it.
    void stop();

protected:
    void run() override;

private:
    void collectArtwork(const QString &folder, QSet<QString> &visited);

    const QString m_folder;
    mutable QMutex m_mutex;
    QList<ZelITunesTrackEntry> m_records;
    QStringList m_artwork;
    bool m_readOnce = false;
    QMutex m_stopMutex;
    QWaitCondition m_wake;
    bool m_stop = false;
};

// Copies the PNG picture inside an iTunes artwork file (from its PNG
// signature on) to the target, fitted to 512 x 512. The target is replaced
// only when the picture decodes; false otherwise, with an existing target
// left as it was.
bool readItcCover(const QString &source, const QString &target);

// The position of the first whole occurrence of the pattern in the data, or
// -1.
qint64 findBytes(const char *data, qint64 length, const char *pattern, qint64 patternLength);

#endif // ZELITUNESDATAMINER_H
