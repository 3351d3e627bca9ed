#ifndef ZIPENTRIES_H
#define ZIPENTRIES_H

// Reading a zip back, for tests of what a report or archive holds (linking
// PkgConfig::LIBZIP).

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

#include <zip.h>

// Every entry of the zip by name, read whole (the CRC is checked on the last read).
inline QMap<QString, QByteArray> zipEntries(const QString &path)
{
    QMap<QString, QByteArray> entries;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
        QByteArray data(qint64(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        char more = 0;
        if (file && zip_fread(file, data.data(), stat.size) == zip_int64_t(stat.size)
            && zip_fread(file, &more, 1) == 0)
            entries.insert(QString::fromUtf8(stat.name), data);
        if (file)
            zip_fclose(file);
    }
    zip_discard(zip);
    return entries;
}

#endif // ZIPENTRIES_H
