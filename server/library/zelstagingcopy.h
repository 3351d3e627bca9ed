#ifndef ZELSTAGINGCOPY_H
#define ZELSTAGINGCOPY_H

#include <QString>

#include <functional>

#include <sys/stat.h>

// A copy of a music file beside it, in its folder, that is written and then
// renamed over the original: a reader or a stop at any moment sees either
// the old file or the new one, whole, and a failed write leaves the original
// untouched.
//
// The copy's name is a dot-name of its own, which scans and the folder
// watcher pass over: a dot, the file's name without its extension,
// ".zelupdate-" and six random characters, then the extension (the tag layer
// picks the format by it). It is made new, never over a file that exists,
// and from then on reached only through the descriptor that made it, and
// renamed through the folder's descriptor: in a folder another user may
// write to, the name may be swapped for a link to a file of this server's
// own (its database), which a write by name would truncate and fill.
// While it exists a note in the store folder's "staging/" names it, so a
// copy that a kill of the server left behind is removed at the next start
// (removeStrayCopies); no other file is ever removed for a note.
class ZelStagingCopy
{
public:
    // The copy of the file at path (the file itself, links resolved).
    explicit ZelStagingCopy(const QString &path);
    // Removes the copy unless it replaced the original.
    ~ZelStagingCopy();

    ZelStagingCopy(const ZelStagingCopy &) = delete;
    ZelStagingCopy &operator=(const ZelStagingCopy &) = delete;

    // Copies the original's bytes into the new copy; false, with nothing
    // left behind, when that fails (a full disk, a folder not writable).
    bool make();
    // Makes the copy empty, for a writer that makes the file anew from the
    // original (a WAV file's): its bytes are then read once and written once.
    // The copy replaces the original only once setFilled() says it was
    // written whole.
    bool reserve();
    void setFilled() { m_filled = m_made; }
    // Whether the copy holds the file's new bytes: made, or reserved and
    // filled.
    bool isFilled() const { return m_filled; }
    // The copy's name in the folder, for the log and the folder watcher.
    QString path() const { return m_copy; }
    QString fileName() const;
    // A name that reaches the copy through the descriptor that made it, for
    // writers that open a file by name: whatever the copy's own name has
    // come to lead to, this one leads to the copy.
    QString openPath() const;

    // Whether the original is still the file it was when this copy was
    // begun (device, inode, size, modification and change times).
    bool isOriginalUnchanged() const;
    // The copy's size on disk now; -1 when there is no copy.
    qint64 size() const;

    // The system's message for the first failure met in making, writing or
    // renaming the copy ("No space left on device"); empty when none was.
    QString error() const { return m_error; }
    // A writer of the copy tells the failure it met; the first one stays.
    void noteError(const QString &message);

    enum class Replacement {
        Done,
        // The original is no longer the file that was copied: another
        // program wrote it or put a file in its place meanwhile. Its file
        // stays; the copy is removed.
        OriginalChanged,
        // The copy's name no longer names the copy (swapped for something
        // else): nothing is renamed.
        CopyChanged,
        Failed,
    };
    // Gives the copy the original's mode, and its owner and group where this
    // process may (its group alone where it may not give the owner), puts
    // its bytes on disk and renames it over the original, if the original
    // is still unchanged.
    Replacement replaceOriginal();

    // Removes the copies that notes of earlier runs name, and those notes:
    // what a kill left behind. Called at the server's start, once the store
    // folder is known to be this server's own.
    static void removeStrayCopies();
    // Copies the bytes of a file into a new file (not over one that
    // exists), readable and writable by this process's user only; false,
    // with the new file removed, when any part of it fails.
    static bool copyFile(const QString &from, const QString &to);
    // Whether a file name is one of these copies' (or of the temporary file
    // a writer of it replaces it through: the name followed by a dot and six
    // characters).
    static bool isStagingName(const QString &fileName);

    // Runs after each copy is made (or reserved) and before it is written,
    // with the copy's path and the original's: a test changes the folder
    // there, as another program may. Set it while no copy is being made.
    static void setMadeHook(std::function<void(const QString &copy, const QString &original)> hook);

private:
    enum class Contents { Original, Empty };
    bool create(Contents contents);
    void removeNote();
    // Whether the copy's name in the folder still names the copy.
    bool copyIsInPlace() const;
    void closeDescriptors();

    QString m_original;
    QString m_copy;
    QString m_note;
    QString m_error;
    // The original as it was when the copy was begun.
    struct stat m_originalStatus
    {
    };
    bool m_originalKnown = false;
    // The original's folder, and the copy, as opened when it was made.
    int m_folderFd = -1;
    int m_fd = -1;
    bool m_made = false;
    bool m_filled = false;
    bool m_replaced = false;
};

#endif // ZELSTAGINGCOPY_H
