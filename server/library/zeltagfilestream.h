#ifndef ZELTAGFILESTREAM_H
#define ZELTAGFILESTREAM_H

#include <QFile>

#include <taglib/tiostream.h>

// The file TagLib reads and writes for a ZelTag. TagLib's own file stream
// drops the results of its writes, so a full disk would leave a cut music
// file while saving reported success; this one remembers that a write failed.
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
    bool moveRange(qint64 from, qint64 to, qint64 length);
    // The file's size, asked of the system once until the next write:
    // reading a tag asks for it several times, each a stat call.
    qint64 fileSize();

    QFile m_file;
    QByteArray m_name;
    bool m_writeFailed = false;
    qint64 m_size = -1;
};

#endif // ZELTAGFILESTREAM_H
