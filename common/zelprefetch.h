#ifndef ZELPREFETCH_H
#define ZELPREFETCH_H

// Asks for the memory at the address ahead of its use. A walk over records
// scattered across the heap (a large category tree's nodes and entries)
// otherwise waits for each in turn; asked for a few steps ahead, they arrive
// in time. ForWrite when the walk will change the memory (a count).
enum class ZelPrefetch {
    ForRead,
    ForWrite,
};

inline void zelPrefetch(const void *address, ZelPrefetch use = ZelPrefetch::ForRead)
{
#if defined(__GNUC__)
    if (use == ZelPrefetch::ForWrite)
        __builtin_prefetch(address, 1);
    else
        __builtin_prefetch(address, 0);
#else
    (void)address;
    (void)use;
#endif
}

#endif // ZELPREFETCH_H
