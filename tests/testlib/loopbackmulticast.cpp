// A preload library for third-party UPnP programs run inside the private
// network namespace, whose only interface is "lo". Programs built on libupnp
// skip every interface flagged as loopback and so find none there; this
// library clears IFF_LOOPBACK for "lo" wherever a program reads interface
// flags (ioctl SIOCGIFFLAGS and getifaddrs), so they take it as a multicast
// interface like any other. Load it only into such programs, with
// LD_PRELOAD, and only inside the namespace.

#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/ioctl.h>

#include <cstdarg>
#include <cstring>

namespace {
bool isLoopbackName(const char *name)
{
    return name && std::strcmp(name, "lo") == 0;
}

template <typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {

// glibc declares the request as unsigned long; the third argument of the
// requests met here is always a pointer.
int ioctl(int fd, unsigned long request, ...)
{
    using Ioctl = int (*)(int, unsigned long, void *);
    static const Ioctl real = next<Ioctl>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    const int result = real(fd, request, argument);
    if (result == 0 && request == SIOCGIFFLAGS && argument) {
        auto *interfaceRequest = static_cast<struct ifreq *>(argument);
        if (isLoopbackName(interfaceRequest->ifr_name))
            interfaceRequest->ifr_flags &= ~IFF_LOOPBACK;
    }
    return result;
}

int getifaddrs(struct ifaddrs **list)
{
    using GetIfAddrs = int (*)(struct ifaddrs **);
    static const GetIfAddrs real = next<GetIfAddrs>("getifaddrs");
    const int result = real(list);
    if (result == 0 && list) {
        for (struct ifaddrs *entry = *list; entry; entry = entry->ifa_next)
            if (isLoopbackName(entry->ifa_name))
                entry->ifa_flags &= ~unsigned(IFF_LOOPBACK);
    }
    return result;
}

} // extern "C"
