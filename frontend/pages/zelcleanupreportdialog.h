#ifndef ZELCLEANUPREPORTDIALOG_H
#define ZELCLEANUPREPORTDIALOG_H

#include "zelextendedreportdialog.h"
#include "zelfulltrackinfo.h"

#include <QList>
#include <QPointer>

class ZelAllTracksContainer;

// The proposals of a tag clean-up, to be confirmed: per track three rows
// (title, album, track artists), old value beside new value, each with a
// check box, and one box for the track. Ok sends the checked corrections to
// the server as a track update whose reply goes to the tracks cache.
class ZelCleanupReportDialog : public ZelExtendedReportDialog
{
    Q_OBJECT

public:
    // The object names of the two kinds of check box (UserRole + 1).
    static const QString groupCheckBoxKind;
    static const QString tagCheckBoxKind;

    ZelCleanupReportDialog(ZelAllTracksContainer *tracksCache, QWidget *parent = nullptr);

    // Pairs of (the track as stored, the track as proposed); meant to be
    // called once.
    void setCleanupList(const QList<ZelFullTrackInfoPair> &list);

signals:
    // Ok sent at least one corrected track.
    void accepted();

public slots:
    void accept() override;
    void cellChanged(int r, int c);

private:
    void addGroup(const ZelFullTrackInfoPair &pair, int groupIndex);
    QList<int> rowsOfGroup(int groupIndex, int column, int startRow) const;

    QList<ZelFullTrackInfoPair> m_pairs;
    QPointer<ZelAllTracksContainer> m_tracksCache;
};

#endif // ZELCLEANUPREPORTDIALOG_H
