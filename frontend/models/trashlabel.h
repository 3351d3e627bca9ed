#ifndef TRASHLABEL_H
#define TRASHLABEL_H

#include <QLabel>
#include <QList>

class QMimeData;

// The trash can of the main window: tracks, playlist entries, playlists or
// radio stations dropped on it are recognised by their drag formats and
// signalled with the ids the drag data names, copied out of it; the library
// area deletes them. Shows the full can while something is dragged over it.
//
// The signals are emitted inside the drop, which runs inside the drag loop
// of the view the drag came from: a receiver that asks the user is
// connected queued (ZelLibraryWidget::connectTrashCan).
class TrashLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TrashLabel(QWidget *parent = nullptr);
    ~TrashLabel() override;

    void setFull(bool full);

signals:
    // Track ids, or entry positions of the playlist sourcePlaylist (-1 for
    // track ids).
    void tracksDropped(const QList<qint64> &ids, qint64 sourcePlaylist);
    void playlistsDropped(qint64 playlistId);
    void radiosDropped(const QList<qint64> &ids);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // The widget the drag started from: the event's source, which the
    // platform's drag in flight gives.
    virtual QWidget *dragSource(const QDropEvent *event) const;
};

#endif // TRASHLABEL_H
