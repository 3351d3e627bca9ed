#ifndef ZELPROTOCOLINFO_H
#define ZELPROTOCOLINFO_H

#include <QList>
#include <QString>

class ZelHttpRequestContext;

// A resource's protocol information, "protocol:network:contentFormat:
// additionalInfo" ("http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;..."), and the
// object class that goes with a file type.
class ZelProtocolInfo
{
public:
    ZelProtocolInfo() = default;
    ZelProtocolInfo(const QString &protocol, const QString &network, const QString &contentFormat,
        const QString &additionalInfo);

    QString protocol() const { return m_protocol; }
    QString network() const { return m_network; }
    QString contentFormat() const { return m_contentFormat; }
    QString additionalInfo() const { return m_additionalInfo; }

    // All four fields present and none holding a ":" or ",".
    bool isValid() const;
    // The four fields joined with ":" (":::" when all are empty).
    QString toString() const;
    // The four fields of a protocol-info text; an invalid value for
    // anything that does not have exactly four.
    static ZelProtocolInfo fromString(const QString &text);

    // The protocol information of a file of a type the server hands out,
    // by its extension (letter case ignored), with DLNA additions; an
    // invalid value for any other type. The context is the requesting
    // client's.
    static ZelProtocolInfo fromFileName(
        const QString &fileName, const ZelHttpRequestContext *context = nullptr);
    // The protocol information of a file served with the content type
    // ("audio/ogg", "application/octet-stream"), with the DLNA additions of
    // its kind: those of pictures for an "image/" type, else those of audio.
    static ZelProtocolInfo forContentType(
        const QString &contentType, const ZelHttpRequestContext *context = nullptr);
    // Every protocol information of the table, in table order, for the
    // ConnectionManager's source list.
    static QList<ZelProtocolInfo> sourceProtocolInfos();
    // "object.item.audioItem.musicTrack" for audio files,
    // "object.item.imageItem.photo" for pictures, "object.item.videoItem"
    // for video and "object.item" for anything else.
    static QString objectClassOf(const QString &fileName);

private:
    QString m_protocol;
    QString m_network;
    QString m_contentFormat;
    QString m_additionalInfo;
};

#endif // ZELPROTOCOLINFO_H
