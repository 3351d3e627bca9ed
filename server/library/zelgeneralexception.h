#ifndef ZELGENERALEXCEPTION_H
#define ZELGENERALEXCEPTION_H

#include <exception>

// Failures raised inside a task's handler and caught by that handler (network
// share browsing). The class alone tells the failure; none carries data.
class ZelGeneralException : public std::exception
{
public:
    const char *what() const noexcept override { return "ZelGeneralException"; }
};

#endif // ZELGENERALEXCEPTION_H
