#ifndef ZELRECORDTABLE_H
#define ZELRECORDTABLE_H

#include "zelbufferreader.h"
#include "zeltrack.h"
#include "zeltracklinks.h"

#include <QDataStream>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

// The id a record is indexed under: the track's id for its links record.
template <typename T> qint64 zelRecordId(const T &record)
{
    return record.id;
}
inline qint64 zelRecordId(const ZelTrackLinks &links)
{
    return links.idTrack;
}

// Makes a record read before ready to be read into again: every field as in
// a new record, except the buffers of streamed fields, which a reader
// overwrites whole, so a list read over the one it replaces allocates
// (and frees) little. Only streamed fields may keep their buffers.
template <typename T> void zelRecycleRecord(T &record)
{
    record = T();
}

inline void zelRecycleRecord(ZelTrack &track)
{
    QString filePath = std::move(track.FilePath);
    QString fileName = std::move(track.FileName);
    QString title = std::move(track.Title);
    track = ZelTrack();
    track.FilePath = std::move(filePath);
    track.FileName = std::move(fileName);
    track.Title = std::move(title);
}

inline void zelRecycleRecord(ZelTrackLinks &links)
{
    QList<qint64> coverArtIds = std::move(links.coverArtIds);
    QList<qint64> artistIds = std::move(links.artistIds);
    QList<qint64> genrePathIds = std::move(links.genrePathIds);
    QList<qint64> instrumentIds = std::move(links.instrumentIds);
    links = ZelTrackLinks();
    links.coverArtIds = std::move(coverArtIds);
    links.artistIds = std::move(artistIds);
    links.genrePathIds = std::move(genrePathIds);
    links.instrumentIds = std::move(instrumentIds);
}

// One kind of record of the frontend's library copy: the records in list
// order, each held on its own so its address never changes while others are
// appended or removed, and an index by id that designates the listed record
// itself (a change through the index changes the listed record).
//
// The list keeps one default record (id -1) at its front once the index is
// built; the index answers it for every id it does not hold.
template <typename T> class ZelRecordTable
{
public:
    using Records = std::vector<std::unique_ptr<T>>;

    const Records &records() const { return m_records; }
    qsizetype size() const { return qsizetype(m_records.size()); }

    // Empties the list and the index; rebuild() brings the default back.
    void clear()
    {
        m_records.clear();
        m_index.clear();
        m_default = nullptr;
    }

    // Reads a list written as a 32-bit count and the records, replacing the
    // content; stops at the end of the stream or at its first failure, so a
    // count larger than the payload reserves nothing and reads what is there.
    // A stream over a buffer is read straight from its bytes. The records
    // replaced are read into again where they stand (zelRecycleRecord)
    // rather than freed and made anew; those left over are freed. The
    // default record stays at the front for rebuild() to make anew.
    void read(QDataStream &stream, quint32 reserveCap)
    {
        m_index.clear();
        const bool keepDefault = !m_records.empty() && m_records.front().get() == m_default;
        if (!keepDefault)
            m_default = nullptr;
        const size_t first = keepDefault ? 1 : 0;
        ZelBufferReader reader(stream);
        if (reader.isActive())
            readFrom(reader, reserveCap, first);
        else
            readFrom(stream, reserveCap, first);
    }

    // Indexes the list anew: one fresh default record at the front, then
    // every record under its id, the last of several with one id winning.
    void rebuild()
    {
        m_index.clear();
        if (!m_records.empty() && zelRecordId(*m_records.front()) == -1
            && m_records.front().get() == m_default) {
            // The default record of the last build stays where it is, as it
            // was made: nothing ever writes through it.
            *m_default = T();
        } else {
            m_records.insert(m_records.begin(), std::make_unique<T>());
            m_default = m_records.front().get();
        }
        m_index.reserve(qsizetype(m_records.size()));
        for (const std::unique_ptr<T> &record : m_records)
            m_index.insert(zelRecordId(*record), record.get());
        m_index.insert(-1, m_default);
    }

    // The record indexed under id, the default record when there is none.
    T &find(qint64 id) const
    {
        T *found = m_index.value(id, nullptr);
        return found ? *found : *m_default;
    }

    // Whether a record other than the default is indexed under id.
    bool holds(qint64 id) const { return id != -1 && m_index.contains(id); }

    T &defaultRecord() const { return *m_default; }

    // Appends a copy of the record and indexes it under its id.
    T &append(const T &record)
    {
        m_records.push_back(std::make_unique<T>(record));
        T *added = m_records.back().get();
        m_index.insert(zelRecordId(*added), added);
        return *added;
    }

    // A record with an id of 0 or below is ignored; an id not held is
    // appended; a held one is overwritten with every field of the record.
    void addOrUpdate(const T &record)
    {
        if (zelRecordId(record) <= 0)
            return;
        T *found = m_index.value(zelRecordId(record), nullptr);
        if (found)
            *found = record;
        else
            append(record);
    }

    // Removes the records the test picks (keeping the order of the rest) and
    // takes their ids out of the index.
    template <typename Test> void removeIf(Test test)
    {
        Records kept;
        kept.reserve(m_records.size());
        for (std::unique_ptr<T> &record : m_records) {
            if (record.get() == m_default || !test(*record)) {
                kept.push_back(std::move(record));
                continue;
            }
            const qint64 id = zelRecordId(*record);
            if (m_index.value(id) == record.get())
                m_index.remove(id);
        }
        m_records.swap(kept);
    }

    // Removes every record of the library, then builds the index anew.
    void removeLibrary(qint64 idLibrary)
    {
        removeIf([idLibrary](const T &record) { return record.idLibrary == idLibrary; });
        rebuild();
    }

private:
    template <typename Stream> void readFrom(Stream &stream, quint32 reserveCap, size_t first)
    {
        quint32 count = 0;
        stream >> count;
        // Room for the default record too, which rebuild() puts in front.
        m_records.reserve(first + std::min(count, reserveCap) + 1);
        const size_t held = m_records.size();
        size_t next = first;
        for (quint32 i = 0; i < count; ++i) {
            T *record = nullptr;
            if (next < held) {
                record = m_records[next].get();
                zelRecycleRecord(*record);
            } else {
                m_records.push_back(std::make_unique<T>());
                record = m_records.back().get();
            }
            ++next;
            stream >> *record;
            if (stream.atEnd() || stream.status() != QDataStream::Ok)
                break;
        }
        m_records.erase(m_records.begin() + qsizetype(std::min(next, m_records.size())), m_records.end());
    }

    Records m_records;
    QHash<qint64, T *> m_index;
    T *m_default = nullptr;
};

// The ids of the records, in order.
template <typename T> void zelCollectRecordIds(QList<qint64> &ids, const QList<T> &records)
{
    ids.clear();
    ids.reserve(records.size());
    for (const T &record : records)
        ids.append(record.id);
}

#endif // ZELRECORDTABLE_H
