#ifndef ZELHELPVIEW_H
#define ZELHELPVIEW_H

#include <QTextBrowser>

class QUrl;

// The page area of the help window. It shows only the page put into it; a
// clicked link goes to the desktop's browser.
class ZelHelpView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit ZelHelpView(QWidget *parent = nullptr);

private slots:
    void linkClicked(const QUrl &url);
};

#endif // ZELHELPVIEW_H
