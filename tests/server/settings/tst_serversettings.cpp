#include "logger.h"
#include "serversettings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestServerSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static QSettings store() { return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")); }

    static void clearStore()
    {
        QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
        settings.clear();
        settings.sync();
    }

    // Writes the INI file as another program (or an older version) left it.
    static void writeRawStore(const QByteArray &ini)
    {
        const QString path = QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).fileName();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ini);
    }

private slots:
    void init()
    {
        clearStore();
        Logger::setEnabled(true);
    }

    void storeIsTheNativeOne()
    {
        ServerSettings::setName(QStringLiteral("Den"));
        QCOMPARE(store().value("Server/Name").toString(), QStringLiteral("Den"));
        QVERIFY2(store().fileName().endsWith(QLatin1String("DrovanAudio/Corvane.conf")), qPrintable(store().fileName()));
    }

    void emptyStoreDefaults()
    {
        QCOMPARE(ServerSettings::port(), quint16(56565));
        QCOMPARE(ServerSettings::name(), QStringLiteral("Corvane"));
        QCOMPARE(ServerSettings::transcoding(), false);
        QCOMPARE(ServerSettings::showServersDebugLogs(), true);
        QCOMPARE(ServerSettings::autoDownloadCovers(), true);
        QCOMPARE(ServerSettings::embedTags(), true);
        QCOMPARE(ServerSettings::toggleGapless(), 1u);
        QCOMPARE(ServerSettings::makeAlbumArtistSameArtist(), false);
        QCOMPARE(ServerSettings::defaultSorting(), QStringLiteral("Classic"));

        const ServerSettings::CategoryList expected = {
            {"artist", true},     {"artist_album", true}, {"genre", true},       {"album", true},
            {"folder", true},     {"all_tracks", true},   {"radio", true},       {"composer", false},
            {"conductor", false}, {"grouping", false},    {"instrument", false}, {"orchestra", false},
            {"playlist", true},   {"playingquery", true},
        };
        QCOMPARE(ServerSettings::serverCategories(), expected);
        // Reading never writes the defaults into the store.
        QVERIFY(store().allKeys().isEmpty());
    }

    void portRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("lowest allowed") << "1024" << 1024;
        QTest::newRow("highest") << "65535" << 65535;
        QTest::newRow("ordinary") << "8080" << 8080;
        QTest::newRow("privileged") << "80" << 56565;
        QTest::newRow("just below") << "1023" << 56565;
        QTest::newRow("too large") << "70000" << 56565;
        QTest::newRow("empty") << "" << 56565;
        QTest::newRow("not a number") << "abc" << 56565;
        QTest::newRow("negative") << "-1" << 56565;
    }

    void portRead()
    {
        QFETCH(QString, stored);
        QFETCH(int, port);
        // The frontend's settings task stores the port as sent.
        ServerSettings::setValue(QStringLiteral("Port"), stored);
        QCOMPARE(int(ServerSettings::port()), port);
    }

    void portWrite_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ordinary") << 8080 << "8080";
        QTest::newRow("just above 1024") << 1025 << "1025";
        QTest::newRow("1024") << 1024 << "56565";
        QTest::newRow("privileged") << 80 << "56565";
        QTest::newRow("zero") << 0 << "56565";
        QTest::newRow("65534") << 65534 << "65534";
        QTest::newRow("65535") << 65535 << "56565";
    }

    void portWrite()
    {
        QFETCH(int, port);
        QFETCH(QString, stored);
        ServerSettings::setPort(quint16(port));
        QCOMPARE(store().value("Server/Port").toString(), stored);
        QCOMPARE(ServerSettings::port(), quint16(stored.toUShort()));
    }

    // What comes back from the INI file is text; each getter turns it into
    // its own type.
    void textValuesFromTheStore_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<bool>("embedTags");
        QTest::addColumn<uint>("gapless");
        QTest::addColumn<bool>("sameArtist");
        QTest::newRow("booleans as words") << QByteArray("[Server]\nTranscoding=true\nEmbedTags=false\n"
                                                         "ToggleGapless=true\nMakeAlbumArtistSameArtis=true\n")
                                           << true << false << 1u << true;
        QTest::newRow("numbers") << QByteArray("[Server]\nTranscoding=1\nEmbedTags=0\nToggleGapless=2\n"
                                               "MakeAlbumArtistSameArtis=false\n")
                                 << true << false << 2u << false;
        QTest::newRow("gapless off") << QByteArray("[Server]\nToggleGapless=false\n") << false << true << 0u << false;
    }

    void textValuesFromTheStore()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, transcoding);
        QFETCH(bool, embedTags);
        QFETCH(uint, gapless);
        QFETCH(bool, sameArtist);
        writeRawStore(ini);
        QCOMPARE(ServerSettings::transcoding(), transcoding);
        QCOMPARE(ServerSettings::embedTags(), embedTags);
        QCOMPARE(ServerSettings::toggleGapless(), gapless);
        QCOMPARE(ServerSettings::makeAlbumArtistSameArtist(), sameArtist);
    }

    void typedRoundTrips()
    {
        ServerSettings::setTranscoding(true);
        ServerSettings::setAutoDownloadCovers(false);
        ServerSettings::setEmbedTags(false);
        ServerSettings::setToggleGapless(0);
        ServerSettings::setMakeAlbumArtistSameArtist(true);
        ServerSettings::setDefaultSorting(QStringLiteral("Modern"));
        ServerSettings::setName(QStringLiteral("Kitchen"));
        QCOMPARE(ServerSettings::transcoding(), true);
        QCOMPARE(ServerSettings::autoDownloadCovers(), false);
        QCOMPARE(ServerSettings::embedTags(), false);
        QCOMPARE(ServerSettings::toggleGapless(), 0u);
        QCOMPARE(ServerSettings::makeAlbumArtistSameArtist(), true);
        QCOMPARE(ServerSettings::defaultSorting(), QStringLiteral("Modern"));
        QCOMPARE(ServerSettings::name(), QStringLiteral("Kitchen"));
        // The key keeps its historical spelling.
        QVERIFY(store().contains("Server/MakeAlbumArtistSameArtis"));
    }

    void genericPairUsesTheGroup()
    {
        QVERIFY(!ServerSettings::value(QStringLiteral("ChangeDefCatsFormat1"), QVariant(), "SmallUpdates").isValid());
        ServerSettings::setValue(QStringLiteral("ChangeDefCatsFormat1"), QStringLiteral("done"), "SmallUpdates");
        QCOMPARE(store().value("SmallUpdates/ChangeDefCatsFormat1").toString(), QStringLiteral("done"));
        QCOMPARE(ServerSettings::value(QStringLiteral("Missing"), 7).toInt(), 7);
    }

    void debugLogSwitchTakesEffectAtOnce()
    {
        const QString log = m_dir.filePath("switch.log");
        Logger::setFileName(log);
        Logger::message(QStringLiteral("before"));
        // As the frontend's settings task writes it: the text it was sent.
        ServerSettings::setValue(QStringLiteral("ShowServersDebugLogs"), QStringLiteral("false"));
        QVERIFY(!Logger::isEnabled());
        QCOMPARE(ServerSettings::showServersDebugLogs(), false);
        Logger::message(QStringLiteral("hidden message"));
        Logger::debug(QStringLiteral("hidden debug"));
        Logger::warning(QStringLiteral("still a warning"));
        ServerSettings::setShowServersDebugLogs(true);
        QVERIFY(Logger::isEnabled());
        Logger::message(QStringLiteral("after"));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains("before"));
        QVERIFY(!text.contains("hidden"));
        QVERIFY(text.contains("still a warning"));
        QVERIFY(text.contains("after"));
    }

    void categoryBlob()
    {
        const ServerSettings::CategoryList one = {{QStringLiteral("album"), false}};
        const QByteArray bytes = ServerSettings::categoriesToVariant(one).toByteArray();
        // quint32 count, quint32 byte length, UTF-16BE "album", one flag byte.
        QCOMPARE(bytes, QByteArray::fromHex("00000001"
                                            "0000000a"
                                            "0061006c00620075006d"
                                            "00"));
        QCOMPARE(ServerSettings::categoriesFromVariant(bytes), one);
    }

    void categoryBlobDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pairs");
        const QByteArray two = ServerSettings::categoriesToVariant({{"artist", true}, {"genre", false}}).toByteArray();
        QTest::newRow("whole") << two << 2;
        QTest::newRow("second flag missing") << two.left(two.size() - 1) << 1;
        QTest::newRow("count only") << two.left(4) << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QByteArray boasting = two;
        boasting[3] = char(0x7f); // claims 127 pairs, holds two
        QTest::newRow("count too large") << boasting << 2;
    }

    void categoryBlobDamaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pairs);
        QCOMPARE(ServerSettings::categoriesFromVariant(bytes).size(), pairs);
    }

    void categoriesThroughTheStore()
    {
        ServerSettings::CategoryList list = ServerSettings::serverCategories();
        list.append({QStringLiteral("playingquery"), true});
        ServerSettings::setServerCategories(list);
        QCOMPARE(ServerSettings::serverCategories(), list);

        // A stored empty list stays empty: it is not replaced by the defaults.
        ServerSettings::setServerCategories({});
        QVERIFY(store().contains("Server/ServerCategories"));
        QVERIFY(ServerSettings::serverCategories().isEmpty());
    }

    void storeFileOverride()
    {
        const QString path = m_dir.filePath("other.ini");
        ServerSettings::setStoreFile(path);
        ServerSettings::setName(QStringLiteral("Elsewhere"));
        QCOMPARE(ServerSettings::name(), QStringLiteral("Elsewhere"));
        ServerSettings::setStoreFile(QString());
        QCOMPARE(ServerSettings::name(), QStringLiteral("Corvane"));
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("Server/Name").toString(), QStringLiteral("Elsewhere"));
    }
};

QTEST_GUILESS_MAIN(TestServerSettings)
#include "tst_serversettings.moc"
