/*
 * Builds login tokens and streams them as login, then password, singly or in lists.
 */
#include "zelauthtoken.h"

#include "zelstream.h"

ZelAuthToken::ZelAuthToken(const QString &login, const QString &password)
    : m_login(login)
    , m_password(password)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelAuthToken &token)
{
    stream << token.login() << token.password();
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelAuthToken &token)
{
    QString login;
    QString password;
    stream >> login >> password;
    // The members are private and have no setters, so the token is replaced whole, even after a
    // failed read: the stream's status tells whether it is usable.
    token = ZelAuthToken(login, password);
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelAuthToken> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelAuthToken> &list)
{
    return zelReadList(stream, list);
}
