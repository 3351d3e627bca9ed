#ifndef ZELDIDL_H
#define ZELDIDL_H

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringView>

// The DIDL-Lite document around written objects, and the rules objects are
// written by.
class ZelDidl
{
public:
    // The DIDL-Lite opening with its default, dc, upnp and dlna namespaces.
    static QByteArray header();
    static QByteArray footer();

    // Text for XML content or an attribute: the five special characters
    // escaped, characters XML 1.0 cannot carry dropped, UTF-8.
    static QByteArray escape(const QString &text);
    // The same appended to out, without a copy of the text in between.
    static void appendEscaped(QByteArray &out, QStringView text);
    // The same for text that is UTF-8 already: what escaping the decoded
    // text would give, without a round trip through UTF-16 for a document
    // of megabytes.
    static void appendEscapedUtf8(QByteArray &out, QByteArrayView utf8);
    // H:MM:SS.mmm with unpadded hours; negative durations count as 0.
    static QString formatDuration(qint64 milliseconds);
    static QByteArray formatDurationLatin1(qint64 milliseconds);

    // The names a Browse or Search filter allows.
    class Filter
    {
    public:
        explicit Filter(const QString &filter);
        bool allows(const QString &property) const;
        // A res element is written when "res" or any of its attributes is named.
        bool allowsResource() const;

    private:
        bool m_all = false;
        QSet<QString> m_names;
    };
};

#endif // ZELDIDL_H
