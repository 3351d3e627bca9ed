/*
 * Hands a clicked link to the desktop and keeps the current page in place.
 */
#include "zelhelpview.h"

#include <QDesktopServices>
#include <QUrl>

ZelHelpView::ZelHelpView(QWidget *parent)
    : QTextBrowser(parent)
{
    // Otherwise the browser would also load the link into itself.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &ZelHelpView::linkClicked);
}

void ZelHelpView::linkClicked(const QUrl &url)
{
    QDesktopServices::openUrl(url);
}
