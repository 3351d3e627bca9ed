#ifndef MODALANSWERER_H
#define MODALANSWERER_H

// Answers the modal dialogs and message boxes that the code under test runs
// with exec() (or the static QMessageBox functions), which block the test
// until they close. Each answer is queued before the dialog opens; when a
// modal window shows, a zero-delay timer takes the top modal window
// (QApplication::activeModalWidget()), records its title, text and buttons,
// and gives it the next answer: a click on the button with that text, or a
// function that does anything with it (type, click, then close it). Nothing
// in the product code knows about it.
//
//   ModalAnswerer answerer;
//   answerer.clickButton(QStringLiteral("Cancel"));
//   editor.acceptClicked();                   // runs a warning box
//   QCOMPARE(answerer.seen().first().title, QStringLiteral("Warning"));
//
// Answers nest: a function answering a dialog may open another modal window
// (a click that runs a message box) and the next answer takes it. Every
// modal window that shows while the answerer lives is answered, also one
// shown with show() or open(); one that shows while no answer is queued is
// recorded as unexpected and rejected, so a test that forgot an answer fails
// instead of hanging.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

class ModalAnswerer : public QObject
{
public:
    // One modal window as it was answered.
    struct Seen
    {
        QString className;
        QString objectName;
        QString title;
        // A message box's text; for another dialog the texts of its labels,
        // joined with new lines.
        QString text;
        // The buttons' texts in the order the window holds them ('&' removed).
        QStringList buttons;
        bool unexpected = false;
        // The answer named a button the window did not have (it was rejected).
        bool missedButton = false;
    };

    using Action = std::function<void(QWidget *)>;

    ModalAnswerer() { qApp->installEventFilter(this); }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    ModalAnswerer(const ModalAnswerer &) = delete;
    ModalAnswerer &operator=(const ModalAnswerer &) = delete;

    // The next modal window gets a click on the button of that text ('&'
    // ignored).
    void clickButton(const QString &text)
    {
        m_answers.append({ text, Action() });
        check();
    }

    // The next modal window is handed to the function, which must close it.
    void handle(const Action &action)
    {
        m_answers.append({ QString(), action });
        check();
    }

    // The next modal window is a file dialog: the path is typed into its
    // name field (its selectFile() does nothing while it is open) and the
    // dialog accepted.
    void choosePath(const QString &path)
    {
        handle([path](QWidget *window) {
            auto *dialog = qobject_cast<QFileDialog *>(window);
            QVERIFY(dialog);
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    const QList<Seen> &seen() const { return m_seen; }
    int pending() const { return int(m_answers.size()); }
    int unexpectedCount() const
    {
        int count = 0;
        for (const Seen &seen : m_seen)
            count += seen.unexpected || seen.missedButton ? 1 : 0;
        return count;
    }

    // Waits until that many windows were answered in all.
    bool waitForAnswered(int count, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return m_seen.size() >= count; }, timeoutMs);
    }

    static QString plainText(QString text) { return text.remove(QLatin1Char('&')); }

    static QStringList buttonTexts(QWidget *window)
    {
        QStringList texts;
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            for (QAbstractButton *button : box->buttons())
                texts.append(plainText(button->text()));
            return texts;
        }
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && !button->text().isEmpty())
                texts.append(plainText(button->text()));
        }
        return texts;
    }

    static QAbstractButton *findButton(QWidget *window, const QString &text)
    {
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && plainText(button->text()) == plainText(text))
                return button;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            // Answered later, from the loop the window's exec() runs.
            QTimer::singleShot(0, this, [this] { check(); });
        } else if (event->type() == QEvent::Hide && watched->isWidgetType()) {
            // A window shown again is a new opening.
            m_answered.removeAll(static_cast<QWidget *>(watched));
        }
        return false;
    }

private:
    struct Answer
    {
        QString button;
        Action action;
    };

    void check()
    {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->isVisible())
            return;
        for (const QPointer<QWidget> &answered : std::as_const(m_answered)) {
            if (answered == window)
                return;
        }
        m_answered.append(window);

        Seen seen;
        seen.className = QString::fromLatin1(window->metaObject()->className());
        seen.objectName = window->objectName();
        seen.title = window->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(window)) {
            seen.text = box->text();
        } else {
            QStringList texts;
            for (QLabel *label : window->findChildren<QLabel *>()) {
                if (label->isVisible() && !label->text().isEmpty())
                    texts.append(label->text());
            }
            seen.text = texts.join(QLatin1Char('\n'));
        }
        seen.buttons = buttonTexts(window);

        if (m_answers.isEmpty()) {
            seen.unexpected = true;
            m_seen.append(seen);
            qWarning("ModalAnswerer: unexpected modal window \"%s\" rejected", qPrintable(seen.title));
            closeWindow(window);
            return;
        }
        const Answer answer = m_answers.takeFirst();
        if (answer.action) {
            m_seen.append(seen);
            answer.action(window);
            return;
        }
        QAbstractButton *button = findButton(window, answer.button);
        if (!button) {
            seen.missedButton = true;
            m_seen.append(seen);
            qWarning("ModalAnswerer: no button \"%s\" in \"%s\"", qPrintable(answer.button),
                qPrintable(seen.title));
            closeWindow(window);
            return;
        }
        m_seen.append(seen);
        button->click();
    }

    static void closeWindow(QWidget *window)
    {
        if (auto *dialog = qobject_cast<QDialog *>(window))
            dialog->reject();
        else
            window->close();
    }

    QList<Answer> m_answers;
    QList<Seen> m_seen;
    QList<QPointer<QWidget>> m_answered;
};

#endif // MODALANSWERER_H
