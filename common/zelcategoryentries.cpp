#include "zelcategoryentries.h"

qint64 ZelCategoryEntries::value(const ZelCategoryEntry &entry, qint64 defaultValue) const
{
    const auto it = m_map.find(entry);
    return it == m_map.end() ? defaultValue : it->second;
}

ZelCategoryEntries::iterator ZelCategoryEntries::insert(const ZelCategoryEntry &entry, qint64 value)
{
    return insert(Shared::create(entry), value);
}

ZelCategoryEntries::iterator ZelCategoryEntries::insert(const Shared &entry, qint64 value)
{
    if (!entry)
        return end();
    // The node is taken out and put back, so an equal entry already stored
    // is replaced by the new one together with its value.
    const auto it = m_map.find(*entry);
    if (it != m_map.end())
        m_map.erase(it);
    return iterator(m_map.emplace(entry, value).first);
}

qsizetype ZelCategoryEntries::remove(const ZelCategoryEntry &entry)
{
    const auto it = m_map.find(entry);
    if (it == m_map.end())
        return 0;
    m_map.erase(it);
    return 1;
}

QList<ZelCategoryEntry> ZelCategoryEntries::keys() const
{
    QList<ZelCategoryEntry> result;
    result.reserve(size());
    for (const auto &item : m_map)
        result.append(*item.first);
    return result;
}

QList<qint64> ZelCategoryEntries::values() const
{
    QList<qint64> result;
    result.reserve(size());
    for (const auto &item : m_map)
        result.append(item.second);
    return result;
}
