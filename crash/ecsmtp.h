#ifndef ECSMTP_H
#define ECSMTP_H

#include <QString>

// A failure of the SMTP client: one error number with a fixed text.
class ECSmtp
{
public:
    explicit ECSmtp(int error)
        : m_error(error)
    { }

    int errorNumber() const { return m_error; }
    // Empty for 0; "Undefined error id" for a number without a text.
    QString errorText() const;

private:
    int m_error;
};

#endif // ECSMTP_H
