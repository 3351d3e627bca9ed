#ifndef ZELCRASHREPORTER_H
#define ZELCRASHREPORTER_H

#include <QFlags>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>

class QTextStream;

// The crash reporter each program holds for its whole run. It names the
// program's crash dumps after the component it is given ("frontend",
// "backend"), lists the dumps waiting to be reported and deletes them, and
// keeps the folder where problem reports are formed, "CrashesToSend" in the
// store folder. While at least one reporter exists the program's crash
// handler is in place: a crash writes a dump into "Corvane crash dumps" in
// the documents folder and the process still ends by its signal.
//
// The frontend builds its reporter at load, before start-up knows the store
// folder. The report folder is then made as soon as the store folder is known:
// on the first crashesToSendDir() after setAppStoreDir(), never in whatever
// folder the program happened to start in.
//
// A dump is a text file a person reads: the first line "Corvane crash dump,
// format 1", then the component, the UTC time, the signal with its code and
// fault address, the crashing thread's id and registers, up to 64 KiB of its
// stack from the stack pointer, the return addresses of a backtrace, the ids
// of every thread of the process and a copy of its module map.
class ZelCrashReporter : public QThread
{
public:
    // What a program's reporter may do beyond dumps: the frontend's mails and
    // packs its reports, the server's only forms them.
    enum Ability {
        NoAbilities = 0x0,
        Mailing = 0x1,
        Packing = 0x2,
    };
    Q_DECLARE_FLAGS(Abilities, Ability)

    // The signal, its details and the crashed thread's context, as the
    // handler received them.
    struct CrashContext
    {
        int signal = 0;
        const siginfo_t *info = nullptr;
        const void *context = nullptr; // a ucontext_t
    };

    static constexpr qint64 MAX_DUMP_SIZE = 1700000000;
    // A report travels in pieces of this size, one mail each.
    static constexpr qint64 PIECE_SIZE = 3145728;

    ZelCrashReporter(const QString &componentName, Abilities abilities);
    ~ZelCrashReporter() override;

    ZelCrashReporter(const ZelCrashReporter &) = delete;
    ZelCrashReporter &operator=(const ZelCrashReporter &) = delete;

    static QString componentName();
    Abilities abilities() const { return m_abilities; }

    // How long a program's end waits for a running pass to stop.
    static constexpr int STOP_WAIT_MS = 5000;

    // The files and the description the report of the next start() carries.
    void setReport(const QStringList &files, const QString &description);
    // Asks for one pass with the report set last. While a pass runs, the new
    // one follows it on the same thread: the caller (the window) never waits
    // for a pass, and no report is lost or mixed into another.
    void start(QThread::Priority priority = QThread::InheritPriority);
    // Whether the report account is set up (its SMTP server and address):
    // without it every report waits in the send folder.
    static bool hasReportAccount();

    // Asks a running pass to stop at its next step: a report being formed is
    // dropped (the files moved into it go back where they were), a report
    // being packed keeps its folder for a later pass with no zip or piece of
    // it left, and a mail under way is given up (its piece waits). Returns
    // at once; wait() tells when the pass has ended.
    void requestStop();
    // requestStop(), then waits at most ms for the pass to end; false when
    // it still runs.
    bool stopAndWait(int ms);
    // Whether the pass running on the calling thread has been asked to stop.
    static bool stopRequested();
    QStringList reportFiles() const;
    QString reportDescription() const;
    // Addresses no report carries whole: the stations', which may hold a
    // user, a password or a key. Wherever a database copy of a report holds
    // one, its user information, query and fragment are masked with "*".
    // Added to those given before: an address changed since may still stand
    // in the database file's free space.
    void concealAddresses(const QStringList &addresses);

    // appStoreDir() + "CrashesToSend", made when missing; empty while the
    // store folder is not known yet.
    static QString crashesToSendDir();

    // The documents folder + "/Corvane crash dumps"; empty when it is not
    // there and is not to be made, or cannot be.
    static QString dumpsFolder(bool create);

    // The dumps waiting in the folder (the dumps folder when empty); a dump
    // larger than MAX_DUMP_SIZE is deleted instead.
    QStringList searchDumps(const QString &folder = QString()) const;
    static void deleteDump(const QString &path);
    static void deleteDumps(const QStringList &paths);

    // Forms a report folder "yyyy_MM_dd_hh_mm_ss_zzz" (UTC) in the send
    // folder: "desc.txt", the files (".sqlite" ones copied, others moved),
    // the media folder's files and the store's logs; then packs it.
    // Failures reach the log only. A file is taken from where it lies only
    // once the report holds all of it. "desc.txt" gets its name once the
    // folder holds everything: a folder without it is a report cut short,
    // which a later pass deletes instead of packing.
    void formReport(const QStringList &files, const QString &description);
    // Zips the report folder, cuts the zip into PIECE_SIZE pieces and puts
    // a copy of its "desc.txt" beside them (folder + ".desc.txt"); the zip
    // and the folder go. When packing fails the folder stays, to be packed
    // by a later pass.
    static void packReport(const QString &reportFolder);
    // Sends one mail from the report account (settings group "Reports"):
    // "Bug report (by <version>)" when a body line is exactly "A bug
    // report", else "Crash dump (by <version>)"; attachments that are not
    // there are left out. False, with its log line, when mailing is off, the
    // account is not set up or the mail fails.
    static bool sendReportMail(
        const QStringList &recipients, const QStringList &body, const QStringList &attachments);

    // "Version: " + the full version + "\n".
    static void versionLine(QTextStream &stream);

    // The crash handler's work, on the crashed thread: only async-signal-safe
    // calls. Always 1.
    static int exceptionFilter(const CrashContext &crash);
    // Writes one dump of this process; the context may be null (a dump asked
    // for without a crash). Async-signal-safe.
    static bool writeMinidump(const char *path, const CrashContext *crash);

protected:
    // The passes asked for, one after the other.
    void run() override;

private:
    // Each concealed address with its masked form, as UTF-8.
    QList<QPair<QByteArray, QByteArray>> concealedMasks() const;
    // One pass: forms and packs the handed-over report, then (with mailing)
    // mails every waiting piece and clears the send folder.
    void runPass(const QStringList &files, const QString &description);
    static void sendWaitingReports();
    static void mailPiece(const QString &piece, const QString &report);
    static QString makeCrashesToSendDir();
    static void refreshHandlerTexts();
    static void installHandlers();
    static void restoreHandlers();

    mutable QMutex m_reportMutex; // guards the members below
    QStringList m_files;
    QString m_description;
    QList<QPair<QStringList, QString>> m_passes; // asked for, not begun
    QSet<QString> m_concealed;
    bool m_passActive = false; // the thread runs passes or is about to
    Abilities m_abilities;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ZelCrashReporter::Abilities)

#endif // ZELCRASHREPORTER_H
