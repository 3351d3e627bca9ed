#ifndef READONLYDATABASE_H
#define READONLYDATABASE_H

// A database file of another process (the server program's), opened read
// only beside it, for single-value questions and short row lists.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

class ReadOnlyDatabase
{
public:
    explicit ReadOnlyDatabase(const QString &path, const QString &connection = QStringLiteral("readonly"))
        : m_connection(connection)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_open = db.open();
    }
    ~ReadOnlyDatabase() { QSqlDatabase::removeDatabase(m_connection); }
    ReadOnlyDatabase(const ReadOnlyDatabase &) = delete;
    ReadOnlyDatabase &operator=(const ReadOnlyDatabase &) = delete;

    bool isOpen() const { return m_open; }

    // The first column of the first row; invalid when there is none.
    QVariant value(const QString &statement) const
    {
        const QVariantList all = column(statement);
        return all.isEmpty() ? QVariant() : all.first();
    }

    // The first column of every row.
    QVariantList column(const QString &statement) const
    {
        QVariantList values;
        QSqlQuery query(QSqlDatabase::database(m_connection));
        if (query.exec(statement)) {
            while (query.next())
                values.append(query.value(0));
        }
        return values;
    }

private:
    QString m_connection;
    bool m_open = false;
};

#endif // READONLYDATABASE_H
