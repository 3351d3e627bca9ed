/*
 * Seals strings with ZelSecretBox, opens them again, and checks the result, the key file on disk
 * and the log. The store folder, the in-memory key and the log file are process-wide state, so
 * init() points them at new places before each test and each data row. The tests then seal first,
 * alter the sealed text, the key file or the store folder, and open last. A failed call must
 * return false and also empty its output string.
 */
#include "appstoredir.h"
#include "logger.h"
#include "zelsecretbox.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestZelSecretBox : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_store;
    QString m_log;

    // A log that cannot be opened, for instance because nothing was written yet, reads as empty
    // text.
    QString logText() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void init()
    {
        // A fresh store folder per test, so every test starts without a key.
        static int round = 0;
        // The folder is only named here, not created. The first round gives "store1/" and, further
        // down, "log1.log". The closing slash matters because refusedValues() appends a subfolder
        // name directly.
        m_store = m_dir.filePath(QStringLiteral("store%1/").arg(++round));
        setAppStoreDir(m_store);
        ZelSecretBox::forgetKeys();
        m_log = m_dir.filePath(QStringLiteral("log%1.log").arg(round));
        Logger::setFileName(m_log);
        Logger::setEnabled(true);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::newRow("plain") << QStringLiteral("hunter2-Password");
        QTest::newRow("accents and symbols") << QStringLiteral("Sigur Rós ✓ ключ €");
        // Clear text that begins like a sealed value must still be sealed, not passed through as
        // if already done.
        QTest::newRow("looks like the marker") << QStringLiteral("$zelbox1$abc");
        QTest::newRow("long") << QString(500, QLatin1Char('x'));
    }

    void roundTrip()
    {
        QFETCH(QString, secret);
        QString sealed;
        QVERIFY(ZelSecretBox::seal(secret, sealed));
        QVERIFY(ZelSecretBox::isSealed(sealed));
        QVERIFY(!sealed.contains(secret));
        QString opened;
        QVERIFY(ZelSecretBox::open(sealed, opened));
        QCOMPARE(opened, secret);

        // Every seal takes a fresh nonce: equal passwords do not give equal texts.
        QString again;
        QVERIFY(ZelSecretBox::seal(secret, again));
        QVERIFY(again != sealed);
        QVERIFY(!logText().contains(secret));
    }

    void emptyStaysEmpty()
    {
        QString sealed = QStringLiteral("old");
        QVERIFY(ZelSecretBox::seal(QString(), sealed));
        QVERIFY(sealed.isEmpty());
        QString opened = QStringLiteral("old");
        QVERIFY(ZelSecretBox::open(QString(), opened));
        QVERIFY(opened.isEmpty());
        QVERIFY2(!QFile::exists(ZelSecretBox::keyFilePath()), "no key is needed for an empty value");
    }

    void clearTextOfOlderFilesIsRead()
    {
        QString opened;
        QVERIFY(ZelSecretBox::open(QStringLiteral("written in clear"), opened));
        QCOMPARE(opened, QStringLiteral("written in clear"));
    }

    void keyFileIsPrivateAndKept()
    {
        QString sealed;
        QVERIFY(ZelSecretBox::seal(QStringLiteral("s3cret"), sealed));
        QFile key(ZelSecretBox::keyFilePath());
        QVERIFY(key.exists());
        QCOMPARE(key.size(), qint64(32));
        // Masks out the owner bits, so mode 0600 leaves the empty set while 0640 would leave
        // ReadGroup and fail.
        QCOMPARE(key.permissions()
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                    | QFileDevice::WriteOther),
            QFileDevice::Permissions());
        QVERIFY(key.permissions() & QFileDevice::ReadOwner);

        // A later run reads the same key from the file.
        ZelSecretBox::forgetKeys();
        QString opened;
        QVERIFY(ZelSecretBox::open(sealed, opened));
        QCOMPARE(opened, QStringLiteral("s3cret"));
    }

    void widenedKeyFileIsNarrowed()
    {
        QString sealed;
        QVERIFY(ZelSecretBox::seal(QStringLiteral("x"), sealed));
        QFile key(ZelSecretBox::keyFilePath());
        // Mode 0600 becomes 0644 here. forgetKeys() then makes open() go back to the file, which
        // is when the mode has to be narrowed.
        QVERIFY(key.setPermissions(key.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        ZelSecretBox::forgetKeys();
        QString opened;
        QVERIFY(ZelSecretBox::open(sealed, opened));
        QCOMPARE(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }

    void refusedValues_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another installation's key") << QStringLiteral("other key");
        QTest::newRow("flipped byte") << QStringLiteral("flipped");
        QTest::newRow("truncated") << QStringLiteral("truncated");
    }

    void refusedValues()
    {
        QFETCH(QString, kind);
        const QString secret = QStringLiteral("do-not-leak");
        QString sealed;
        QVERIFY(ZelSecretBox::seal(secret, sealed));
        if (kind == QLatin1String("other key")) {
            // The new folder holds no key. forgetKeys() is deliberately not called, so a key still
            // in memory must not be used for another store folder.
            setAppStoreDir(m_store + QStringLiteral("elsewhere/"));
        } else if (kind == QLatin1String("flipped")) {
            // The flip is made on the decoded bytes, so the text stays valid base64 of the same
            // length and only the content check can refuse it.
            QByteArray box = QByteArray::fromBase64(sealed.mid(ZelSecretBox::MARKER.size()).toLatin1());
            box[box.size() - 1] = char(box.at(box.size() - 1) ^ 0x01);
            sealed = ZelSecretBox::MARKER + QString::fromLatin1(box.toBase64());
        } else {
            // Leaves the marker and 8 base64 characters, which decode to 6 bytes, fewer than the
            // 11 of the secret itself.
            sealed.chop(sealed.size() - ZelSecretBox::MARKER.size() - 8);
        }
        QString opened = QStringLiteral("stale");
        QVERIFY(!ZelSecretBox::open(sealed, opened));
        QVERIFY(opened.isEmpty());
        QVERIFY(logText().contains(QStringLiteral("ZelSecretBox")));
        QVERIFY(!logText().contains(secret));
    }

    void noStoreFolderNoKey()
    {
        setAppStoreDir(QString());
        QString sealed = QStringLiteral("old");
        QVERIFY(!ZelSecretBox::seal(QStringLiteral("p"), sealed));
        QVERIFY(sealed.isEmpty());
        // The bare name resolves against the working directory, where a key would land if an empty
        // folder were simply prefixed.
        QVERIFY(!QFile::exists(ZelSecretBox::KEY_FILE_NAME));
    }

    void damagedKeyFileIsNeitherUsedNorReplaced()
    {
        // init() leaves the folder uncreated, and opening a file for writing does not create its
        // parents.
        QVERIFY(QDir().mkpath(m_store));
        QFile key(ZelSecretBox::keyFilePath());
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("short");
        key.close();

        QString sealed = QStringLiteral("old");
        QVERIFY(!ZelSecretBox::seal(QStringLiteral("p"), sealed));
        QVERIFY(sealed.isEmpty());
        // The file must still hold its 5 bytes: a new key written over it would make everything
        // sealed under the old one unreadable.
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll(), QByteArray("short"));
        QVERIFY(logText().contains(QStringLiteral("damaged")));
    }
};

QTEST_GUILESS_MAIN(TestZelSecretBox)
#include "tst_zelsecretbox.moc"
