#ifndef ZELSCANCANCELLER_H
#define ZELSCANCANCELLER_H

#include <functional>
#include <utility>

// The cancel check handed to a folder walk. The scan worker builds it from
// its own cancel flag (read under the worker's mutex); a default-made one
// never cancels.
class ZelScanCanceller
{
public:
    using Check = std::function<bool()>;

    ZelScanCanceller() = default;
    explicit ZelScanCanceller(Check check)
        : m_check(std::move(check))
    { }

    bool isCancelled() const { return m_check && m_check(); }

private:
    Check m_check;
};

#endif // ZELSCANCANCELLER_H
