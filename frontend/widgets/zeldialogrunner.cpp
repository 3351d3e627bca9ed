#include "zeldialogrunner.h"

#include <QAbstractButton>
#include <QWidget>

ZelDialogRunner::ZelDialogRunner(QObject *owner)
    : QObject(owner)
{ }

void ZelDialogRunner::run(std::function<void()> function)
{
    m_pending.append(std::move(function));
    if (!m_running && m_pending.size() == 1)
        QMetaObject::invokeMethod(this, &ZelDialogRunner::runPending, Qt::QueuedConnection);
}

void ZelDialogRunner::runPending()
{
    if (m_running)
        return;
    const QPointer<ZelDialogRunner> alive(this);
    while (!m_pending.isEmpty()) {
        const std::function<void()> function = m_pending.takeFirst();
        m_running = true;
        function();
        // Gone with its owner while a dialog ran: what was still to run went
        // with it.
        if (!alive)
            return;
        m_running = false;
    }
}

void ZelDialogRunner::cancel(const QString &notice)
{
    m_pending.clear();
    if (!m_openBox || !m_openBox->isVisible())
        return;
    const QString title = m_openBox->windowTitle();
    // Its parent may be what goes: the notice stands over the window.
    QWidget *parent = m_openBox->parentWidget();
    QWidget *window = parent ? parent->window() : nullptr;
    m_openBox->reject();
    if (!notice.isEmpty())
        tell(window, QMessageBox::Information, title, notice);
}

int ZelDialogRunner::ask(QMessageBox *box, const QList<QAbstractButton *> &choices)
{
    // Made with new: a parent that goes while the box runs takes it along,
    // and nothing here deletes it a second time.
    const QPointer<ZelDialogRunner> alive(this);
    const QPointer<QMessageBox> guard(box);
    m_openBox = box;
    box->exec();
    if (!guard)
        return -1;
    const int answer = int(choices.indexOf(box->clickedButton()));
    delete box;
    return alive ? answer : -1;
}

QMessageBox *ZelDialogRunner::tell(
    QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    auto *box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
