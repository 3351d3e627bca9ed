#ifndef LOGGER_H
#define LOGGER_H

#include <QRecursiveMutex>
#include <QString>
#include <QtGlobal>

enum MessageType {
    mtNone = 0,
    mtMessage = 1,
    mtWarning = 2,
    mtError = 3,
    mtDebug = 4,
};

// Process-wide diagnostics: one line per message, appended to the program's
// log file. The file stays open between lines and every line is written
// unbuffered, so it is in the file once the call returns; the file rotates
// by the size written and is opened again after a rotation or when it was
// deleted or renamed under the logger. Message and debug lines can be
// switched off; warnings and errors are always written.
class Logger
{
public:
    static constexpr qint64 MAX_LOG_SIZE = 10485760;
    static constexpr int MAX_LOG_PARTS = 3;

    static void setFileName(const QString &fileName);
    static QString fileName();
    // The file name as bytes for code that may neither lock nor allocate (a
    // crash handler): always a whole, terminated name, kept current by
    // setFileName().
    static const char *nativeFileName();
    static void setEnabled(bool enabled);
    static bool isEnabled();

    static bool message(const QString &text);
    static bool debug(const QString &text);
    static bool warning(const QString &text);
    static bool error(const QString &text);
    static bool message(const char *file, const char *function, unsigned int line, const QString &text);
    static bool debug(const char *file, const char *function, unsigned int line, const QString &text);

    static void console(const QString &text, MessageType type);
    static int currentThreadNumber();
    // Moves a log file above MAX_LOG_SIZE to its first part ("name1.log"),
    // keeping MAX_LOG_PARTS - 1 older parts.
    static void rotateLogFile(const QString &path);
    // The same bound for a file that another process writes, appending (a
    // program's output): the parts are copied and the file is emptied in
    // place. True when it was rotated.
    static bool rotateAppendedFile(const QString &path);
    // The name of that part of a log file: "backend.log", 1 gives
    // "backend1.log".
    static QString logPartName(const QString &path, int part);

    // The line as written to the file (withThread) or to the console.
    static QString prepareString(const QString &text, MessageType type, bool withThread);
    static QString levelTag(MessageType type);

private:
    static bool write(const QString &text, MessageType type);
    static QRecursiveMutex &mutex();
};

// Routes Qt's own messages into the log with the prefix "[Qt] ". Install it
// with installLoggerMessageHandler(); the previous handler is returned so the
// program can put it back when it shuts down.
void ZelLoggerMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
QtMessageHandler installLoggerMessageHandler();

// Appends a hexadecimal dump of the bytes to the file: two lower-case digits
// per byte (a leading space below 0x10) and a blank, then optionally a line break.
bool saveDataToFile(const QString &path, const char *data, qint64 length, bool lineBreak);

#endif // LOGGER_H
