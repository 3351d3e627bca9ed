// Times every reader of XML from outside on a start tag with as many
// attributes as its size limit holds (100 000 in a mebibyte, 200 000 in the
// album information's two): each must refuse it within 100 ms. Qt's parser
// compares each attribute of a tag with every earlier one, so before the
// shared reader counted them it took 24 s for 100 000 and minutes for more.
// - the floor: Qt's parser reading a plain document of the same size (one
//   element after another, nothing refused);
// - each reader's refusal, and for comparison its reading of a real
//   document of its kind.
// Medians over the runs, also as ratios to the floor: the machines are noisy.
//
// Usage: bench_xmlreaders [runs, default 5]

#include "benchreport.h"
#include "hostilexml.h"
#include "zeldevicedata.h"
#include "zeldidlreader.h"
#include "zelgaplessxmlparser.h"
#include "zelitunesxmlparser.h"
#include "zellastfmreply.h"
#include "zelmediaobject.h"
#include "zelmusicbrainzclient.h"
#include "zelpropertyset.h"
#include "zelsafexmlreader.h"
#include "zelsoap.h"
#include "zelupdater.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDomDocument>
#include <QXmlStreamReader>

#include <functional>

namespace {

// One row of the table that main walks through: a small real document, the place in it to inflate,
// and the call that reads it.
struct Reader
{
    QString name;
    // The size in bytes up to which the hostile document is filled, taken from the reader's own
    // constant where the row names one.
    qsizetype limit;
    // The first start tag of this name gets the attributes.
    QByteArray document;
    // The full name as written in the document, prefix included, such as "e:property".
    QByteArray tag;
    // Reads the document as the program does; false when it was refused.
    std::function<bool(const QByteArray &)> read;
};

// Runs only the shared reader's check and builds no result, for the look-up row, which has no
// parser call of its own here.
bool readWithin(const QByteArray &document, const ZelSafeXmlReader::Limits &limits)
{
    return ZelSafeXmlReader::check(document, limits);
}

// Builds the table. Each sample must be one its reader accepts, since main stops at the first that
// is refused. The lambdas capture nothing, and the rows hold their own documents, so nothing
// refers to this function's locals after it returns.
QList<Reader> readers()
{
    const QByteArray description
        = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1"
          "</major><minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:"
          "MediaRenderer:1</deviceType><friendlyName>Room</friendlyName><UDN>uuid:1</UDN><serviceList>"
          "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType><serviceId>"
          "urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/t.xml</SCPDURL><controlURL>/t</controlURL>"
          "<eventSubURL>/e</eventSubURL></service></serviceList></device></root>";
    const QByteArray didl = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item id=\"1\" parentID=\"0\" "
                            "restricted=\"1\"><dc:title>Song</dc:title><res protocolInfo=\"http-get:*:audio/"
                            "flac:*\" size=\"1\">http://h/1.flac</res></item></DIDL-Lite>";
    const QByteArray propertySet = "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property>"
                                   "<SystemUpdateID>7</SystemUpdateID></e:property></e:propertyset>";
    // The prefix u is declared on the very tag that gets the attributes, so that declaration has
    // to stay in place when the tag is filled.
    const QByteArray soap = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                            "<u:GetPositionInfoResponse xmlns:u=\"urn:x\"><RelTime>0:00:05</RelTime>"
                            "</u:GetPositionInfoResponse></s:Body></s:Envelope>";
    // The one track is needed: this row's reader counts as having read the document only when the
    // track list is not empty.
    const QByteArray gapless = "<?xml version=\"1.0\"?><!DOCTYPE DrovanAudioGaplessAlbumInfo>"
                               "<DrovanAudioGaplessAlbumInfo version=\"1.0\"><TrackList><track><title>One"
                               "</title><duration>200</duration><position>0</position></track></TrackList>"
                               "</DrovanAudioGaplessAlbumInfo>";
    const QByteArray albumInfo = "<?xml version=\"1.0\"?><lfm status=\"ok\"><album><name>Believe</name>"
                                 "<image size=\"large\">http://img/l.png</image><tracks><track rank=\"1\">"
                                 "<name>Believe</name></track></tracks></album></lfm>";
    // The tag "recording" means the whole name, as "recording-list" comes before it in the
    // document. Two rows share this sample, the search and the look-up.
    const QByteArray search = "<metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\" "
                              "xmlns:ns2=\"http://musicbrainz.org/ns/ext#-2.0\"><recording-list><recording "
                              "id=\"r1\" ns2:score=\"100\"><title>Yesterday</title></recording>"
                              "</recording-list></metadata>";
    const QByteArray update = "<?xml version=\"1.0\"?><vesquor><system name=\"Linux\"><version>0.32.10"
                              "</version><download url=\"http://h/c.deb\"/><description>x</description>"
                              "</system></vesquor>";
    // Three dict elements are nested here. The first start tag is the outermost one, so the
    // attributes land there and not on a track's entry.
    const QByteArray library = "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD "
                               "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist "
                               "version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key><dict><key>Name"
                               "</key><string>Song</string></dict></dict></dict></plist>";
    // The first four rows state their limit through this value, while the others take it from a
    // class. If one of those four readers gets another limit, its row has to follow.
    const qsizetype mebibyte = 1024 * 1024;
    // The rows are filled by position, in the order of the fields of Reader: name, limit,
    // document, tag, read. A new field in the middle would shift them.
    return {
        { "device description", mebibyte, description, "device",
            [](const QByteArray &xml) {
                QString error;
                // Only whether a description came out matters, so the result is reduced to a bool
                // and the error text is dropped.
                return bool(ZelDeviceData::fromDescription(
                    xml, QUrl("http://127.0.0.1:1/d.xml"), QHostAddress::LocalHost, &error));
            } },
        { "DIDL", mebibyte, didl, "res",
            [](const QByteArray &xml) {
                QList<ZelMediaObject> objects;
                return ZelDidlReader::parse(xml, &objects);
            } },
        { "property set", mebibyte, propertySet, "e:property",
            [](const QByteArray &xml) {
                ZelEventVariableList variables;
                return ZelPropertySet::parse(xml, &variables, nullptr);
            } },
        { "SOAP answer", mebibyte, soap, "u:GetPositionInfoResponse",
            [](const QByteArray &xml) {
                QList<QPair<QByteArray, QString>> outputs;
                int fault = 0;
                // The action is named without "Response", although the element in the sample
                // carries it.
                return ZelSoap::parseResponse(xml, "GetPositionInfo", &outputs, &fault, nullptr);
            } },
        { "gapless list", ZelGaplessXmlParser::MaxDocumentSize, gapless, "track",
            [](const QByteArray &xml) {
                ZelGaplessXmlParser parser;
                parser.initFromXml(QString::fromUtf8(xml));
                // The outcome is read from the track list, not from initFromXml: no tracks means
                // refused.
                return !parser.tracks().isEmpty();
            } },
        { "album information", ZelLastFmReply::maxBodyBytes, albumInfo, "album",
            [](const QByteArray &xml) { return ZelLastFmReply().setContent(xml); } },
        { "recording search", ZelMusicBrainzClient::maxReplyBytes, search, "recording",
            [](const QByteArray &xml) {
                QList<ZelMusicBrainzClient::Recording> results;
                return ZelMusicBrainzClient::parseSearchReply(xml, results);
            } },
        { "recording look-up", ZelMusicBrainzClient::maxReplyBytes, search, "recording",
            [](const QByteArray &xml) {
                // Uses the limits for unprocessed namespaces and stops at the check, so this row
                // times the scan alone and not the making of a recording list.
                return readWithin(
                    xml, ZelMusicBrainzClient::replyLimits(ZelSafeXmlReader::Namespaces::Unprocessed));
            } },
        { "update answer", ZelUpdater::MAX_ANSWER_SIZE, update, "system",
            [](const QByteArray &xml) {
                QDomDocument tree;
                // The same size constant stands in the row's limit, so the hostile document is
                // filled up to the size that this call allows.
                return ZelSafeXmlReader::readTree(xml,
                    { ZelUpdater::MAX_ANSWER_SIZE, ZelUpdater::MAX_ANSWER_DEPTH,
                        ZelUpdater::MAX_ANSWER_ELEMENTS, ZelSafeXmlReader::Namespaces::Processed,
                        ZelSafeXmlReader::Doctype::BareAccepted },
                    &tree);
            } },
        // Read in blocks; its limit is far above what a start tag may take,
        // so the 8 MiB of the largest reply stand for it.
        { "iTunes library (in blocks)", ZelMusicBrainzClient::maxReplyBytes, library, "dict",
            [](const QByteArray &xml) {
                QBuffer buffer;
                buffer.setData(xml);
                buffer.open(QIODevice::ReadOnly);
                // Reads from a device instead of a byte array, so the data arrives in pieces. The
                // loop ends at the document's end or at an error, and hasError() tells which.
                ZelSafeXmlReader reader(&buffer, ZelITunesXMLParser::limits());
                while (!reader.atEnd())
                    reader.readNext();
                return !reader.hasError();
            } },
    };
}

// Qt's parser through a plain document of that size: one pass, nothing
// compared.
double floorMs(int runs, qsizetype size)
{
    // The outer tags take 7 bytes and each empty element 4. For 1048576 bytes that gives 262142
    // elements and 1048575 bytes in all, and never more than 3 bytes too few.
    const QByteArray plain = "<r>" + QByteArray("<e/>").repeated((size - 7) / 4) + "</r>";
    // The document is built once, outside the timed part, and there is nothing to prepare between
    // runs, hence the empty first function.
    return BenchReport::medianMs(
        runs, [] {},
        [&plain] {
            return BenchReport::timedMs([&plain] {
                // Created inside the timed part because a stream reader is used up by one pass.
                QXmlStreamReader reader(plain);
                while (!reader.atEnd())
                    reader.readNext();
            });
        });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = BenchReport::runCount(argc, argv);
    // One limit for all rows, whatever their size: a reader with a larger document gets no extra
    // time.
    constexpr double limitMs = 100;
    BenchReport::out() << "XML readers, a start tag filling each size limit with attributes, " << runs
                       << " runs" << Qt::endl;
    for (const Reader &reader : readers()) {
        // Made from the same sample that the reader accepts, so the added attributes are the only
        // difference between the two documents.
        const QByteArray hostile
            = HostileXml::filledWithAttributes(reader.document, reader.tag, reader.limit);
        // Both halves are needed before timing. A reader that refused its real document as well
        // would give a quick refusal that says nothing about the attributes, and one that read the
        // hostile document would have no refusal to time.
        if (!reader.read(reader.document) || reader.read(hostile)) {
            BenchReport::out() << reader.name << ": the real document was refused or the hostile one read"
                               << Qt::endl;
            return 1;
        }
        // Measured anew for each reader, because the size limits differ and the ratio only makes
        // sense between documents of equal size.
        const double floor = floorMs(runs, hostile.size());
        // The result of the read is ignored here, as the check above has already shown that this
        // document is refused.
        const double refused = BenchReport::medianMs(
            runs, [] {}, [&] { return BenchReport::timedMs([&] { reader.read(hostile); }); });
        BenchReport::report(
            QStringLiteral("%1, %2 KiB of attributes refused").arg(reader.name).arg(hostile.size() / 1024),
            refused, floor, limitMs);
    }
    return 0;
}
