// Preloaded (LD_PRELOAD) into third-party network programs that tests run
// inside the private, loopback-only network namespace. Libraries such as
// libupnp skip every interface flagged as loopback and then find none; this
// clears IFF_LOOPBACK for "lo" in what SIOCGIFFLAGS and getifaddrs() report,
// so they use it like any multicast-capable interface. Load it nowhere else.

#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>

namespace {
bool isLoopbackName(const char *name)
{
    return name && std::strcmp(name, "lo") == 0;
}
} // namespace

extern "C" {

int ioctl(int fd, unsigned long request, ...) __THROW
{
    using Real = int (*)(int, unsigned long, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    const int result = real(fd, request, argument);
    if (result == 0 && request == SIOCGIFFLAGS && argument) {
        auto *interface = static_cast<struct ifreq *>(argument);
        if (isLoopbackName(interface->ifr_name))
            interface->ifr_flags &= ~IFF_LOOPBACK;
    }
    return result;
}

int getifaddrs(struct ifaddrs **list) __THROW
{
    using Real = int (*)(struct ifaddrs **);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getifaddrs"));
    const int result = real(list);
    if (result == 0 && list)
        for (struct ifaddrs *entry = *list; entry; entry = entry->ifa_next)
            if (isLoopbackName(entry->ifa_name))
                entry->ifa_flags &= ~IFF_LOOPBACK;
    return result;
}
}
