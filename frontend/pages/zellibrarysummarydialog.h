#ifndef ZELLIBRARYSUMMARYDIALOG_H
#define ZELLIBRARYSUMMARYDIALOG_H

#include "zeltaskeventlistener.h"

#include <QDialog>

class QLabel;

// The counts the server keeps for one library: its name, path and numbers of
// tracks, artists and albums. Asks for them when made; until the reply comes
// every value reads "<loading...>".
class ZelLibrarySummaryDialog : public QDialog, public ZelTaskEventListener
{
    Q_OBJECT

public:
    explicit ZelLibrarySummaryDialog(qint64 libraryId, QWidget *parent = nullptr);

    void executeTask(ZelTask *task, QDataStream *stream) override;

private:
    QLabel *m_name;
    QLabel *m_path;
    QLabel *m_tracks;
    QLabel *m_artists;
    QLabel *m_albums;
};

#endif // ZELLIBRARYSUMMARYDIALOG_H
