#ifndef ZELAUTHTOKEN_H
#define ZELAUTHTOKEN_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// The login of a network share. Never log the password.
class ZelAuthToken
{
public:
    ZelAuthToken() = default;
    ZelAuthToken(const QString &login, const QString &password);

    QString login() const { return m_login; }
    QString password() const { return m_password; }

private:
    QString m_login;
    QString m_password;
};

// Stream form: login, password.
QDataStream &operator<<(QDataStream &stream, const ZelAuthToken &token);
QDataStream &operator>>(QDataStream &stream, ZelAuthToken &token);
QDataStream &operator<<(QDataStream &stream, const QList<ZelAuthToken> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelAuthToken> &list);

Q_DECLARE_METATYPE(ZelAuthToken)

#endif // ZELAUTHTOKEN_H
