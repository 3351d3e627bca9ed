#include "zelsecretbox.h"

#include "appstoredir.h"
#include "logger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <sodium.h>

#include <cerrno>
#include <unistd.h>

const QString ZelSecretBox::KEY_FILE_NAME = QStringLiteral("secret.key");
const QString ZelSecretBox::MARKER = QStringLiteral("$zelbox1$");

namespace {

constexpr QFileDevice::Permissions OWNER_ONLY = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QMutex keyMutex;

QHash<QString, QByteArray> &keysByPath()
{
    static QHash<QString, QByteArray> keys;
    return keys;
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::error(QStringLiteral("ZelSecretBox: unable to read the key file %1").arg(path));
        return {};
    }
    QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != int(crypto_secretbox_KEYBYTES)) {
        Logger::error(QStringLiteral("ZelSecretBox: the key file %1 is damaged").arg(path));
        return {};
    }
    // A key that others can read protects nothing: narrow it back to the owner.
    if ((file.permissions() & ~(OWNER_ONLY | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0) {
        Logger::warning(
            QStringLiteral("ZelSecretBox: the key file %1 was readable by others, restricting it").arg(path));
        file.setPermissions(OWNER_ONLY);
    }
    return key;
}

// Makes a fresh key file. The key is written into a private temporary file
// first and then hard-linked under its name, which fails when the name exists:
// a second process that races us reads the winner's complete key instead of
// a half-written one, and no key ever replaces another.
QByteArray createKeyFile(const QString &path)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        Logger::error(QStringLiteral("ZelSecretBox: unable to create the folder of %1").arg(path));
        return {};
    }
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));

    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.secret-XXXXXX"));
    if (!temp.open() || !temp.setPermissions(OWNER_ONLY) || temp.write(key) != key.size() || !temp.flush()) {
        Logger::error(QStringLiteral("ZelSecretBox: unable to write a new key file %1").arg(path));
        return {};
    }
    ::fsync(temp.handle());
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (errno == EEXIST)
            return readKeyFile(path);
        Logger::error(QStringLiteral("ZelSecretBox: unable to create the key file %1").arg(path));
        return {};
    }
    return key;
}

enum class KeyUse {
    Seal, // a missing key is made
    Open, // a missing key is reported: a new one could open nothing sealed before
};

QByteArray keyFor(const QString &path, KeyUse use)
{
    if (path.isEmpty()) {
        Logger::error(QStringLiteral("ZelSecretBox: no store folder is set, there is no key"));
        return {};
    }
    QMutexLocker locker(&keyMutex);
    if (sodium_init() < 0) {
        Logger::error(QStringLiteral("ZelSecretBox: libsodium cannot be initialised"));
        return {};
    }
    auto it = keysByPath().constFind(path);
    if (it != keysByPath().constEnd())
        return it.value();
    // Making a key on the way to opening a value would leave every value
    // sealed before unreadable for good, even once the old key file is put
    // back: only a seal makes one.
    if (!QFileInfo::exists(path) && use == KeyUse::Open) {
        Logger::error(
            QStringLiteral("ZelSecretBox: a sealed value cannot be opened, the key file %1 is missing")
                .arg(path));
        return {};
    }
    const QByteArray key = QFileInfo::exists(path) ? readKeyFile(path) : createKeyFile(path);
    // Only a good key is remembered, so a key file mended later is picked up.
    if (!key.isEmpty())
        keysByPath().insert(path, key);
    return key;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

} // namespace

QString ZelSecretBox::keyFilePath()
{
    // Without a store folder there is no place for the key; never fall back
    // to the working folder.
    const QString dir = appStoreDir();
    return dir.isEmpty() ? QString() : dir + KEY_FILE_NAME;
}

bool ZelSecretBox::isSealed(const QString &stored)
{
    return stored.startsWith(MARKER);
}

bool ZelSecretBox::seal(const QString &clearText, QString &sealed)
{
    sealed.clear();
    if (clearText.isEmpty())
        return true;
    const QByteArray key = keyFor(keyFilePath(), KeyUse::Seal);
    if (key.isEmpty())
        return false;

    QByteArray plain = clearText.toUtf8();
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(), out, bytes(key));
    sodium_memzero(plain.data(), plain.size());
    sealed = MARKER + QString::fromLatin1(box.toBase64());
    return true;
}

bool ZelSecretBox::open(const QString &stored, QString &clearText)
{
    clearText.clear();
    if (!isSealed(stored)) {
        clearText = stored;
        return true;
    }
    const QByteArray box = QByteArray::fromBase64(stored.mid(MARKER.size()).toLatin1());
    if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) {
        Logger::error(QStringLiteral("ZelSecretBox: a sealed value is damaged"));
        return false;
    }
    const QByteArray key = keyFor(keyFilePath(), KeyUse::Open);
    if (key.isEmpty())
        return false;

    const int plainSize = box.size() - int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
    QByteArray plain(plainSize, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
            bytes(box) + crypto_secretbox_NONCEBYTES, box.size() - crypto_secretbox_NONCEBYTES, bytes(box),
            bytes(key))
        != 0) {
        Logger::error(
            QStringLiteral("ZelSecretBox: a sealed value does not open with this installation's key"));
        return false;
    }
    clearText = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), plain.size());
    return true;
}

void ZelSecretBox::forgetKeys()
{
    QMutexLocker locker(&keyMutex);
    for (QByteArray &key : keysByPath())
        sodium_memzero(key.data(), key.size());
    keysByPath().clear();
}
