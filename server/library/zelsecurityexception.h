#ifndef ZELSECURITYEXCEPTION_H
#define ZELSECURITYEXCEPTION_H

#include "zelgeneralexception.h"

// A network-share path tried to leave its share (a ".." or "/" segment).
class ZelSecurityException : public ZelGeneralException
{
public:
    const char *what() const noexcept override { return "ZelSecurityException"; }
};

#endif // ZELSECURITYEXCEPTION_H
