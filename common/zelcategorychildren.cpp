#include "zelcategorychildren.h"

#include "zelcategorynode.h"

#include <algorithm>

ZelCategoryChildren::iterator ZelCategoryChildren::lowerBound(const QString &key) const
{
    return std::partition_point(m_items->begin(), m_items->end(),
        [&key](const QSharedPointer<ZelCategoryNode> &child) { return child->key < key; });
}

QSharedPointer<ZelCategoryNode> ZelCategoryChildren::value(const QString &key) const
{
    if (!m_items)
        return {};
    const auto it = lowerBound(key);
    return it != m_items->end() && (*it)->key == key ? *it : QSharedPointer<ZelCategoryNode>();
}

ZelCategoryChildren::iterator ZelCategoryChildren::find(const QString &key)
{
    if (!m_items)
        return end();
    const auto it = lowerBound(key);
    return it != m_items->end() && (*it)->key == key ? it : m_items->end();
}

void ZelCategoryChildren::insert(const QSharedPointer<ZelCategoryNode> &child)
{
    if (!m_items)
        m_items = std::make_unique<Items>();
    const auto it = lowerBound(child->key);
    if (it != m_items->end() && (*it)->key == child->key) {
        *it = child;
        return;
    }
    // Grown by a quarter rather than doubled: most nodes with children have
    // a few, and a doubled array stands half empty.
    if (m_items->size() == m_items->capacity()) {
        const auto at = it - m_items->begin();
        m_items->reserve(m_items->size() + std::max<std::size_t>(2, m_items->size() / 4));
        m_items->insert(m_items->begin() + at, child);
        return;
    }
    m_items->insert(it, child);
}

qsizetype ZelCategoryChildren::remove(const QString &key)
{
    const auto it = find(key);
    if (it == end())
        return 0;
    erase(it);
    return 1;
}

ZelCategoryChildren::iterator ZelCategoryChildren::erase(iterator it)
{
    return m_items->erase(it);
}

const QString &ZelCategoryChildren::firstKey() const
{
    return m_items->front()->key;
}

QStringList ZelCategoryChildren::keys() const
{
    QStringList result;
    result.reserve(size());
    for (const QSharedPointer<ZelCategoryNode> &child : *this)
        result.append(child->key);
    return result;
}
