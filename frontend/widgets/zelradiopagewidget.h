#ifndef ZELRADIOPAGEWIDGET_H
#define ZELRADIOPAGEWIDGET_H

#include <QWidget>

// An empty radio page: an area above a bottom panel. Nothing creates it yet.
class ZelRadioPageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZelRadioPageWidget(QWidget *parent = nullptr);
};

#endif // ZELRADIOPAGEWIDGET_H
