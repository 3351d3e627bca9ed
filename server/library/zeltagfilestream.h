#ifndef ZELTAGFILESTREAM_H
#define ZELTAGFILESTREAM_H

#include <QFile>

#include <taglib/tiostream.h>

// The file TagLib reads and writes for a ZelTag. TagLib's own file stream
// drops the results of its writes, so a full disk would leave a cut music
// file while saving reported success; this one remembers that a write failed,
// and why. A size limit keeps a writer from growing the file without end: a
// damaged file's sizes made the tag library pad a file of 1.5 KB to 1.3 GB.
class ZelTagFileStream : public TagLib::IOStream
{
public:
    // Opened for reading and writing where allowed, else for reading only;
    // through openPath, when given, another name of the same file (a
    // descriptor's), while TagLib knows it by path.
    explicit ZelTagFileStream(const QString &path, const QString &openPath = QString());
    ~ZelTagFileStream() override;

    // True once any write, move or truncation did not complete.
    bool writeFailed() const { return m_writeFailed; }
    // The system's message for the first write that failed ("No space left
    // on device"); empty when none failed or the size limit stopped it.
    QString writeError() const { return m_writeError; }
    // A write, move or truncation that would make the file larger than
    // bytes fails before anything of it is written; negative: no limit.
    void setSizeLimit(qint64 bytes) { m_sizeLimit = bytes; }
    // True once a write was refused for the size limit.
    bool sizeLimitReached() const { return m_sizeLimitReached; }

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector &data) override;
    void insert(const TagLib::ByteVector &data, unsigned long start = 0, unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position position = Beginning) override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

private:
    bool writeAt(qint64 at, const QByteArray &bytes);
    // Notes the failure of the file's last operation.
    void fail();
    // False, noted as a failure, when the file would grow past the limit.
    bool withinLimit(qint64 newSize);
    bool moveRange(qint64 from, qint64 to, qint64 length);
    // The file's size, asked of the system once until the next write:
    // reading a tag asks for it several times, each a stat call.
    qint64 fileSize();

    QFile m_file;
    QByteArray m_name;
    bool m_writeFailed = false;
    QString m_writeError;
    qint64 m_sizeLimit = -1;
    bool m_sizeLimitReached = false;
    qint64 m_size = -1;
};

#endif // ZELTAGFILESTREAM_H
