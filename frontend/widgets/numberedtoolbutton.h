#ifndef NUMBEREDTOOLBUTTON_H
#define NUMBEREDTOOLBUTTON_H

#include <QToolButton>

// A tool button that tells its number when clicked (the library area puts
// one on each library tab).
class NumberedToolButton : public QToolButton
{
    Q_OBJECT

public:
    explicit NumberedToolButton(int number, QWidget *parent = nullptr);

    int number() const { return m_number; }

signals:
    void clicked(int number);

private slots:
    void onClicked();

private:
    const int m_number;
};

#endif // NUMBEREDTOOLBUTTON_H
