#ifndef ZELRADIOINFO_H
#define ZELRADIOINFO_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// What a radio station's stream announces about itself.
class ZelRadioInfo
{
public:
    qint64 idRadio = -1;
    QString MediaFormat;
    qint32 SampleRate = 0;
    qint32 Channels = 0;
    double Bitrate = 0.0;
    QString Name;
    QString Description;
    QString Genre;
    QString Server;
    QString Url;
};

// Stream form: the ten fields in declaration order.
QDataStream &operator<<(QDataStream &stream, const ZelRadioInfo &info);
QDataStream &operator>>(QDataStream &stream, ZelRadioInfo &info);
QDataStream &operator<<(QDataStream &stream, const QList<ZelRadioInfo> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelRadioInfo> &list);

Q_DECLARE_METATYPE(ZelRadioInfo)

#endif // ZELRADIOINFO_H
