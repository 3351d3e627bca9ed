#include "zelipcname.h"

#include "appstoredir.h"

#include <QCryptographicHash>

#include <unistd.h>

namespace {
// Keeps the readable part of a key: letters and digits, at most maxLength.
QByteArray plainPart(const QString &text, int maxLength, bool allowUnderscore)
{
    QByteArray plain;
    for (const QChar c : text) {
        if (plain.size() >= maxLength)
            break;
        const ushort u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || (allowUnderscore && u == '_'))
            plain.append(char(u));
    }
    return plain;
}
} // namespace

QByteArray zelIpcName(const QString &key)
{
    // NAME_MAX is 255 and glibc puts "sem." before a semaphore's name; the
    // name stays far below that whatever the key.
    QByteArray name = "/corvane-" + QByteArray::number(uint(geteuid()));
    const QByteArray suffix = plainPart(qEnvironmentVariable(ZEL_IPC_SUFFIX_VARIABLE), 32, true);
    if (!suffix.isEmpty())
        name += '-' + suffix;
    // The store folder, by its resolved path, goes into the hash: a server
    // and the transcoder it starts share their store, while another server
    // of this user (another store folder) must not answer this one's requests.
    QCryptographicHash hasher(QCryptographicHash::Sha1);
    const QString store = appStoreCanonicalDir();
    if (!store.isEmpty())
        hasher.addData(store.toUtf8() + '\0');
    hasher.addData(key.toUtf8());
    const QByteArray hash = hasher.result().toHex().left(16);
    return name + '-' + plainPart(key, 48, false) + '-' + hash;
}
