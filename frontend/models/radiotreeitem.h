#ifndef RADIOTREEITEM_H
#define RADIOTREEITEM_H

#include "zelradio.h"
#include "zelradioinfo.h"

#include <QList>

// One row of the radio list: a genre (kind 4), which carries the first station
// it was made from, or a station (kind 3) with its stream information.
class RadioTreeItem
{
public:
    enum Kind { KindStation = 3, KindGenre = 4 };

    explicit RadioTreeItem(RadioTreeItem *parent = nullptr);
    ~RadioTreeItem();

    RadioTreeItem(const RadioTreeItem &) = delete;
    RadioTreeItem &operator=(const RadioTreeItem &) = delete;

    // Takes ownership.
    void appendChild(RadioTreeItem *child);
    // Null for a row outside the list.
    RadioTreeItem *child(int row) const;
    int childCount() const { return int(m_children.size()); }
    // Its index among its parent's children, 0 without a parent.
    int row() const;
    RadioTreeItem *parent() const { return m_parent; }
    void deleteChildren();

    void setRadio(const ZelRadio &radio) { m_radio = radio; }
    void setRadioInfo(const ZelRadioInfo &info) { m_info = info; }
    void setKind(int kind) { m_kind = kind; }

    const ZelRadio &radio() const { return m_radio; }
    const ZelRadioInfo &radioInfo() const { return m_info; }
    int kind() const { return m_kind; }

private:
    QList<RadioTreeItem *> m_children;
    RadioTreeItem *m_parent;
    ZelRadio m_radio;
    ZelRadioInfo m_info;
    int m_kind = KindStation;
};

#endif // RADIOTREEITEM_H
