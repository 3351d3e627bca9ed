#ifndef ZELAUTHEXCEPTION_H
#define ZELAUTHEXCEPTION_H

#include "zelgeneralexception.h"

// A network share refused the login.
class ZelAuthException : public ZelGeneralException
{
public:
    const char *what() const noexcept override { return "ZelAuthException"; }
};

#endif // ZELAUTHEXCEPTION_H
