/*
 * Turns the number carried by an ECSmtp into an English sentence. The object holds the number
 * alone; the sentence is looked up when errorText is called, in one table shared by all objects
 * and never changed after it is built. Zero and numbers without a row are handled outside the
 * table, so a caller gets a defined result for whatever number it constructed the object with.
 */
#include "ecsmtp.h"

#include <QHash>

// Neither branch depends on earlier calls, so asking twice gives the same text, and the number
// itself stays available through errorNumber.
QString ECSmtp::errorText() const
{
    // Built on the first call and kept until the program ends; the language guarantees one
    // initialisation even when threads call at once. The numbers are keys, not positions, so gaps
    // such as 109 and 403 are harmless and rows may stand in any order. Rows 300 to 309 each name
    // a command the server answered with an error; 413 does the same for STARTTLS.
    static const QHash<int, QString> texts = {
        { 100, QStringLiteral("Unable to initialise winsock2") },
        { 101, QStringLiteral("Wrong version of the winsock2") },
        { 102, QStringLiteral("Function send() failed") },
        { 103, QStringLiteral("Function recv() failed") },
        { 104, QStringLiteral("Function connect failed") },
        { 105, QStringLiteral("Unable to determine remote server") },
        { 106, QStringLiteral("Invalid winsock2 socket") },
        { 107, QStringLiteral("Function hostname() failed") },
        { 108, QStringLiteral("Function ioctlsocket() failed") },
        { 110, QStringLiteral("Improper IPv4 address") },
        { 200, QStringLiteral("Undefined message header") },
        { 201, QStringLiteral("Undefined mail sender") },
        { 202, QStringLiteral("Undefined message subject") },
        { 203, QStringLiteral("Undefined at least one reciepent") },
        { 204, QStringLiteral("Undefined user login") },
        { 205, QStringLiteral("Undefined user password") },
        { 206, QStringLiteral("Invalid user login or password") },
        { 207, QStringLiteral("Server returned a bad digest MD5 response") },
        { 208, QStringLiteral("Unable to determine server name for digest MD5 response") },
        { 209, QStringLiteral("Undefined recipent mail") },
        { 300, QStringLiteral("Server returned error after sending MAIL FROM") },
        { 301, QStringLiteral("Server returned error after sending EHLO") },
        { 302, QStringLiteral("Server returned error after sending AUTH PLAIN") },
        { 303, QStringLiteral("Server returned error after sending AUTH LOGIN") },
        { 304, QStringLiteral("Server returned error after sending AUTH CRAM-MD5") },
        { 305, QStringLiteral("Server returned error after sending AUTH DIGEST-MD5") },
        { 306, QStringLiteral("Server returned error after sending MD5 DIGEST") },
        { 307, QStringLiteral("Server returned error after sending DATA") },
        { 308, QStringLiteral("Server returned error after sending QUIT") },
        { 309, QStringLiteral("Server returned error after sending RCPT TO") },
        { 310, QStringLiteral("Error in message body") },
        { 400, QStringLiteral("Server has closed the connection") },
        { 401, QStringLiteral("Server is not ready") },
        { 402, QStringLiteral("Server not responding") },
        { 404, QStringLiteral("File not exist") },
        { 405, QStringLiteral("Message is too big") },
        { 406, QStringLiteral("Bad login or password") },
        { 407, QStringLiteral("Undefined xyz SMTP response") },
        { 408, QStringLiteral("Lack of memory") },
        { 409, QStringLiteral("time() error") },
        { 410, QStringLiteral("RecvBuf is empty") },
        { 411, QStringLiteral("SendBuf is empty") },
        { 412, QStringLiteral("Specified line number is out of message size") },
        { 413, QStringLiteral("Server returned error after sending STARTTLS") },
        { 414, QStringLiteral("SSL problem") },
        { 415, QStringLiteral("Failed to send data block") },
        { 416, QStringLiteral("The STARTTLS command is not supported by the server") },
        { 417, QStringLiteral("AUTH LOGIN is not supported by the server") },
    };
    // Zero has no row, so without this test it would come out as the fallback text instead of an
    // empty string.
    if (m_error == 0)
        return QString();
    // The lookup adds nothing to the table when the number is missing: 404 gives "File not exist",
    // 403 gives the fallback.
    return texts.value(m_error, QStringLiteral("Undefined error id"));
}
