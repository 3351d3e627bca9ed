#ifndef ZELMAILMESSAGE_H
#define ZELMAILMESSAGE_H

#include <QString>
#include <QStringList>

// One mail for ZelSendMail: the subject, the body lines and the files to
// attach (full paths).
struct ZelMailMessage
{
    QString subject;
    QStringList text;
    QStringList attachments;
};

#endif // ZELMAILMESSAGE_H
