#ifndef ZELCOMINGSOONWIDGET_H
#define ZELCOMINGSOONWIDGET_H

#include <QWidget>

class QLabel;

// A frameless "Coming Soon" overlay showing a picture; any click closes it.
class ZelComingSoonWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZelComingSoonWidget(QWidget *parent = nullptr);

    void setPicture(const QString &path);

signals:
    void commigSoonClosed();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_label;
};

#endif // ZELCOMINGSOONWIDGET_H
