/*
 * Gives ZelLastFmReply reply texts built in memory and checks the status, image address, release
 * date and track count it takes from them, without any network. A reply is filled by setContent()
 * first and asked afterwards, and each row uses a new object. Good replies come from the helpers
 * below; HostileXml pads them with attributes to see which are refused, and how fast. The release
 * date's text format is also tested by itself through the static parseReleaseDate().
 */
#include "hostilexml.h"
#include "logcapture.h"
#include "zellastfmreply.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QtTest>

namespace {

// A good reply whose album sits inside `levels` nested elements.
QByteArray nestedReply(int levels)
{
    // With levels 2 the elements are lfm, a, a and album, four deep; with 0 the album stands
    // directly in the root.
    return "<lfm status=\"ok\">" + QByteArray("<a>").repeated(levels) + "<album/>"
        + QByteArray("</a>").repeated(levels) + "</lfm>";
}

// An album.getinfo reply as the service gives it, a dozen tracks long.
QByteArray albumInfoReply()
{
    // The leading blanks in the release date are part of the format and must be coped with by the
    // date parser.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<lfm status=\"ok\">\n<album>\n"
                     "  <name>Believe</name>\n  <artist>Cher</artist>\n"
                     "  <mbid>63b3a8ca-26f2-4e2b-b867-647a6ec2bebd</mbid>\n"
                     "  <url>https://www.last.fm/music/Cher/Believe</url>\n"
                     "  <releasedate>    06 April 1999, 00:00</releasedate>\n";
    // Six images with one and the same address, the last with an empty size, so the address
    // expected from this reply does not depend on which of them is picked.
    for (const char *size : { "small", "medium", "large", "extralarge", "mega", "" })
        xml += QByteArray("  <image size=\"") + size + "\">https://lastfm.freetls.fastly.net/i/u/300x300/"
            + "3b54885952161aaea4ce2965b2db1638.png</image>\n";
    xml += "  <listeners>406628</listeners>\n  <playcount>2830535</playcount>\n  <tracks>\n";
    // Each track holds an artist with a name and address of its own, so elements of the same names
    // occur at several depths.
    for (int rank = 1; rank <= 12; ++rank)
        xml += "    <track rank=\"" + QByteArray::number(rank) + "\"><name>Track " + QByteArray::number(rank)
            + "</name><url>https://www.last.fm/music/Cher/_/Track</url><duration>239</duration>"
              "<streamable fulltrack=\"0\">0</streamable><artist><name>Cher</name>"
              "<mbid>bfcc6d75-a6a5-4bc6-8282-47aec8531818</mbid><url>https://www.last.fm/music/Cher</url>"
              "</artist></track>\n";
    // The link in the summary is inside CDATA and therefore plain text; it adds no element and no
    // attribute to what the parser counts.
    xml += "  </tracks>\n  <tags><tag><name>pop</name><url>https://www.last.fm/tag/pop</url></tag></tags>\n"
           "  <wiki><published>27 Jul 2008, 15:55</published><summary><![CDATA[Believe is the "
           "twenty-third studio album <a href=\"https://www.last.fm/music/Cher/Believe\">Read more</a>]]>"
           "</summary></wiki>\n</album></lfm>\n";
    return xml;
}

// Builds one image element per text, an empty text giving an element without content. All have the
// same size attribute, so only order and text can decide which is taken. The texts are not escaped
// and must hold no markup characters.
QByteArray images(const QStringList &texts)
{
    QByteArray xml;
    for (const QString &text : texts)
        xml += "<image size=\"x\">" + text.toUtf8() + "</image>";
    return xml;
}

} // namespace

// The class has no fields, so its slots share nothing and can be run singly or in any order.
class TestZelLastFmReply : public QObject
{
    Q_OBJECT

private slots:
    // Three outcomes are told apart: the attribute as written, an empty string where the lfm
    // element lacks it, and "none" where there is no such element or the text was not read at all.
    void status_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << QByteArray("<lfm status=\"ok\"/>") << "ok" << true;
        // The case does not matter for isOk(), but status() must hand back the capitals unchanged.
        QTest::newRow("capitals") << QByteArray("<lfm status=\"OK\"/>") << "OK" << true;
        // The value is not trimmed: the blank is kept in the status and makes the reply not ok.
        QTest::newRow("trailing space") << QByteArray("<lfm status=\"ok \"/>") << "ok " << false;
        QTest::newRow("failed") << QByteArray("<lfm status=\"failed\"><error code=\"6\"/></lfm>") << "failed"
                                << false;
        QTest::newRow("no attribute") << QByteArray("<lfm/>") << "" << false;
        QTest::newRow("no lfm element") << QByteArray("<other status=\"ok\"/>") << "none" << false;
        QTest::newRow("not XML") << QByteArray("<lfm status=\"ok\"") << "none" << false;
        // Parsing such a body takes time that grows with the square of the
        // depth; it is refused before it is built.
        QTest::newRow("nested thousands deep") << nestedReply(5000) << "none" << false;
        // The other side of the depth limit: lfm, 40 nested elements and the album make 42 levels,
        // which must still be read.
        QTest::newRow("nested a few levels") << nestedReply(40) << "ok" << true;
        // Read without name-space processing, as always: the prefix is part
        // of the root's name, so the reply has no "lfm" element; the limits
        // count every level behind it.
        QTest::newRow("undeclared prefix, shallow")
            << QByteArray("<x:lfm status=\"ok\"><album/></x:lfm>") << "none" << false;
        // The status is "none" with or without a depth check, so for this row it is the time
        // measured in status() that counts.
        QTest::newRow("undeclared prefix, then 100 000 deep") << QByteArray("<x:lfm status=\"ok\">"
            + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</x:lfm>")
                                                              << "none" << false;
        QTest::newRow("a reply of the service's own form") << QByteArray(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"ok\">\n<album>"
            "<name>Believe</name><artist>Cher</artist><image size=\"small\">http://img/s.png"
            "</image><tracks><track rank=\"1\"><name>Believe</name><artist><name>Cher</name>"
            "</artist></track></tracks><wiki><summary><![CDATA[A <b>big</b> album]]>"
            "</summary></wiki></album></lfm>") << "ok" << true;
        // Attributes on one start tag: refused before Qt's parser compares
        // them, 200 000 of them at the size limit too.
        QTest::newRow("the real shape: an album's information") << albumInfoReply() << "ok" << true;
        // The attributes go on the album's start tag of an otherwise good reply, so a "none" can
        // only be due to their number.
        for (const HostileXml::Case &row : HostileXml::attributeCases())
            QTest::newRow(row.name) << HostileXml::withAttributes(albumInfoReply(), "album", row.count)
                                    << (row.read ? "ok" : "none") << row.read;
        const QByteArray full
            = HostileXml::filledWithAttributes(albumInfoReply(), "album", ZelLastFmReply::maxBodyBytes);
        // Makes sure the body is exactly as long as allowed; were it longer, the refusal could be
        // for its size and say nothing about the attributes.
        QCOMPARE(full.size(), ZelLastFmReply::maxBodyBytes);
        QTest::newRow("attributes up to the size limit") << full << "none" << false;
    }

    void status()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, status);
        QFETCH(bool, ok);
        ZelLastFmReply reply;
        QElapsedTimer clock;
        clock.start();
        // The result of setContent() is not checked, since many rows are meant to be refused;
        // status() and isOk() must give sound answers after a refusal too.
        reply.setContent(body);
        // A ceiling only: a refused body is refused within its first levels,
        // or in one pass over its text.
        QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reply.status(), status);
        QCOMPARE(reply.isOk(), ok);
    }

    void imageUrl_data()
    {
        const QString address = QStringLiteral("http://img.example/covers/0123456789.png");
        // Pins the length of the sample address, so that an edit of the text which changes it is
        // noticed here.
        QCOMPARE(address.size(), 40);
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url");
        // The empty images before and after must not displace the address.
        QTest::newRow("last long address")
            << "<lfm status=\"ok\"><album>" + images({ "", address, "" }) + "</album></lfm>" << address;
        // A short text is still taken when no image offers a longer one, even with empty ones
        // after it.
        QTest::newRow("only short texts")
            << "<lfm status=\"ok\"><album>" + images({ "abc", "", "" }) + "</album></lfm>"
            << "abc";
        QTest::newRow("only empty texts")
            << "<lfm status=\"ok\"><album>" + images({ "", "" }) + "</album></lfm>"
            << "";
        // The second album's address is one character longer, so neither length nor position in
        // the whole document may win over the first album.
        QTest::newRow("first album only")
            << "<lfm status=\"ok\"><results><album>" + images({ "http://a.example/first" })
                + "</album><album>" + images({ "http://a.example/second" }) + "</album></results></lfm>"
            << "http://a.example/first";
        // Without an album the artist's images are used.
        QTest::newRow("artist without album")
            << "<lfm status=\"ok\"><artist>" + images({ "http://a.example/artist" }) + "</artist></lfm>"
            << "http://a.example/artist";
        QTest::newRow("no image") << QByteArray("<lfm status=\"ok\"><album><name>x</name></album></lfm>")
                                  << "";
        // An image directly under the root belongs to neither album nor artist and is passed over.
        QTest::newRow("nothing taken")
            << QByteArray("<lfm status=\"ok\">") + images({ "http://a.example/x" }) + "</lfm>"
            << "";
    }

    void imageUrl()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        ZelLastFmReply reply;
        // Every row is well-formed, so reading succeeds even where no address is found; a missing
        // image is an empty string, not a failure.
        QVERIFY(reply.setContent(body));
        QCOMPARE(reply.imageUrl(), url);
    }

    // The rows expect the text to be split at commas, with empty parts dropped and exactly two
    // parts left. One or three parts give an invalid date without a message; two parts that cannot
    // be read as a date are logged.
    void parseReleaseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("logged");
        QTest::newRow("day, month, year and time")
            << "    05 March 2004, 00:00" << QDate(2004, 3, 5) << false;
        QTest::newRow("no comma") << "05 March 2004" << QDate() << false;
        QTest::newRow("two commas") << "05 March 2004, 00:00, x" << QDate() << false;
        // Four commas' worth of pieces shrink to two, "05 March 2004" and " 00:00", so the date is
        // read.
        QTest::newRow("empty parts dropped") << ",05 March 2004,, 00:00" << QDate(2004, 3, 5) << false;
        QTest::newRow("unreadable") << "March the fifth, 00:00" << QDate() << true;
    }

    void parseReleaseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(bool, logged);
        LogCapture log;
        // Month names are English whatever the program's locale, which stays
        // as it was.
        const QLocale before = QLocale();
        // German calls the month "März", so a parser that used the default locale would fail on
        // "March".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime parsed = ZelLastFmReply::parseReleaseDate(text);
        // The parser must not get its English month names by changing the default locale, which
        // the whole program shares.
        QCOMPARE(QLocale().language(), QLocale::German);
        // Put back before the date is compared, as a failing QCOMPARE leaves the function at once
        // and later rows would then run in German.
        QLocale::setDefault(before);
        QCOMPARE(parsed.date(), date);
        QCOMPARE(log.anyContains(QStringLiteral("Failure convert string date (%1) to QDateTime").arg(text)),
            logged);
    }

    void releaseDateAndTrackCount()
    {
        QByteArray body
            = "<lfm status=\"ok\"><album><releasedate>    05 March 2004, 00:00</releasedate><tracks>";
        // All twelve carry rank 1, so a count taken from the ranks would come out wrong.
        for (int i = 0; i < 12; ++i)
            body += "<track rank=\"1\"><name>t</name></track>";
        body += "</tracks></album><other><track/><track/></other></lfm>";
        ZelLastFmReply reply;
        QVERIFY(reply.setContent(body));
        QVERIFY(reply.hasReleaseDate());
        QCOMPARE(reply.releaseDate().date(), QDate(2004, 3, 5));
        // 12 in the album and 2 outside it: track elements are counted in the whole document.
        QCOMPARE(reply.trackCount(), 14);

        ZelLastFmReply empty;
        // A release date element holding only a blank counts as no date at all.
        QVERIFY(empty.setContent("<lfm status=\"ok\"><album><releasedate> </releasedate></album></lfm>"));
        QVERIFY(!empty.hasReleaseDate());
        QVERIFY(!empty.releaseDate().isValid());
        QCOMPARE(empty.trackCount(), 0);
        // countTracks() reports whether any track was found, so it is false for a count of 0.
        QVERIFY(!empty.countTracks());

        // The service's own reply, with as many attributes on its album as
        // a reply may carry, is read as any other.
        ZelLastFmReply real;
        QVERIFY(real.setContent(HostileXml::withAttributes(albumInfoReply(), "album", 40)));
        QCOMPARE(real.releaseDate().date(), QDate(1999, 4, 6));
        // Only the track elements count, not the tracks element around them.
        QCOMPARE(real.trackCount(), 12);
        QCOMPARE(real.imageUrl(),
            QStringLiteral(
                "https://lastfm.freetls.fastly.net/i/u/300x300/3b54885952161aaea4ce2965b2db1638.png"));
    }
};

QTEST_GUILESS_MAIN(TestZelLastFmReply)
#include "tst_zellastfmreply.moc"
