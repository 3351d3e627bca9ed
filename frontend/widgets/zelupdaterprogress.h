#ifndef ZELUPDATERPROGRESS_H
#define ZELUPDATERPROGRESS_H

#include <QWidget>

class QLabel;
class QProgressBar;

// The download progress of an update; closing it during a download asks
// for the download to be abandoned.
class ZelUpdaterProgress : public QWidget
{
    Q_OBJECT

public:
    explicit ZelUpdaterProgress(QWidget *parent = nullptr);

    int progress() const;

signals:
    void abortDownload();

public slots:
    void startProgress();
    void stopProgress();
    void setProgress(int percent);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QProgressBar *m_progressBar;
    bool m_downloading = false;
};

#endif // ZELUPDATERPROGRESS_H
