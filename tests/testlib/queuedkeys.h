#ifndef QUEUEDKEYS_H
#define QUEUEDKEYS_H

// Keys queued on a widget all at once, as a quick typist's keys reach a
// program that is busy: every key is waiting before the first is handled.
// QTest's keyClicks() hands each key over and returns only once it has been
// handled, so it never shows what a burst of keys does.
//
//   queueKeys(box, QStringLiteral("ck 12"));   // five keys typed
//   queueKeys(box, QString());                 // select all, backspace

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

inline void queueKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(widget, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

// The text's keys, or for an empty text select-all and backspace.
inline void queueKeys(QWidget *widget, const QString &text)
{
    if (text.isEmpty()) {
        queueKey(widget, Qt::Key_A, Qt::ControlModifier, QString());
        queueKey(widget, Qt::Key_Backspace, Qt::NoModifier, QString());
        return;
    }
    for (const QChar c : text)
        queueKey(widget, c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode()),
            Qt::NoModifier, QString(c));
}

#endif // QUEUEDKEYS_H
