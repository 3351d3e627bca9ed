#ifndef ZELTRACKSTREEVIEW_H
#define ZELTRACKSTREEVIEW_H

#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QTreeView>

class QMimeData;
class QSoundEffect;
class ZelDialogRunner;

// The track table of a library page: a tree view over the track table model
// (or the radio list model in the radio view). Turns the clipboard and
// delete keys into signals, deletes the selection after asking, takes files
// dropped from other programs into the library, drags tracks out as file
// URLs, and keeps the current row per category path across model resets.
class ZelTracksTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit ZelTracksTreeView(QWidget *parent = nullptr);
    ~ZelTracksTreeView() override;

    // One selected index per shown cell.
    QModelIndexList getSelectedIndexes() const;

    // Deletes the items of those ids (track ids, or entry positions in the
    // playlist or play queue shown) from the library, after asking from the
    // event loop; a playlist's or the queue's entries go at once.
    void deleteTracksWithConfirmation(const QList<qint64> &ids);
    // The view goes for that reason (the link lost, the libraries
    // reloaded): the deletion question it asks closes, and the user is told
    // that nothing was deleted; what was still to ask is dropped.
    void closeQuestions(const QString &reason);
    // Adds the local files the data lists to the page's library (role 35
    // for the paste of a cut, else 32). False for data without a URL list,
    // for the view's own drag coming back, and when the page has no library.
    bool dropFiles(const QMimeData *data, bool cut);

    bool removeStorageFolder(const QString &path);
    // The folder, made again empty and private to this user; empty when it
    // cannot be made safely.
    QString createStorageFolder(const QString &path);
    QString storagePath() const { return m_storagePath; }

    void reset() override;
    // Rows a reset brought are not drawn yet: a shown table draws them on
    // its next paint, which the log tells.
    bool drawPending() const;

signals:
    void columnMenu(ZelTracksTreeView *view);
    void copySignal();
    void cutSignal();
    void pasteSignal();
    void deleteSignal();

public slots:
    void deleteTracks();
    void saveCurrentPosition(QString path);
    void restoreCurrentPosition(QString path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    int verticalOffset() const override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    struct PositionStep
    {
        qint64 id;
        QString name;
    };

    // Hands the ids to the model under that role and submits.
    void deleteItems(const QList<qint64> &ids, int role);
    void playTrashSound();

    QMutex m_mutex;
    QMap<QString, QList<PositionStep>> m_positions;
    QString m_storagePath;
    QSoundEffect *m_trashSound = nullptr;
    // Asks before a deletion; goes with the view.
    ZelDialogRunner *m_runner;
    // Set by a reset of the model: the next paint of rows is logged, so the
    // log tells when a table the user waits for was drawn.
    bool m_drawPending = true;
};

#endif // ZELTRACKSTREEVIEW_H
