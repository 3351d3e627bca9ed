#ifndef ZELSAVETOFILEWARNING_H
#define ZELSAVETOFILEWARNING_H

#include <QDialog>

class QCheckBox;

// Warns that tag changes stay local while embedding tags into the files is
// off, and offers to switch it on; Ok reports both boxes.
class ZelSaveToFileWarning : public QDialog
{
    Q_OBJECT

public:
    explicit ZelSaveToFileWarning(QWidget *parent = nullptr);

signals:
    // (do not show again, turn embedding on). Overloads QDialog::accepted():
    // connect with qOverload<bool, bool>.
    void accepted(bool showWarning, bool turnOnEmbed);

public slots:
    void accept() override;

private:
    QCheckBox *m_doNotShowAgain;
    QCheckBox *m_turnOn;
};

#endif // ZELSAVETOFILEWARNING_H
