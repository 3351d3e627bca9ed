#ifndef ZELLASTFMREPLY_H
#define ZELLASTFMREPLY_H

#include <QDateTime>
#include <QDomDocument>
#include <QString>

// One reply of the album-information queries of the cover-art download, in
// the Last.fm XML form (root "lfm" with a "status" attribute): whether it is
// good, which image to fetch, the album's release date and its track count.
class ZelLastFmReply
{
public:
    // The largest reply body read; a real reply is a few kilobytes, a
    // handful of levels deep, with some hundred elements.
    static constexpr qsizetype maxBodyBytes = 2 * 1024 * 1024;
    static constexpr int maxNesting = 64;
    static constexpr int maxElements = 65536;

    // Parses the reply body (no name-space processing). False, with the
    // reason in error, when it is not XML or larger, deeper or wider than
    // the limits above; the reader then answers as for an empty reply.
    bool setContent(const QByteArray &body, QString *error = nullptr);
    const QDomDocument &document() const { return m_document; }

    // The "status" of the first "lfm" element, "" without the attribute,
    // "none" without the element.
    QString status() const;
    // The status is "ok" in any letter case.
    bool isOk() const;

    // The last image of the first album (else of the first artist) whose
    // address is longer than 4 characters; else the first image's text; ""
    // without images.
    QString imageUrl() const;

    bool hasReleaseDate();
    QDateTime releaseDate();
    // "05 March 2004, 00:00" gives 5 March 2004; a text without exactly two
    // non-empty parts around "," gives an invalid date. English month names
    // whatever the program's locale.
    static QDateTime parseReleaseDate(const QString &text);

    // The number of "track" elements anywhere in the reply.
    int trackCount();
    bool countTracks();

private:
    QDomDocument m_document;
    int m_trackCount = 0;
    QDateTime m_releaseDate;
};

#endif // ZELLASTFMREPLY_H
