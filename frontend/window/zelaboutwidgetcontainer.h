#ifndef ZELABOUTWIDGETCONTAINER_H
#define ZELABOUTWIDGETCONTAINER_H

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class ZelHelpView;

// The one help window of the run: shows whichever help page was asked for
// last, the program's version in its header, a "Don't show again" box for
// the library instructions and a Close button. It is only ever hidden and
// shown again.
class ZelAboutWidgetContainer : public QWidget
{
    Q_OBJECT

public:
    // The help window, made on the first call with the given parent, or
    // the main window when none is given. It is made again only when the
    // first one was destroyed with its parent.
    static ZelAboutWidgetContainer *instance(QWidget *parent = nullptr);

    // Loads the page and remembers its kind; only kind 2 (the library
    // instructions) shows the "Don't show again" box, unticked.
    void setPage(const QString &address, int kind);
    int kind() const { return m_kind; }
    // The header's heading: "About Corvane" for the about page, "Corvane
    // Help" for the others.
    void setHeading(bool about);
    ZelHelpView *helpView() const { return m_helpView; }

signals:
    // The Close button was clicked (not emitted when the frame closes it).
    void dialogAboutToClose();

public slots:
    void showStateChanged(int state);

private:
    explicit ZelAboutWidgetContainer(QWidget *parent = nullptr);

    QWidget *m_header = nullptr;
    QLabel *m_versionLabel = nullptr;
    QPushButton *m_buttonClose = nullptr;
    QCheckBox *m_checkBoxShowAgain = nullptr;
    ZelHelpView *m_helpView = nullptr;
    int m_kind = 0;
};

#endif // ZELABOUTWIDGETCONTAINER_H
