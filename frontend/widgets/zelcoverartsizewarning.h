#ifndef ZELCOVERARTSIZEWARNING_H
#define ZELCOVERARTSIZEWARNING_H

#include <QDialog>

class QCheckBox;
class QLabel;

// Warns that a chosen cover picture is too small, with a "Do not show this
// message again" box whose state Ok reports.
class ZelCoverArtSizeWarning : public QDialog
{
    Q_OBJECT

public:
    explicit ZelCoverArtSizeWarning(QWidget *parent = nullptr);

    void setText(const QString &text);
    void setChecked(bool checked);

signals:
    // Overloads QDialog::accepted(): connect with qOverload<bool>.
    void accepted(bool checkboxValue);

public slots:
    void accept() override;

private:
    QLabel *m_label;
    QCheckBox *m_doNotShowAgain;
};

#endif // ZELCOVERARTSIZEWARNING_H
