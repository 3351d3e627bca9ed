#ifndef ZELSECRETBOX_H
#define ZELSECRETBOX_H

#include <QString>

// Seals short secrets (the passwords of network shares) with a key of this
// installation, so that the database file alone, copied into a backup or a
// problem report, gives none of them away.
//
// The key is 32 random bytes in the file "secret.key" of the store folder,
// created with mode 0600 by the first seal (never by an open). A sealed value is the text "$zelbox1$"
// followed by the base64 of the nonce and the libsodium secret box. Values
// without that marker were written in clear by older versions and are read as
// they are. Nothing of a secret or of the key is ever logged.
class ZelSecretBox
{
public:
    static const QString KEY_FILE_NAME;
    static const QString MARKER;

    // The key file of the current store folder (appStoreDir()); empty, and
    // no key to be had, while no store folder is set.
    static QString keyFilePath();

    // Seals clearText into sealed. An empty text stays empty. Answers false,
    // leaving sealed empty, when the key cannot be read or made; the caller
    // must then store nothing rather than the clear text.
    static bool seal(const QString &clearText, QString &sealed);

    // Opens a stored value into clearText. An unmarked value comes back
    // unchanged. Answers false, leaving clearText empty, when a sealed value
    // cannot be opened (no key, another installation's key, damaged text);
    // the caller then keeps the stored text, never an empty password.
    static bool open(const QString &stored, QString &clearText);

    static bool isSealed(const QString &stored);

    // Forgets the keys read so far, so that the next call reads the file again.
    static void forgetKeys();
};

#endif // ZELSECRETBOX_H
