/*
 * Shows a percentage bar and tells a close by the user from one by the program through a single
 * flag. startProgress() sets it, stopProgress() clears it, and closeEvent() reads it.
 */
#include "zelupdaterprogress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

ZelUpdaterProgress::ZelUpdaterProgress(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ZelUpdaterProgress"));
    resize(340, 62);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowTitle(tr("Corvane"));
    auto *label = new QLabel(tr("Downloading update..."), this);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(10, 10, 321, 16);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(10, 30, 321, 23);
    m_progressBar->setValue(0);
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint;
    // The close button hint is not cleared: closing is how the user aborts.
    flags &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint
        | Qt::WindowContextHelpButtonHint | Qt::MacWindowToolBarButtonHint);
    setWindowFlags(flags);
}

int ZelUpdaterProgress::progress() const
{
    return m_progressBar->value();
}

void ZelUpdaterProgress::startProgress()
{
    m_downloading = true;
    m_progressBar->setValue(0);
}

void ZelUpdaterProgress::stopProgress()
{
    // Cleared before close(), which runs closeEvent() at once; the other order would emit
    // abortDownload() for a finished download.
    m_downloading = false;
    close();
}

void ZelUpdaterProgress::setProgress(int percent)
{
    // The bar keeps its default range of 0 to 100; QProgressBar ignores a value outside it.
    m_progressBar->setValue(percent);
}

void ZelUpdaterProgress::closeEvent(QCloseEvent *event)
{
    if (m_downloading)
        emit abortDownload();
    event->accept();
}
