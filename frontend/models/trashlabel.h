#ifndef TRASHLABEL_H
#define TRASHLABEL_H

#include <QLabel>

class QMimeData;

// The trash can of the main window: tracks, playlist entries, playlists or
// radio stations dropped on it are recognised by their drag formats and
// signalled; the library area deletes them. Shows the full can while
// something is dragged over it.
class TrashLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TrashLabel(QWidget *parent = nullptr);
    ~TrashLabel() override;

    void setFull(bool full);

signals:
    void tracksDropped();
    void playlistsDropped();
    // The data belongs to the drag: read it during the signal.
    void radiosDropped(const QMimeData *mimeData);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // The widget the drag started from: the event's source, which the
    // platform's drag in flight gives.
    virtual QWidget *dragSource(const QDropEvent *event) const;
};

#endif // TRASHLABEL_H
