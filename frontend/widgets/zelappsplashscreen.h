#ifndef ZELAPPSPLASHSCREEN_H
#define ZELAPPSPLASHSCREEN_H

#include <QPixmap>
#include <QSplashScreen>

// A splash window that shows the program's version over a picture and
// closes itself after five seconds.
class ZelAppSplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    explicit ZelAppSplashScreen(const QPixmap &picture);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

#endif // ZELAPPSPLASHSCREEN_H
