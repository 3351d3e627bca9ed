#ifndef ZELHELPWIDGETCONTROLLER_H
#define ZELHELPWIDGETCONTROLLER_H

#include <QString>

// Names one page of the help window: its title, where it lives, its kind
// (1 about, 2 library instructions, 4 licence agreement) and how often it may
// come up by itself in one run (-1: without limit). The subclasses only fill
// the fields.
class ZelHelpWidgetController
{
public:
    enum Kind {
        KindNone = 0,
        KindAbout = 1,
        KindLibrary = 2,
        KindEula = 4,
    };

    virtual ~ZelHelpWidgetController();

    // Shows the page in the help window, never counting and without the
    // "Don't show again" box.
    virtual void show();
    // Shows the page while its limit allows, counting each showing; with
    // useKind the page's own kind decides about the box.
    virtual void showLimited(bool useKind);

    QString title() const { return m_title; }
    QString address() const { return m_address; }
    int kind() const { return m_kind; }
    int maximumShowings() const { return m_maximumShowings; }
    int showCount() const { return m_showCount; }

protected:
    ZelHelpWidgetController(const QString &title, const QString &address, int kind, int maximumShowings);

private:
    QString m_title;
    QString m_address;
    int m_kind = KindNone;
    int m_maximumShowings = -1;
    int m_showCount = 0;
};

#endif // ZELHELPWIDGETCONTROLLER_H
