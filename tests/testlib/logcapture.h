#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include "logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// Everything the logger's current file holds; empty when there is no file.
inline QString loggedText()
{
    QFile file(Logger::fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Points the logger at a scratch file for the life of the object and reads
// back what was logged: whole lines, or only their texts (after the level tag).
class LogCapture
{
public:
    LogCapture()
        : m_path(m_dir.filePath(QStringLiteral("capture.log")))
    {
        m_previous = Logger::fileName();
        Logger::setFileName(m_path);
        Logger::setEnabled(true);
    }

    ~LogCapture() { Logger::setFileName(m_previous); }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    void clear() { QFile::remove(m_path); }

    QStringList lines() const
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The text of each line, without time, thread and level.
    QStringList texts() const
    {
        static const QRegularExpression head(QStringLiteral("^.*? \\[\\d+:\\d+\\] \\[[ A-Z?]+\\] "));
        QStringList result;
        for (QString line : lines())
            result.append(line.remove(head));
        return result;
    }

    // Texts of the error lines only.
    QStringList errors() const { return textsTagged(QStringLiteral(" ERROR ")); }
    // Texts of the warning lines only.
    QStringList warnings() const { return textsTagged(QStringLiteral("WARNING")); }

    bool contains(const QString &text) const { return texts().contains(text); }
    int count(const QString &text) const { return int(texts().count(text)); }
    bool anyContains(const QString &part) const
    {
        for (const QString &line : lines()) {
            if (line.contains(part))
                return true;
        }
        return false;
    }

private:
    QStringList textsTagged(const QString &tag) const
    {
        const QRegularExpression head(QStringLiteral("^.*? \\[\\d+:\\d+\\] \\[")
            + QRegularExpression::escape(tag) + QStringLiteral("\\] "));
        QStringList result;
        for (QString line : lines()) {
            if (head.match(line).hasMatch())
                result.append(line.remove(head));
        }
        return result;
    }

    QTemporaryDir m_dir;
    QString m_path;
    QString m_previous;
};

#endif // LOGCAPTURE_H
