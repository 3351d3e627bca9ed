#ifndef ZELDIALOGRUNNER_H
#define ZELDIALOGRUNNER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QWidget;

// Runs what asks the user (a dialog, a question) from the event loop, never
// inside the drop, click or key that asked for it, and the runs one after
// the other: a question asked while another is open waits for it to close.
// A dialog runs modally, and the page with its views, its buttons and its
// models may go while one runs (the link drops, the libraries are
// reloaded): no handler of theirs is on the stack then. The runner is a
// child of what the runs belong to and goes with it; a run that is under
// way when its owner goes is the last, and each run checks after its
// dialog that the owner still lives.
class ZelDialogRunner : public QObject
{
    Q_OBJECT

public:
    explicit ZelDialogRunner(QObject *owner);

    // Runs the function from the event loop, after the runs queued before.
    void run(std::function<void()> function);
    // Nothing queued and not yet begun runs any more, and the question on
    // screen (ask) is closed as if cancelled. A question closed so is
    // followed by the notice, unless empty, under the question's title over
    // the window it stood over (tell): the user is told why it went.
    void cancel(const QString &notice = QString());
    // Runs the box, made with new and parented to what it goes with,
    // modally and deletes it: the place in choices of the button the user
    // clicked; -1 for another, or when the box or the runner's owner went
    // meanwhile.
    int ask(QMessageBox *box, const QList<QAbstractButton *> &choices);

    // Shows a message without waiting for it: nothing runs a loop of its own
    // for it. It goes with its parent, or when it is closed.
    static QMessageBox *tell(
        QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);

private:
    void runPending();

    QList<std::function<void()>> m_pending;
    bool m_running = false;
    QPointer<QMessageBox> m_openBox;
};

#endif // ZELDIALOGRUNNER_H
