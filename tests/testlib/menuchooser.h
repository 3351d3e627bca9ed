#ifndef MENUCHOOSER_H
#define MENUCHOOSER_H

// Answers the pop-up menus that the code under test shows (a right click's
// context menu), from the loop the menu runs, with real clicks on the
// entries.

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtTest>

// Chooses entries from the pop-up menus that show next: the first text in
// the first menu, the next one in the submenu that choice opens, and so on.
class MenuChooser : public QObject
{
public:
    explicit MenuChooser(const QStringList &path)
        : m_path(path)
    {
        qApp->installEventFilter(this);
    }
    explicit MenuChooser(const QString &text)
        : MenuChooser(QStringList { text })
    { }
    ~MenuChooser() override { qApp->removeEventFilter(this); }

    // Every text of the path was found and clicked.
    bool chosen = false;
    QStringList offered;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *menu = qobject_cast<QMenu *>(watched);
        if (event->type() == QEvent::Show && menu && m_step < m_path.size()) {
            // Answered from the loop the menu runs.
            QPointer<QMenu> shown = menu;
            QTimer::singleShot(0, this, [this, shown] { choose(shown); });
        }
        return false;
    }

private:
    void choose(const QPointer<QMenu> &menu)
    {
        if (!menu || m_step >= m_path.size())
            return;
        if (!m_root)
            m_root = menu;
        const QString &text = m_path.at(m_step);
        for (QAction *action : menu->actions())
            offered.append(action->text());
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                ++m_step;
                chosen = m_step == m_path.size();
                QTest::mouseClick(
                    menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
                return;
            }
        }
        m_step = int(m_path.size());
        menu->close();
        if (m_root)
            m_root->close();
    }

    QStringList m_path;
    int m_step = 0;
    QPointer<QMenu> m_root;
};

#endif // MENUCHOOSER_H
