#ifndef WINDOWSHOWWATCHER_H
#define WINDOWSHOWWATCHER_H

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Hands every window that shows (a menu, a dialog) to the function, from the
// event loop that runs once it showed.
class WindowShowWatcher : public QObject
{
public:
    explicit WindowShowWatcher(std::function<void(QWidget *)> shown)
        : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    ~WindowShowWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow()) {
            QPointer<QWidget> window = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, this, [this, window] {
                if (window)
                    m_shown(window);
            });
        }
        return false;
    }

private:
    std::function<void(QWidget *)> m_shown;
};

#endif // WINDOWSHOWWATCHER_H
