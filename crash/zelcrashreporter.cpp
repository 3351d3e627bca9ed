/*
 * Writes a crash dump from inside a fatal signal handler, and on a worker thread turns files and a
 * description into a packed, split and mailed problem report. The first living reporter installs
 * the handlers; a crash then runs through exceptionFilter to writeMinidump, using texts that
 * refreshHandlerTexts prepared beforehand, as nothing may be allocated at that point. On the
 * reporting side setReport must come before start, which queues what was set as a pass; run takes
 * the passes one by one through formReport, packReport and sendWaitingReports. The send folder
 * carries state between passes: a folder holding desc.txt is a whole report still to be packed,
 * and a ".zip.partNNN" file is a piece still to be mailed. Process-wide state is guarded by
 * crashReporterMutex, the report and its queue by m_reportMutex.
 */
#include "zelcrashreporter.h"

#include "appstoredir.h"
#include "appversion.h"
#include "archiverbinding.h"
#include "crashglobals.h"
#include "filestatus.h"
#include "fileutils.h"
#include "formatutils.h"
#include "logger.h"
#include "reportfiles.h"
#include "zelmailmessage.h"
#include "zelsecretbox.h"
#include "zelsendmail.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringConverter>
#include <QTextStream>

#include <cerrno>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

// The number of living reporters, changed under the reporter mutex. Signal handlers belong to the
// whole process, so the step from 0 to 1 installs them and the step from 1 to 0 puts the old ones
// back.
int &reporterCount()
{
    static int count = 0;
    return count;
}

// The position in this list is also the index into ReplacedHandlers::actions, so installing and
// restoring must walk it in the same order.
constexpr int handledSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int handledSignalCount = int(sizeof handledSignals / sizeof handledSignals[0]);

// Room for the handler when the crash was a stack overflow. It belongs to
// the thread that installed the handlers; other threads crash on their own
// stacks.
constexpr size_t alternateStackSize = 256 * 1024;
// Static, so it exists before a crash and needs no allocation, and its address can be compared
// later to see whether the stack in use is this one.
alignas(16) char alternateStack[alternateStackSize];

// What the first reporter replaced, put back by the last one (under the
// reporter mutex).
struct ReplacedHandlers
{
    // actions[i] is what was in force for handledSignals[i].
    struct sigaction actions[handledSignalCount];
    // True when installHandlers set the alternate stack itself. One that was there before belongs
    // to somebody else and is left alone on restoring.
    bool ownStack = false;
};

ReplacedHandlers &replacedHandlers()
{
    static ReplacedHandlers replaced;
    return replaced;
}

// ---- Async-signal-safe helpers: no allocation, no lock, no stdio. ----

long kernelThreadId()
{
    // These are the ids that /proc/self/task lists, so the "thread:" line of a dump can be found
    // again in its "threads:" section.
    return long(::syscall(SYS_gettid));
}

// Digits of a number into out (at least minDigits, zero-padded); the length.
int formatUnsigned(char *out, unsigned long long value, unsigned base, int minDigits)
{
    // 32 places hold any 64-bit value in the bases used here: 20 digits in decimal, 16 in
    // hexadecimal. The output gets no terminating null, and the caller provides the room.
    char reversed[32];
    int count = 0;
    // The remainders come lowest digit first, hence the reversal at the end: 4053 in base 16 gives
    // 5, d, f and comes out as "fd5", or "0fd5" with minDigits 4. The test stands at the end of
    // the loop so that 0 still yields one digit.
    do {
        const unsigned digit = unsigned(value % base);
        reversed[count++] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && count < int(sizeof reversed));
    while (count < minDigits && count < int(sizeof reversed))
        reversed[count++] = '0';
    for (int i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

// A text of bounded size built on the stack; what does not fit is cut off.
class FixedText
{
public:
    // Terminates the empty text without clearing the whole array.
    FixedText() { m_data[0] = '\0'; }

    // The other ways of adding text end here, so this is where the bound is kept. One byte is held
    // back for the null, which keeps data() a valid C string even when the text was cut.
    FixedText &append(const char *text, size_t length)
    {
        const size_t room = sizeof m_data - 1 - m_size;
        if (length > room)
            length = room;
        std::memcpy(m_data + m_size, text, length);
        m_size += length;
        m_data[m_size] = '\0';
        return *this;
    }
    FixedText &append(const char *text) { return append(text, std::strlen(text)); }
    FixedText &number(unsigned long long value, int minDigits = 1)
    {
        char digits[32];
        return append(digits, size_t(formatUnsigned(digits, value, 10, minDigits)));
    }
    FixedText &signedNumber(long long value)
    {
        if (value < 0) {
            append("-", 1);
            // Negating in unsigned arithmetic also works for the smallest long long, whose
            // positive form does not fit the signed type. For -5 the cast gives 2^64 - 5, and 0
            // minus that is 5.
            return number(0ULL - static_cast<unsigned long long>(value));
        }
        return number(static_cast<unsigned long long>(value));
    }

    const char *data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    // These objects live on the alternate stack during a crash. The name and path in
    // exceptionFilter and the line in logLine exist together, about 24 KB of its 256 KB, so a
    // larger size here has to be weighed against that one.
    char m_data[8192];
    size_t m_size = 0;
};

// A single write may take fewer bytes than asked, so the rest is offered again until nothing is
// left; a write interrupted by a signal is repeated. On false, part of the data may already be in
// the file. *error is set on failure alone.
bool writeAll(int fd, const char *data, size_t length, int *error)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        data += written;
        length -= size_t(written);
    }
    return true;
}

// Bytes to a file through a fixed buffer; the first failed write is kept and
// everything after it dropped.
class SafeWriter
{
public:
    explicit SafeWriter(int fd)
        : m_fd(fd)
    { }

    // The buffer is written out when it is full and more bytes come, so the tail stays in memory
    // until flush is called. With an empty buffer, 5000 bytes lead to one write of 4096 and leave
    // 904 waiting.
    void bytes(const char *data, size_t length)
    {
        while (length > 0 && !m_failed) {
            if (m_used == sizeof m_buffer)
                flush();
            size_t chunk = sizeof m_buffer - m_used;
            if (chunk > length)
                chunk = length;
            std::memcpy(m_buffer + m_used, data, chunk);
            m_used += chunk;
            data += chunk;
            length -= chunk;
        }
    }
    void text(const char *value) { bytes(value, std::strlen(value)); }
    void decimal(long long value)
    {
        FixedText digits;
        digits.signedNumber(value);
        bytes(digits.data(), digits.size());
    }
    // Two places for "0x" and 32 for the digits. The default width of 16 keeps addresses aligned:
    // 0x7f becomes 0x000000000000007f.
    void hex(unsigned long long value, int minDigits = 16)
    {
        char digits[34] = { '0', 'x' };
        bytes(digits, size_t(2 + formatUnsigned(digits + 2, value, 16, minDigits)));
    }
    // A byte is at most ff, so two digits fill the array exactly; it has no null and is passed on
    // with its length.
    void byteHex(unsigned char value)
    {
        char digits[2];
        formatUnsigned(digits, value, 16, 2);
        bytes(digits, 2);
    }
    // The buffer is emptied even after a failure, so that bytes finds room again, while m_failed
    // prevents further writes and thereby keeps the first error number.
    void flush()
    {
        if (!m_failed && m_used > 0 && !writeAll(m_fd, m_buffer, m_used, &m_error))
            m_failed = true;
        m_used = 0;
    }
    bool failed() const { return m_failed; }
    int error() const { return m_error; }

private:
    int m_fd;
    char m_buffer[4096];
    size_t m_used = 0;
    bool m_failed = false;
    int m_error = 0;
};

// Month and day count from 1, and the values are UTC.
struct CivilTime
{
    long long year;
    unsigned month, day, hour, minute, second, millisecond;
};

// The UTC calendar time from the clock, by hand (gmtime is not safe in a
// signal handler); days to date after H. Hinnant's civil_from_days.
CivilTime utcNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long seconds = now.tv_sec;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division in C++ rounds toward zero, so a clock before 1970 leaves a negative rest. One
    // second before the epoch gives days 0 and rest -1, corrected to day -1 and 86399 seconds,
    // which is 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Moves day 0 from 1 January 1970 to 1 March of year 0; with years starting in March the leap
    // day falls at the end. Traced for 1 January 1970: days 719468, era 4, dayOfEra 135080,
    // yearOfEra 369, dayOfYear 306, shiftedMonth 10.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March and month 11 is February. In the trace above shiftedMonth 10 turns into
    // month 1 and day 1.
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    CivilTime time {};
    time.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    time.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February still belong to the March-based year before, so they add one: 369 + 4 *
    // 400 + 1 is 1970.
    time.year = (long long)yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
    time.hour = unsigned(rest / 3600);
    time.minute = unsigned(rest / 60 % 60);
    time.second = unsigned(rest % 60);
    time.millisecond = unsigned(now.tv_nsec / 1000000);
    return time;
}

// "yyyy<d>MM<d>dd hh<t>mm<t>ss"
void appendTime(FixedText &text, const CivilTime &time, const char *dateSeparator, const char *timeSeparator)
{
    // Fixed widths make texts of this form sort by time. The log passes "." and ":", while a
    // dump's file name uses "-" for both separators, as in "2024-03-05 07-09-02".
    text.number((unsigned long long)time.year, 4).append(dateSeparator).number(time.month, 2);
    text.append(dateSeparator).number(time.day, 2).append(" ");
    text.number(time.hour, 2).append(timeSeparator).number(time.minute, 2);
    text.append(timeSeparator).number(time.second, 2);
}

// One line in the logger's form, appended to the log file with plain
// writes: the logger itself locks and allocates, and the crash may have
// happened inside it. The thread is named by its kernel id, since the
// logger's own thread numbers are behind its lock.
void logLine(MessageType type, const char *text, const char *detail = nullptr)
{
    // Errors and warnings are written even when logging is switched off; other lines need it
    // switched on.
    if (type != mtError && type != mtWarning && !Logger::isEnabled())
        return;
    FixedText line;
    const CivilTime now = utcNow();
    appendTime(line, now, ".", ":");
    line.append(".").number(now.millisecond, 3);
    line.append(" [").number((unsigned long long)::getpid()).append(":");
    line.number((unsigned long long)kernelThreadId(), 3).append("]");
    line.append(type == mtError ? " [ ERROR ] " : " [MESSAGE] ");
    line.append(text);
    if (detail)
        line.append(detail);
    line.append("\n");
    // O_APPEND puts the write at the current end of the file, so it does not overwrite what the
    // logger wrote through its own descriptor. The file is opened for this one line and closed
    // again; a failure is passed over, since there is no other place to report it.
    const int fd = ::open(Logger::nativeFileName(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    int error = 0;
    writeAll(fd, line.data(), line.size(), &error);
    ::close(fd);
}

// The folder exists afterwards (made one level when missing).
bool makeFolder(const char *path)
{
    // Creating first and examining afterwards leaves no gap in which another process could make
    // the folder between a check and the mkdir. The parent must exist already.
    if (::mkdir(path, 0777) == 0)
        return true;
    struct stat info
    {
    };
    // EEXIST is also what a plain file of that name gives, so the kind is checked. stat follows
    // links, so a link to a folder counts as one.
    return errno == EEXIST && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Calls chunkDone(bytes, length) for every chunk read from the file.
template <typename ChunkDone> void forEachChunk(const char *path, ChunkDone chunkDone)
{
    // A file that cannot be opened gives no calls at all, which the callers see as an empty file.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // The end of the file and a read error both end the loop; the chunks delivered up to then
        // stand.
        if (got <= 0)
            break;
        chunkDone(chunk, size_t(got));
    }
    ::close(fd);
}

// Calls lineDone(line, length) for every line of a text file, in a line
// buffer of fixed size (longer lines are cut).
template <typename LineDone> void forEachLine(const char *path, LineDone lineDone)
{
    // The line and its length live outside the callback because a line can begin in one chunk and
    // end in the next. A line over 1024 bytes keeps its start, where readableEnd finds the fields
    // it reads. lineDone gets no terminating null.
    char line[1024];
    size_t lineLength = 0;
    forEachChunk(path, [&](const char *chunk, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            if (chunk[i] == '\n') {
                lineDone(line, lineLength);
                lineLength = 0;
            } else if (lineLength < sizeof line) {
                line[lineLength++] = chunk[i];
            }
        }
    });
    // A last line without a line end is delivered too.
    if (lineLength > 0)
        lineDone(line, lineLength);
}

// Reads digits from *position on and leaves it at the first character that is no hex digit. For
// "7f00-8000" starting at 0 it returns 0x7f00 with the position at 4, on the '-'. Without any
// digit it returns 0 and the position does not move.
unsigned long long parseHex(const char *text, size_t length, size_t *position)
{
    unsigned long long value = 0;
    while (*position < length) {
        const char c = text[*position];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            break;
        value = value * 16 + digit;
        ++*position;
    }
    return value;
}

// Where the readable memory that holds the address ends, following adjoining
// readable mappings, so copying the stack never faults; the address itself
// when it is not readable.
uintptr_t readableEnd(uintptr_t address)
{
    // Grows from the address to the end of one mapping after another. With readable mappings
    // 1000-2000, 2000-3000 and 4000-5000, address 1500 moves to 2000, then to 3000, and stops
    // there because the next mapping starts beyond it.
    uintptr_t limit = address;
    // The map lists mappings in address order, so one pass follows a chain.
    forEachLine("/proc/self/maps", [&limit](const char *line, size_t length) {
        size_t position = 0;
        const unsigned long long start = parseHex(line, length, &position);
        // A line not of the form "start-end perms" is skipped.
        if (position >= length || line[position] != '-')
            return;
        ++position;
        const unsigned long long end = parseHex(line, length, &position);
        if (position + 1 >= length || line[position] != ' ')
            return;
        // The permissions follow the space, as in "rw-p", with the read flag first.
        const bool readable = line[position + 1] == 'r';
        if (readable && start <= limit && limit < end)
            limit = uintptr_t(end);
    });
    return limit;
}

void writeRegisters(SafeWriter &out, const void *context)
{
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    // names[i] labels gregs[i], so the order has to be that of the C library's register indexes. A
    // name moved or left out would put wrong labels on the values after it.
    static const char *const names[]
        = { "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "rdi", "rsi", "rbp", "rbx", "rdx", "rax",
              "rcx", "rsp", "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2" };
    for (int i = 0; i < int(sizeof names / sizeof names[0]) && i < NGREG; ++i) {
        out.text(names[i]);
        out.text(" ");
        out.hex((unsigned long long)uc->uc_mcontext.gregs[i]);
        out.text("\n");
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        out.text("x");
        out.decimal(i);
        out.text(" ");
        out.hex(uc->uc_mcontext.regs[i]);
        out.text("\n");
    }
    out.text("sp ");
    out.hex(uc->uc_mcontext.sp);
    out.text("\npc ");
    out.hex(uc->uc_mcontext.pc);
    out.text("\npstate ");
    out.hex(uc->uc_mcontext.pstate);
    out.text("\n");
#else
    (void)uc;
    out.text("(not known on this processor)\n");
#endif
}

// The saved register points into the stack of the code that crashed. The handler may be running on
// the alternate stack, so its own position would show the wrong memory.
uintptr_t stackPointer(const void *context)
{
    if (context) {
        const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
        return uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
        return uintptr_t(uc->uc_mcontext.sp);
#endif
    }
    // Reached without a context, or on a processor without a branch above: the address of a local
    // variable then stands for the current stack position. volatile keeps it a real object in
    // memory.
    volatile char here = 0;
    return reinterpret_cast<uintptr_t>(&here);
}

// The stack grows downwards, so the bytes from the stack pointer upwards are the current frame
// followed by those of its callers.
void writeStack(SafeWriter &out, uintptr_t from)
{
    // 64 KB at 32 bytes a line is at most 2048 lines.
    constexpr uintptr_t maxStack = 64 * 1024;
    constexpr uintptr_t bytesPerLine = 32;
    // For a stack pointer that is not in readable memory, as can happen after a stack overflow,
    // this is from itself: the header then says 0 bytes and the loop does not run.
    uintptr_t end = readableEnd(from);
    if (end - from > maxStack)
        end = from + maxStack;
    out.text("stack: ");
    out.decimal((long long)(end - from));
    out.text(" bytes from ");
    out.hex(from);
    out.text("\n");
    for (uintptr_t line = from; line < end; line += bytesPerLine) {
        out.hex(line);
        out.text(":");
        for (uintptr_t at = line; at < line + bytesPerLine && at < end; ++at) {
            out.text(" ");
            out.byteHex(*reinterpret_cast<const unsigned char *>(at));
        }
        out.text("\n");
    }
}

// The record layout that the getdents64 system call fills in, so the order and sizes of the fields
// must stay as they are. name continues past its one declared element up to a null.
struct LinuxDirent64
{
    unsigned long long inode;
    long long offset;
    unsigned short recordLength;
    unsigned char type;
    char name[1];
};

void writeThreadIds(SafeWriter &out)
{
    out.text("threads:\n");
    const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Aligned for the 64-bit fields, since the records are read in place.
    alignas(8) char entries[4096];
    for (;;) {
        // The system call is made directly because opendir allocates memory, which a signal
        // handler must not do. It is repeated until it returns 0, as a process with many threads
        // may need more than one buffer.
        const long got = ::syscall(SYS_getdents64, fd, entries, sizeof entries);
        if (got <= 0)
            break;
        for (long offset = 0; offset < got;) {
            const auto *entry = reinterpret_cast<const LinuxDirent64 *>(entries + offset);
            // Leaves out "." and ".."; the other entries are named by thread id.
            if (entry->name[0] != '.') {
                out.text(entry->name);
                out.text("\n");
            }
            // The records differ in length, so the step comes from the record itself.
            offset += entry->recordLength;
        }
    }
    ::close(fd);
}

void copyFile(SafeWriter &out, const char *path)
{
    forEachChunk(path, [&out](const char *chunk, size_t length) { out.bytes(chunk, length); });
}

void writeDump(SafeWriter &out, const ZelCrashReporter::CrashContext *crash)
{
    // The texts were prepared by refreshHandlerTexts; looking them up through Qt here would
    // allocate.
    const CrashHandlerTexts::Texts &texts = crashHandlerTexts().read();
    out.text("Corvane crash dump, format 1\ncomponent: ");
    out.text(texts.componentName);
    FixedText time;
    const CivilTime now = utcNow();
    appendTime(time, now, "-", ":");
    out.text("\ntime: ");
    out.text(time.data());
    out.text(" UTC\n");
    // Stays null without a crash context. The dump then has no signal lines and no register
    // values, and its stack section starts at the current position.
    const void *context = nullptr;
    if (crash) {
        out.text("signal: ");
        out.decimal(crash->signal);
        out.text("\n");
        if (crash->info) {
            out.text("code: ");
            out.decimal(crash->info->si_code);
            out.text("\nfault address: ");
            out.hex(reinterpret_cast<uintptr_t>(crash->info->si_addr));
            out.text("\n");
        }
        context = crash->context;
    }
    out.text("thread: ");
    out.decimal(kernelThreadId());
    out.text("\nregisters:\n");
    if (context)
        writeRegisters(out, context);
    // Registers and stack come before the backtrace, which has to walk frames that may be damaged.
    // If that walk faults, the kernel ends the process, and what was already written to the file
    // remains.
    writeStack(out, stackPointer(context));
    out.text("backtrace:\n");
    void *frames[64];
    // The frames are raw addresses and begin with the handler's own calls. The "modules:" section
    // below gives the address ranges needed to assign them to libraries.
    const int frameCount = ::backtrace(frames, 64);
    for (int i = 0; i < frameCount; ++i) {
        out.hex(reinterpret_cast<uintptr_t>(frames[i]));
        out.text("\n");
    }
    writeThreadIds(out);
    out.text("modules:\n");
    copyFile(out, "/proc/self/maps");
    // Stands last, so a dump without this line was cut short.
    out.text("end of dump\n");
}

void crashSignalHandler(int signal, siginfo_t *info, void *context)
{
    // Holds pointers into data that is valid only while the handler runs, so it must not be kept.
    // The result of exceptionFilter is ignored, since the process ends by the signal either way.
    ZelCrashReporter::CrashContext crash;
    crash.signal = signal;
    crash.info = info;
    crash.context = context;
    ZelCrashReporter::exceptionFilter(crash);

    // End by the same signal, as without the handler: it is blocked while
    // the handler runs and arrives, with its default action, on return.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

// Allocates, so it is called in normal running only; the handler reads the copy made from it.
QString documentsFolder()
{
    return QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// Copies the text when it fits whole; else leaves the target empty, since a
// cut path would name another folder.
void copyWhole(char *target, size_t size, const QByteArray &text)
{
    // The terminating null needs a place too: a target of 100 bytes takes a text of 99, while one
    // of 100 leaves it empty.
    if (size_t(text.size()) >= size) {
        target[0] = '\0';
        return;
    }
    std::memcpy(target, text.constData(), size_t(text.size()) + 1);
}

} // namespace

// The component name and the packing and mailing switches are shared by the process, so the newest
// reporter's values apply to all of them, and the destructor does not put earlier ones back.
ZelCrashReporter::ZelCrashReporter(const QString &componentName, Abilities abilities)
    : QThread(nullptr)
    , m_abilities(abilities)
{
    QMutexLocker locker(&crashReporterMutex());
    crashReporterComponentName() = componentName;
    archiverBinding().setPackingEnabled(abilities.testFlag(Packing));
    crashReportMailingEnabled().store(abilities.testFlag(Mailing));
    // The variant without a lock is used because crashesToSendDir would take the mutex already
    // held here.
    makeCrashesToSendDir();
    // Comes before the handlers are installed, so that a crash right afterwards finds its folder
    // and component name ready.
    refreshHandlerTexts();
    if (reporterCount()++ == 0) {
        Logger::message(QStringLiteral("setting up SEH exception handler"));
        installHandlers();
    }
}

ZelCrashReporter::~ZelCrashReporter()
{
    // A thread object destroyed while its thread runs ends the process.
    if (isRunning()) {
        requestStop();
        wait();
    }
    // Taken after the wait: the thread itself locks this mutex in crashesToSendDir, so waiting for
    // it with the lock held would block both.
    QMutexLocker locker(&crashReporterMutex());
    if (--reporterCount() == 0) {
        Logger::message(QStringLiteral("unsetting up SEH exception handler"));
        restoreHandlers();
    }
}

QString ZelCrashReporter::componentName()
{
    QMutexLocker locker(&crashReporterMutex());
    return crashReporterComponentName();
}

// Affects later calls of start. Passes already queued hold their own copies of the files and the
// description.
void ZelCrashReporter::setReport(const QStringList &files, const QString &description)
{
    QMutexLocker locker(&m_reportMutex);
    m_files = files;
    m_description = description;
}

void ZelCrashReporter::concealAddresses(const QStringList &addresses)
{
    QMutexLocker locker(&m_reportMutex);
    for (const QString &address : addresses) {
        // An address whose masked form equals the address has nothing to hide and is not kept. The
        // set also drops duplicates, and it grows with each call instead of being replaced.
        if (addressWithSecretsMasked(address) != address.toUtf8())
            m_concealed.insert(address);
    }
}

// Pairs of an address and its mask, both in UTF-8, in the form maskTextsInFile takes. formReport
// asks for them at the moment it has copied a database, so addresses added after start can still
// count for a queued pass.
QList<QPair<QByteArray, QByteArray>> ZelCrashReporter::concealedMasks() const
{
    QMutexLocker locker(&m_reportMutex);
    QList<QPair<QByteArray, QByteArray>> masks;
    for (const QString &address : m_concealed)
        masks.append({ address.toUtf8(), addressWithSecretsMasked(address) });
    return masks;
}

QStringList ZelCrashReporter::reportFiles() const
{
    QMutexLocker locker(&m_reportMutex);
    return m_files;
}

QString ZelCrashReporter::reportDescription() const
{
    QMutexLocker locker(&m_reportMutex);
    return m_description;
}

void ZelCrashReporter::start(QThread::Priority priority)
{
    {
        QMutexLocker locker(&m_reportMutex);
        // Appending and testing m_passActive happen under one lock, and run clears the flag under
        // the same lock when it finds the queue empty. So a pass is either seen by the running
        // thread or leads to a new start; none is left lying between the two.
        m_passes.append({ m_files, m_description });
        // A running thread takes the pass up when the one before it is done.
        if (m_passActive)
            return;
        m_passActive = true;
    }
    // A thread that has just found no pass left is ending: it ends at once.
    wait();
    // QThread::start does nothing on a thread that is still running. Without the wait before it,
    // the pass would stay queued with m_passActive set, and later calls would return early.
    QThread::start(priority);
}

// Sets a flag and returns at once; the work ends where it next asks stopRequested.
void ZelCrashReporter::requestStop()
{
    requestInterruption();
}

// False means the time ran out and the thread is still running.
bool ZelCrashReporter::stopAndWait(int ms)
{
    requestStop();
    return wait(QDeadlineTimer(ms));
}

// Asks about the thread that calls it, not about a certain reporter. Called from outside the
// worker it tells nothing about the worker.
bool ZelCrashReporter::stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

void ZelCrashReporter::run()
{
    for (;;) {
        QPair<QStringList, QString> pass;
        {
            QMutexLocker locker(&m_reportMutex);
            // Asked to stop, the passes not begun are given up: their files
            // are still where they were.
            if (m_passes.isEmpty() || stopRequested()) {
                m_passes.clear();
                m_passActive = false;
                return;
            }
            // The lock is held just for taking the pass and not while it runs, so setReport and
            // start do not wait for packing or mailing.
            pass = m_passes.takeFirst();
        }
        runPass(pass.first, pass.second);
    }
}

void ZelCrashReporter::runPass(const QStringList &files, const QString &description)
{
    // Mailing follows even when this report could not be formed, since reports from earlier passes
    // may be waiting.
    formReport(files, description);
    if (m_abilities.testFlag(Mailing) && !stopRequested()) {
        Logger::debug(QStringLiteral("[reporter] Started send reports thread"));
        // An exception leaving a thread's run would end the program. Caught here, it becomes a log
        // line, and run goes on to the next pass.
        try {
            sendWaitingReports();
        } catch (...) {
            Logger::error(QStringLiteral("Uncaught exception in ZelCrashReporter::sendReportsThread"));
        }
        if (!stopRequested())
            Logger::message(QStringLiteral("[reporter] Crash reporting is done"));
    }
    if (stopRequested())
        Logger::message(QStringLiteral("[reporter] Stopped: the program is ending"));
}

namespace {

// "<report>.zip.part<digits>": a piece of a packed report.
const QRegularExpression &piecePattern()
{
    // The captured part is the report's path without its endings: "/s/r.zip.part002" gives "/s/r",
    // to which ".desc.txt" is added to find the description.
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.zip\\.part\\d+$"));
    return pattern;
}

// The report account, kept in the settings store because nothing of a
// credential may be built into the program.
struct ReportAccount
{
    QString server;
    int port = 2525;
    QString address; // login, sender and recipient of every piece
    QString password;
    // False makes sendReportMail give up before it tries to log in.
    bool passwordReadable = true;
    QStringList summaryRecipients;
};

// The stored SMTP port when it is a port number, else 2525 with an error
// line: converted as it was, an empty or textual value gave 0, which the
// client takes for the mail service's port 25, and 70000 wrapped to 4464,
// so every report went to a port nobody answers on.
int smtpPort(const QVariant &stored)
{
    const int usual = 2525;
    if (!stored.isValid())
        return usual;
    bool ok = false;
    // Text that is no number and negative values fail the conversion; 70000 converts but fails the
    // range check. Both end in the error line below, while a missing setting took the usual port
    // without one.
    const uint port = stored.toString().trimmed().toUInt(&ok);
    if (ok && port > 0 && port <= 65535)
        return int(port);
    Logger::error(QStringLiteral("The report account's SMTP port \"%1\" is no port number; %2 is used")
                      .arg(stored.toString())
                      .arg(usual));
    return usual;
}

// Read again for each mail, so changed settings take effect without a restart.
ReportAccount readReportAccount()
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    settings.beginGroup(QStringLiteral("Reports"));
    ReportAccount account;
    account.server = settings.value(QStringLiteral("SmtpServer")).toString();
    account.port = smtpPort(settings.value(QStringLiteral("SmtpPort")));
    account.address = settings.value(QStringLiteral("Account")).toString();
    account.summaryRecipients = settings.value(QStringLiteral("SummaryRecipients")).toStringList();
    const QString stored = settings.value(QStringLiteral("Password")).toString();
    if (stored.isEmpty() || ZelSecretBox::isSealed(stored)) {
        account.passwordReadable = ZelSecretBox::open(stored, account.password);
        if (!account.passwordReadable)
            Logger::error(QStringLiteral("Unable to open the stored password of the report account"));
    } else {
        // Put in by hand, in clear: sealed the first time it is read.
        account.password = stored;
        QString sealed;
        // When sealing fails, the setting stays as it was; the password is used all the same, and
        // the next read tries to seal it again.
        if (ZelSecretBox::seal(stored, sealed))
            settings.setValue(QStringLiteral("Password"), sealed);
    }
    return account;
}

// The report account's SMTP server and address, which mailing needs.
bool reportAccountSet()
{
    // Looks at the two settings directly rather than through readReportAccount, which would also
    // open or seal the password.
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    settings.beginGroup(QStringLiteral("Reports"));
    return !settings.value(QStringLiteral("SmtpServer")).toString().isEmpty()
        && !settings.value(QStringLiteral("Account")).toString().isEmpty();
}

// The lines of a description copy, without line ends; none when it cannot
// be opened.
QStringList readLines(const QString &path)
{
    QFile file(path);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines.append(line);
    }
    return lines;
}

} // namespace

bool ZelCrashReporter::hasReportAccount()
{
    return reportAccountSet();
}

void ZelCrashReporter::sendWaitingReports()
{
    // Unpacked folders are dealt with first and the files after them, so a report packed in this
    // call is mailed in this call.
    const QString sendFolder = crashesToSendDir();
    for (const QString &folder : listFolderEntries(sendFolder).first) {
        if (stopRequested())
            return;
        // A report whose packing failed holds what was moved into it: pack
        // it again rather than lose it.
        if (QFileInfo(folder + QStringLiteral("/desc.txt")).isFile()) {
            packReport(folder);
            continue;
        }
        // formReport gives desc.txt its final name as its last step before packing, so a folder
        // without it was not completed.
        Logger::message(QStringLiteral("[reporter] del dir ") + folder);
        removeDirRecursively(folder);
    }

    // Listed after the loop above, so that the pieces it has just made are included.
    const QStringList files = listFolderEntries(sendFolder).second;
    Logger::message(
        QStringLiteral("Found %1 unsent crash reporter's files in %2").arg(files.size()).arg(sendFolder));
    if (!files.isEmpty())
        qDebug() << "Files: " << files;

    // Matches a name with a space before the number, such as "r.zip.part 12", which piecePattern
    // does not accept. Such a file is removed without being mailed.
    static const QRegularExpression blankPiece(QStringLiteral("^.*\\.zip\\.part \\d+$"));
    for (const QString &file : files) {
        // The pieces not mailed yet wait for the next pass.
        if (stopRequested())
            return;
        const QRegularExpressionMatch piece = piecePattern().match(file);
        if (file.endsWith(QLatin1String(".zip"))) {
            // An archive still whole was not brought to the end of packReport; its pieces are what
            // gets mailed.
            QFile::remove(file);
        } else if (piece.hasMatch()) {
            mailPiece(file, piece.captured(1));
        } else if (blankPiece.match(file).hasMatch()) {
            QFile::remove(file);
        } else if (file.endsWith(QLatin1String(".desc.txt"))) {
            // Kept for now, since pieces of the same report may still need it as their mail text;
            // the loop at the end removes it when none is left.
            Logger::message(QStringLiteral("[mail] skipping file ") + file);
        } else {
            Logger::message(QStringLiteral("[mail] skipping file ") + file);
            Logger::message(QStringLiteral("[reporter] del file ") + file);
            QFile::remove(file);
        }
    }

    // Listed once more because mailPiece removes what it has sent. If "r.zip.part002" is left, "r"
    // goes into the set and "r.desc.txt" stays; with no piece left, "r" is missing from the set
    // and the description goes.
    const QStringList left = listFolderEntries(sendFolder).second;
    QSet<QString> waitingReports;
    for (const QString &file : left) {
        const QRegularExpressionMatch piece = piecePattern().match(file);
        if (piece.hasMatch())
            waitingReports.insert(piece.captured(1));
    }
    const QString descSuffix = QStringLiteral(".desc.txt");
    for (const QString &file : left) {
        if (file.endsWith(descSuffix) && !waitingReports.contains(file.chopped(descSuffix.size()))) {
            Logger::message(QStringLiteral("Removing old desc ") + file);
            QFile::remove(file);
        }
    }
}

void ZelCrashReporter::mailPiece(const QString &piece, const QString &report)
{
    // Without a readable description the body is empty: the mail still goes out, with the crash
    // subject.
    const QStringList body = readLines(report + QStringLiteral(".desc.txt"));
    // The summary is tied to the first piece, so a report of many pieces does not send one for
    // each. If the summary fails, the piece is not sent either and stays, so the next pass tries
    // both again.
    if (piece.endsWith(QLatin1String(".part001"))) {
        Logger::message(QStringLiteral("[reporter] Sending ") + piece + QStringLiteral("..."));
        const QStringList summaryRecipients = readReportAccount().summaryRecipients;
        // Without summary recipients there is no summary to send.
        if (!summaryRecipients.isEmpty() && !sendReportMail(summaryRecipients, body, {})) {
            Logger::error(QStringLiteral("Unable to send crash reporter's summary for ") + piece);
            return;
        }
    }
    Logger::message(QStringLiteral("[reporter] Sending ") + piece + QStringLiteral("..."));
    const QString account = readReportAccount().address;
    // The account mails the piece to itself.
    if (!sendReportMail({ account }, body, { piece })) {
        Logger::error(QStringLiteral("Unable to send crash reporter's file ") + piece);
        return;
    }
    Logger::message(QStringLiteral("[reporter] ") + piece + QStringLiteral(" has been sent"));
    // Deleted only after the mail was accepted; until then the file itself is the record that it
    // still has to be sent.
    QFile::remove(piece);
}

bool ZelCrashReporter::sendReportMail(
    const QStringList &recipients, const QStringList &body, const QStringList &attachments)
{
    // Set by the constructor from the Mailing ability.
    if (!crashReportMailingEnabled().load()) {
        Logger::error(QStringLiteral("Sending mail is disabled in backend"));
        return false;
    }
    const ReportAccount account = readReportAccount();
    if (account.server.isEmpty() || account.address.isEmpty()) {
        Logger::error(QStringLiteral("Enter e-mail settings to send reports!"));
        return false;
    }
    if (!account.passwordReadable)
        return false;

    ZelSendMail mail;
    mail.setServer(account.server, account.port);
    mail.login(account.address, account.password);
    mail.setSender(QStringLiteral("Corvane problem reporter"), account.address);

    ZelMailMessage message;
    // contains compares whole lines, so the description needs a line that is exactly this text;
    // the words inside a longer line leave the crash subject.
    const QString subject = body.contains(QStringLiteral("A bug report"))
        ? QStringLiteral("Bug report (by %1)")
        : QStringLiteral("Crash dump (by %1)");
    message.subject = subject.arg(ZelAppFullVersion());
    message.text = body;
    for (const QString &attachment : attachments) {
        // A missing attachment is logged and left out, and the mail is sent without it.
        if (QFileInfo(attachment).isFile())
            message.attachments.append(attachment);
        else
            Logger::error(QStringLiteral("Tried to send a non-existent file: ") + attachment);
    }
    return mail.send(message, recipients);
}

// For callers that do not hold the reporter mutex; makeCrashesToSendDir relies on its caller
// holding it.
QString ZelCrashReporter::crashesToSendDir()
{
    QMutexLocker locker(&crashReporterMutex());
    return makeCrashesToSendDir();
}

QString ZelCrashReporter::makeCrashesToSendDir()
{
    const QString store = appStoreDir();
    if (store.isEmpty())
        return QString();
    // Joined without a separator, so the store path has to end with one.
    const QString folder = store + crashesToSendFolderName();
    if (!QFileInfo::exists(folder)) {
        Logger::message(QStringLiteral("Creating CrashesToSend directory"));
        if (QDir(store).mkdir(crashesToSendFolderName()))
            Logger::message(QStringLiteral("Directory has been created"));
    }
    // Returned even when the folder could not be made, so a caller learns of that when it uses the
    // path. An empty result means there is no store.
    return folder;
}

// An empty result stands for no folder. With create false nothing is made, so looking for dumps
// leaves no empty folder behind.
QString ZelCrashReporter::dumpsFolder(bool create)
{
    const QString documents = documentsFolder();
    if (documents.isEmpty()) {
        Logger::error(QStringLiteral("Can't locate folder to use"));
        return QString();
    }
    const QString candidate = documents + QLatin1Char('/') + crashDumpsFolderName();
    if (QFileInfo(candidate).isDir())
        return candidate;
    if (create) {
        // A new user has no documents folder yet; it is made with the dumps
        // folder.
        if (QDir().mkpath(candidate))
            return candidate;
        Logger::error(QStringLiteral("Can't find or make dir ") + candidate);
        return QString();
    }
    Logger::message(QStringLiteral("No crash dumps dir yet"));
    return QString();
}

QStringList ZelCrashReporter::searchDumps(const QString &folder) const
{
    // An empty argument means the usual dumps folder.
    const QString searched = folder.isEmpty() ? dumpsFolder(false) : folder;
    Logger::message(QStringLiteral("Searching for crash dumps in %1").arg(searched));
    QStringList dumps;
    if (searched.isEmpty())
        return dumps;
    const QStringList files = listFolderEntries(searched).second;
    for (const QString &path : files) {
        // The ending is compared with its case, in the form exceptionFilter writes it.
        if (!path.endsWith(QLatin1String(".dmp"), Qt::CaseSensitive))
            continue;
        Logger::message(QStringLiteral("Found file %1...").arg(path));
        // Searching also cleans up: a dump above the limit is deleted and not returned, while one
        // of exactly MAX_DUMP_SIZE is kept.
        if (fileStatus(path).size > MAX_DUMP_SIZE) {
            Logger::message(QStringLiteral("File is too big, removing it!"));
            QFile::remove(path);
        } else {
            dumps.append(path);
        }
    }
    return dumps;
}

void ZelCrashReporter::deleteDump(const QString &path)
{
    const bool removed = QFile::remove(path);
    Logger::message(QStringLiteral("Deleting crash dump '%1'... %2")
                        .arg(path, removed ? QStringLiteral("success") : QStringLiteral("error")));
}

void ZelCrashReporter::deleteDumps(const QStringList &paths)
{
    for (const QString &path : paths)
        deleteDump(path);
}

void ZelCrashReporter::versionLine(QTextStream &stream)
{
    stream << QStringLiteral("Version: ") << ZelAppFullVersion() << QStringLiteral("\n");
}

void ZelCrashReporter::formReport(const QStringList &files, const QString &description)
{
    if (stopRequested())
        return;
    Logger::message(QStringLiteral("We're going to form a report from %1 files").arg(files.size()));
    const QString sendFolder = crashesToSendDir();
    // UTC down to the millisecond, so names sort by time and a change of the local clock does not
    // repeat one. A name already taken ends the attempt instead of mixing two reports.
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_zzz"));
    const QString report = sendFolder + QLatin1Char('/') + name;
    if (sendFolder.isEmpty() || QFileInfo::exists(report) || !QDir(sendFolder).mkdir(name)) {
        Logger::error(QStringLiteral("Unable to create folder for the report being sent"));
        return;
    }

    const QString descriptionPath = report + QStringLiteral("/desc.txt");
    // Written under a ".part" name, because sendWaitingReports takes a folder with desc.txt for a
    // whole report.
    QFile descriptionFile(descriptionPath + QStringLiteral(".part"));
    if (!descriptionFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
        Logger::error(QStringLiteral("Unable to write description file"));
        return;
    }
    QTextStream desc(&descriptionFile);
    desc.setEncoding(QStringConverter::Utf8);
    desc.setGenerateByteOrderMark(false);
    if (!description.isEmpty())
        desc << description << QStringLiteral("\n\n");
    versionLine(desc);
    desc << QStringLiteral("List of files must be attached:\n");
    for (const QString &file : files)
        desc << file << QStringLiteral("\n");

    // A report that cannot be made whole (asked to stop, its description
    // not written): what was moved into it goes back, and the folder with
    // whatever was copied goes.
    QList<QPair<QString, QString>> moved;
    // Undoes the moves last first. Copied files are not in the list, as their originals were left
    // in place and the copies go with the folder.
    const auto putFilesBack = [&] {
        descriptionFile.close();
        for (auto it = moved.crbegin(); it != moved.crend(); ++it) {
            if (!moveOrCopyFile(it->second, it->first))
                Logger::error(QStringLiteral("Unable to move '%1' back to '%2'").arg(it->second, it->first));
        }
        removeDirRecursively(report);
    };
    const auto dropReport = [&] {
        putFilesBack();
        Logger::message(
            QStringLiteral("[reporter] The report being formed is dropped: the program is ending"));
    };

    for (const QString &file : files) {
        if (stopRequested())
            return dropReport();
        // The folders are dropped from the name, so two files of the same name meet at one
        // destination. The second is not placed, because neither way of placing replaces a file,
        // and the description notes it as a failure.
        const QString destination = report + QLatin1Char('/') + QFileInfo(file).fileName();
        Logger::message(QStringLiteral("About to move/copy file '%1' -> '%2'").arg(file, destination));
        // The database goes along as a copy; it stays in use.
        const bool copy = file.endsWith(QLatin1String(".sqlite"));
        bool placed = false;
        if (copy) {
            const CopyResult copied = copyFileInBlocks(file, destination);
            if (copied == CopyResult::Stopped)
                return dropReport();
            placed = copied == CopyResult::Copied;
            // The database keeps the stations' addresses whole; the copy
            // goes out with none of their users, passwords and keys, or not
            // at all.
            if (placed && !maskTextsInFile(destination, concealedMasks())) {
                // A copy whose masking failed may still hold readable addresses, so it is deleted
                // before anything else is decided.
                QFile::remove(destination);
                if (stopRequested())
                    return dropReport();
                placed = false;
            }
        } else {
            placed = moveOrCopyFile(file, destination);
            // Noted at once, so that a stop at the next file can put this one back.
            if (placed)
                moved.append({ file, destination });
        }
        if (!placed) {
            const QString failure
                = QStringLiteral("Unable to %1 '%2' to '%3'")
                      .arg(copy ? QStringLiteral("copy") : QStringLiteral("move"), file, destination);
            Logger::error(failure);
            // Also goes into the description, so the recipient can see that the file is missing
            // and why. The report goes on without it.
            desc << failure << QStringLiteral("\n");
        }
    }

    Logger::message(__FILE__, "ZelCrashReporter::formReport", __LINE__, QStringLiteral("Copy media files"));
    const QDir::Filters plainFiles = QDir::Files | QDir::NoDotAndDotDot;
    const QDir::SortFlags byName = QDir::Name | QDir::IgnoreCase;
    // These files are copied, not moved, so they remain there after the report.
    const QDir media(sendFolder + QStringLiteral("/soundtraks"));
    for (const QFileInfo &info : media.entryInfoList(plainFiles, byName)) {
        if (stopRequested())
            return dropReport();
        const bool copied = QFile::copy(info.filePath(), report + QLatin1Char('/') + info.fileName());
        desc << (copied ? QStringLiteral("Media file: ") : QStringLiteral("Can't copy media file "))
             << info.filePath() << QStringLiteral("\n");
    }

    Logger::message(QStringLiteral("About to copy logs. Bye-bye"));
    // Only the logs: the store also holds the installation's key, which must
    // never travel with the database copy it seals.
    const QDir store(appStoreDir());
    for (const QFileInfo &info : store.entryInfoList(plainFiles, byName)) {
        if (!info.fileName().endsWith(QLatin1String(".log")))
            continue;
        if (stopRequested())
            return dropReport();
        const bool copied = QFile::copy(info.filePath(), report + QLatin1Char('/') + info.fileName());
        desc << (copied ? QStringLiteral("Log file: ") : QStringLiteral("Can't copy log file "))
             << info.filePath() << QStringLiteral("\n");
    }
    // Pushes the buffered text to the file before the status is read; otherwise an error in the
    // last part would show up only after the check.
    desc.flush();
    // A description cut short by a full disk would go out as the whole
    // report, the user's text lost without a word: the files go back where
    // they were, to be offered again.
    const bool descriptionWritten
        = desc.status() == QTextStream::Ok && descriptionFile.error() == QFileDevice::NoError;
    descriptionFile.close();
    if (stopRequested())
        return dropReport();
    if (!descriptionWritten) {
        Logger::error(QStringLiteral("Unable to write description file"));
        return putFilesBack();
    }
    // The report is whole: from now on a later pass packs it if this one
    // does not.
    if (!descriptionFile.rename(descriptionPath))
        Logger::error(QStringLiteral("Unable to write description file"));
    packReport(report);
}

void ZelCrashReporter::packReport(const QString &reportFolder)
{
    // A whole report folder that is not packed yet waits for a later pass.
    if (stopRequested())
        return;
    // The archive lies beside the report folder, not in it, so it survives the folder's removal
    // and cannot become part of itself.
    const QString zip = reportFolder + QStringLiteral(".zip");
    Logger::message(QStringLiteral("[reporter] archiving directory"));
    if (!archiverBinding().archive(reportFolder))
        Logger::error(QStringLiteral("Unable to archive directory ") + reportFolder);
    if (stopRequested()) {
        // A stop may have left the archive incomplete. The folder stays, so a later pass archives
        // it anew.
        QFile::remove(zip);
        return;
    }
    Logger::message(QStringLiteral("[reporter] splitting archived directory"));
    const QStringList pieces = splitFile(zip, PIECE_SIZE);
    // Covers failure and stop alike. The archive goes, but the folder with its desc.txt stays, and
    // sendWaitingReports will pack it again.
    if (pieces.isEmpty()) {
        if (QFileInfo::exists(zip))
            QFile::remove(zip);
        if (!stopRequested())
            Logger::error(QStringLiteral("Unable to split file ") + zip);
        return;
    }
    Logger::message(QStringLiteral("[reporter] putting the desc file near the archived directory"));
    // mailPiece builds the same name from a piece: for "r.zip.part001" it looks for "r.desc.txt".
    // The copy is needed because the folder holding the original is about to go.
    const QString descriptionCopy = reportFolder + QStringLiteral(".desc.txt");
    const QString description = reportFolder + QStringLiteral("/desc.txt");
    if (!QFile::copy(description, descriptionCopy))
        Logger::error(QStringLiteral("Unable to copy '%1' to '%2'").arg(description, descriptionCopy));
    // Comes last, when the pieces are complete and hold all of the contents. Removed earlier, the
    // folder could not be packed again after a failure.
    if (!QFile::remove(zip) || !removeDirRecursively(reportFolder))
        Logger::error(QStringLiteral("Unable to delete something from the packed crash dump"));
}

// Runs inside the signal handler, so it and what it calls keep to system calls and memory that
// exists already. It returns 1 on every path, whether or not a dump was written.
int ZelCrashReporter::exceptionFilter(const CrashContext &crash)
{
    logLine(mtError, "Some crash occured, going to write a dump");

    const long self = kernelThreadId();
    long owner = 0;
    // Claims the dump for one thread. On failure owner receives the id already stored: with 4711
    // stored, thread 4712 waits below, while 4711 itself knows that it crashed a second time. The
    // claim is not given back here, because the process ends after the dump.
    if (!crashDumpOwner().compare_exchange_strong(owner, self)) {
        // This thread crashed again while writing its dump: let it end.
        if (owner == self)
            return 1;
        // Another thread is writing the dump and then ends the process.
        for (;;)
            ::pause();
    }

    const CrashHandlerTexts::Texts &texts = crashHandlerTexts().read();
    // Gives a name such as "2024-03-05 07-09-02 (component)", with no ':' in it.
    FixedText name;
    appendTime(name, utcNow(), "-", "-");
    name.append(" (").append(texts.componentName).append(")");

    // Empty when there was no documents folder or a path did not fit whole; see
    // refreshHandlerTexts.
    if (texts.documentsFolder[0] == '\0') {
        logLine(mtError, "Can't locate folder to use");
        logLine(mtError, "Can't get crash dumps path to store one to");
        return 1;
    }
    // The parent comes first, since makeFolder makes a single level. Both may be missing for a new
    // user.
    if (!makeFolder(texts.documentsFolder) || !makeFolder(texts.dumpsFolder)) {
        logLine(mtError, "Can't find or make dir ", texts.dumpsFolder);
        logLine(mtError, "Can't get crash dumps path to store one to");
        return 1;
    }

    FixedText path;
    path.append(texts.dumpsFolder).append("/").append(name.data()).append(".dmp");
    logLine(mtMessage, "About to write minidump to ", path.data());
    if (!writeMinidump(path.data(), &crash))
        logLine(mtError, "Can't write minidump");
    return 1;
}

// The crash may be null; the dump then describes the calling thread without signal and register
// values.
bool ZelCrashReporter::writeMinidump(const char *path, const CrashContext *crash)
{
    logLine(mtMessage, "Writting minidump into file: ", path);
    // An existing dump of the same name (the same second after a restart) is
    // replaced.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    SafeWriter out(fd);
    writeDump(out, crash);
    // Must come before failed is read: the last part of the dump is still in the buffer, and its
    // write can fail as well.
    out.flush();
    const bool written = !out.failed();
    if (written) {
        logLine(mtMessage, "Dump has been wrote");
    } else {
        FixedText code;
        code.signedNumber(out.error());
        logLine(mtMessage, "Dump hasn't been wrote with error: ", code.data());
    }
    ::close(fd);
    return written;
}

void ZelCrashReporter::refreshHandlerTexts()
{
    CrashHandlerTexts &shared = crashHandlerTexts();
    // Of the two copies the one not in use is filled, 1 when 0 is current and 0 when 1 is. The
    // switch comes last, so a crash in the middle still reads the complete old texts. Two
    // refreshes at once would fill the same copy, which is why the caller holds the reporter
    // mutex.
    const int next = 1 - shared.current.load();
    CrashHandlerTexts::Texts &texts = shared.copies[next];
    const QString documents = documentsFolder();
    if (documents.isEmpty()) {
        texts.documentsFolder[0] = '\0';
        texts.dumpsFolder[0] = '\0';
    } else {
        copyWhole(texts.documentsFolder, sizeof texts.documentsFolder, QFile::encodeName(documents));
        copyWhole(texts.dumpsFolder, sizeof texts.dumpsFolder,
            QFile::encodeName(documents + QLatin1Char('/') + crashDumpsFolderName()));
        // exceptionFilter tests documentsFolder alone, so that must be empty as well when the
        // longer dumps path did not fit.
        if (texts.dumpsFolder[0] == '\0')
            texts.documentsFolder[0] = '\0';
    }
    // A name too long to fit becomes empty, which leaves "()" in the dump's file name.
    copyWhole(texts.componentName, sizeof texts.componentName, crashReporterComponentName().toUtf8());
    shared.current.store(next);
}

void ZelCrashReporter::installHandlers()
{
    // The first backtrace loads the unwinder; done here, a crash loads nothing.
    void *frames[4];
    ::backtrace(frames, 4);

    ReplacedHandlers &replaced = replacedHandlers();
    stack_t current {};
    // Asks first and sets a stack only when this thread has none, so one set up by other code
    // stays in use.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours {};
        ours.ss_sp = alternateStack;
        ours.ss_size = alternateStackSize;
        replaced.ownStack = ::sigaltstack(&ours, nullptr) == 0;
    }

    struct sigaction action
    {
    };
    action.sa_sigaction = crashSignalHandler;
    // SA_SIGINFO passes the fault details and the saved registers to the handler. SA_ONSTACK makes
    // it run on the alternate stack; after a stack overflow there would be no room to call it
    // otherwise.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second kind of crash inside the handler waits; the kernel ends the
    // process for a fault that finds its signal blocked.
    sigemptyset(&action.sa_mask);
    // All handled signals are blocked while any one of them is being handled.
    for (int signal : handledSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < handledSignalCount; ++i)
        ::sigaction(handledSignals[i], &action, &replaced.actions[i]);
}

// The handlers go back before the stack is switched off, so this handler is not left installed
// without the room it needs.
void ZelCrashReporter::restoreHandlers()
{
    ReplacedHandlers &replaced = replacedHandlers();
    for (int i = 0; i < handledSignalCount; ++i)
        ::sigaction(handledSignals[i], &replaced.actions[i], nullptr);
    if (replaced.ownStack) {
        stack_t current {};
        // The alternate stack belongs to a thread, and the last reporter may be destroyed on
        // another one than the first was made on. So it is switched off only if the calling thread
        // really has this buffer and is not running on it.
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternateStack
            && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
        replaced.ownStack = false;
    }
}
