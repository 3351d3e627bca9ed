#ifndef ROWCLICKS_H
#define ROWCLICKS_H

#include <QAbstractItemView>
#include <QModelIndex>
#include <QPoint>
#include <QtTest>

// A double click as the window system delivers it: a click, then the double
// click event and its release.
inline void doubleClickRow(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

#endif // ROWCLICKS_H
