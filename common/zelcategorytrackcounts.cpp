#include "zelcategorytrackcounts.h"

#include <algorithm>

bool ZelCategoryTrackCounts::contains(qint64 id) const
{
    if (id >= 0 && quint64(id) < m_counts.size())
        return m_counts[std::size_t(id)] != 0;
    return !m_others.isEmpty() && m_others.contains(id);
}

bool ZelCategoryTrackCounts::fitsArray(qint64 id) const
{
    // Room for a few times the ids counted, and for any small library.
    return id >= 0 && id < std::max<qint64>(1 << 16, 4 * qint64(m_counted + m_others.size()));
}

void ZelCategoryTrackCounts::add(qint64 id)
{
    if (id >= 0 && quint64(id) < m_counts.size()) {
        Count &count = m_counts[std::size_t(id)];
        if (count == 0)
            ++m_counted;
        if (count != stuck)
            ++count;
        return;
    }
    if (!fitsArray(id)) {
        ++m_others[id];
        return;
    }
    // Grown by half, so that ids coming in order cost no copy each; the ids
    // the hash held below the new size move into the array.
    const std::size_t size = std::max(std::size_t(id) + 1, m_counts.size() + m_counts.size() / 2);
    m_counts.resize(std::max<std::size_t>(size, 1024), 0);
    for (auto it = m_others.begin(); it != m_others.end();) {
        if (it.key() >= 0 && quint64(it.key()) < m_counts.size()) {
            m_counts[std::size_t(it.key())] = Count(std::min<int>(it.value(), stuck));
            ++m_counted;
            it = m_others.erase(it);
        } else {
            ++it;
        }
    }
    add(id);
}

bool ZelCategoryTrackCounts::release(qint64 id)
{
    if (id >= 0 && quint64(id) < m_counts.size()) {
        Count &count = m_counts[std::size_t(id)];
        if (count == 0)
            return false;
        if (count != stuck && --count == 0)
            --m_counted;
        return true;
    }
    const auto it = m_others.find(id);
    if (it == m_others.end())
        return false;
    if (--it.value() <= 0)
        m_others.erase(it);
    return true;
}

void ZelCategoryTrackCounts::clear()
{
    m_counts = {};
    m_counted = 0;
    m_others.clear();
}
