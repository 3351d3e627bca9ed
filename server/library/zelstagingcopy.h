#ifndef ZELSTAGINGCOPY_H
#define ZELSTAGINGCOPY_H

#include <QString>

// A copy of a music file beside it, in its folder, that is written and then
// renamed over the original: a reader or a stop at any moment sees either
// the old file or the new one, whole, and a failed write leaves the original
// untouched.
//
// The copy's name is a dot-name of its own, which scans and the folder
// watcher pass over: a dot, the file's name without its extension,
// ".zelupdate-" and six random characters, then the extension (the tag layer
// picks the format by it). It is made new, never over a file that exists.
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
    QString path() const { return m_copy; }
    // Gives the copy the original's mode, and its owner and group where this
    // process may (its group alone where it may not give the owner), puts
    // its bytes on disk and renames it over the original.
    bool replaceOriginal();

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

private:
    enum class Contents { Original, Empty };
    bool create(Contents contents);
    void removeNote();

    QString m_original;
    QString m_copy;
    QString m_note;
    bool m_made = false;
    bool m_filled = false;
    bool m_replaced = false;
};

#endif // ZELSTAGINGCOPY_H
