#ifndef ZELQUERYRESULT_H
#define ZELQUERYRESULT_H

#include "logger.h"
#include "zelrowtraits.h"

#include <QList>
#include <QSharedPointer>
#include <QSqlQuery>
#include <QtGlobal>

#include <utility>

// The record a cursor answers when it stands on no row: the type's default
// record, and -1 for a plain id.
template <typename T> inline T zelDefaultRow()
{
    return T();
}

template <> inline qint64 zelDefaultRow<qint64>()
{
    return -1;
}

// One cursor over the rows of a result. Walk it with isValid/current/next, or
// take every remaining row with toList.
template <typename T> class ZelQueryResultImpl
{
public:
    virtual ~ZelQueryResultImpl() = default;

    virtual int size() const = 0;
    virtual bool rewind() = 0;
    virtual bool next() = 0;
    virtual bool isValid() const = 0;
    virtual T current() const = 0;
    // A new cursor of the same kind; the caller owns it.
    virtual ZelQueryResultImpl<T> *clone() const = 0;

    virtual QList<T> toList()
    {
        QList<T> rows;
        rewind();
        while (isValid()) {
            rows.append(current());
            next();
        }
        return rows;
    }

protected:
    ZelQueryResultImpl() = default;
    ZelQueryResultImpl(const ZelQueryResultImpl &) = default;
    ZelQueryResultImpl &operator=(const ZelQueryResultImpl &) = delete;
};

// Reads the rows of an executed statement one at a time, as the consumer
// advances. QSqlQuery cannot be copied in Qt 6, so the statement is held
// through a shared pointer: a clone shares the statement's result and its
// position, exactly as a copied query used to, so advancing one moves both.
template <typename T> class ZelSqlQueryResult : public ZelQueryResultImpl<T>
{
public:
    explicit ZelSqlQueryResult(const QSharedPointer<QSqlQuery> &query)
        : m_query(query)
    {
        rewind();
    }

    ZelSqlQueryResult(const ZelSqlQueryResult &other) = default;

    int size() const override
    {
        const int rows = m_query->size();
        return rows > 0 ? rows : 0;
    }

    bool rewind() override
    {
        if (!m_query->isActive() || !m_query->isSelect()) {
            Logger::error(QStringLiteral("Wrong query in ZelSqlQueryResult<T>::rewind()"));
            return false;
        }
        // A forward-only statement cannot go back once it has left the
        // first row; say so without asking Qt, which would warn about it.
        if (m_query->isForwardOnly() && m_query->at() > 0)
            return false;
        return m_query->seek(0);
    }

    bool next() override { return m_query->next(); }

    bool isValid() const override { return m_query->isValid(); }

    T current() const override
    {
        if (m_query->isActive() && m_query->isValid())
            return ZelRowTraits<T>::read(*m_query);
        return zelDefaultRow<T>();
    }

    ZelQueryResultImpl<T> *clone() const override { return new ZelSqlQueryResult<T>(*this); }

private:
    QSharedPointer<QSqlQuery> m_query;
};

// Walks a list of records already in memory. The list's data is shared with
// the list it was made from, so making or cloning the cursor copies no record;
// a clone walks on its own.
template <typename T> class ZelListQueryResult : public ZelQueryResultImpl<T>
{
public:
    explicit ZelListQueryResult(const QList<T> &rows)
        : m_rows(rows)
        , m_position(0)
    { }

    ZelListQueryResult(const ZelListQueryResult &other) = default;

    int size() const override { return qMax(0, int(m_rows.size())); }

    bool rewind() override
    {
        m_position = 0;
        return true;
    }

    bool next() override
    {
        ++m_position;
        if (m_position < size())
            return true;
        m_position = size();
        return false;
    }

    bool isValid() const override { return m_position >= 0 && m_position < size(); }

    T current() const override { return isValid() ? m_rows.at(m_position) : zelDefaultRow<T>(); }

    ZelQueryResultImpl<T> *clone() const override { return new ZelListQueryResult<T>(*this); }

    QList<T> toList() override { return m_rows; }

private:
    QList<T> m_rows;
    int m_position;
};

// The cursor of a result that has no rows at all.
template <typename T> class ZelDummyQueryResult : public ZelQueryResultImpl<T>
{
public:
    ZelDummyQueryResult() = default;
    ZelDummyQueryResult(const ZelDummyQueryResult &other) = default;

    int size() const override { return 0; }
    bool rewind() override { return false; }
    bool next() override { return false; }
    bool isValid() const override { return false; }
    T current() const override { return zelDefaultRow<T>(); }
    ZelQueryResultImpl<T> *clone() const override { return new ZelDummyQueryResult<T>(*this); }
};

// The value handle through which the database hands out a multi-row result.
// It owns one cursor; copying a handle gives the copy a clone of the cursor
// (for a statement that clone still shares the statement's position, for a
// list it walks independently). A new handle over a statement with rows
// stands on its first row.
//
//     for (ZelQueryResult<ZelTrack> tracks = db.getTracks(-1); tracks.isValid(); tracks.next())
//         use(tracks.current());
template <typename T> class ZelQueryResult
{
public:
    ZelQueryResult()
        : m_impl(new ZelDummyQueryResult<T>)
    { }

    // Takes over an executed statement.
    explicit ZelQueryResult(QSqlQuery &&query)
        : m_impl(new ZelSqlQueryResult<T>(QSharedPointer<QSqlQuery>::create(std::move(query))))
    { }

    explicit ZelQueryResult(const QList<T> &rows)
        : m_impl(new ZelListQueryResult<T>(rows))
    { }

    ZelQueryResult(const ZelQueryResult &other)
        : m_impl(other.m_impl->clone())
    { }

    ZelQueryResult &operator=(const ZelQueryResult &other)
    {
        if (this != &other)
            m_impl.reset(other.m_impl->clone());
        return *this;
    }

    bool next() { return m_impl->next(); }
    bool isValid() const { return m_impl->isValid(); }
    T current() const { return m_impl->current(); }
    QList<T> toList() { return m_impl->toList(); }

private:
    QSharedPointer<ZelQueryResultImpl<T>> m_impl;
};

#endif // ZELQUERYRESULT_H
