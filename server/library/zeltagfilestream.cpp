#include "zeltagfilestream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Bytes moved at a time when a tag grows or shrinks in front of the audio.
constexpr qint64 moveBuffer = 1048576;
} // namespace

ZelTagFileStream::ZelTagFileStream(const QString &path, const QString &openPath)
    : m_file(openPath.isEmpty() ? path : openPath)
    , m_name(QFile::encodeName(path))
{
    // Unbuffered, so a failed write is seen by the write itself; a missing
    // file is never created.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

ZelTagFileStream::~ZelTagFileStream() = default;

TagLib::FileName ZelTagFileStream::name() const
{
    return m_name.constData();
}

TagLib::ByteVector ZelTagFileStream::readBlock(unsigned long length)
{
    if (!m_file.isOpen() || length == 0)
        return TagLib::ByteVector();
    // A length read from the file itself (an atom or frame size) may claim
    // gigabytes that are not there: only what lies before the end is asked
    // for, so nothing is allocated for bytes the file does not hold.
    const qint64 left = fileSize() - m_file.pos();
    if (left <= 0)
        return TagLib::ByteVector();
    const qint64 wanted = std::min<qint64>(qint64(std::min<unsigned long>(length, 0x7fffffffUL)), left);
    TagLib::ByteVector bytes(unsigned(wanted), '\0');
    const qint64 got = m_file.read(bytes.data(), wanted);
    bytes.resize(unsigned(std::max<qint64>(0, got)));
    return bytes;
}

qint64 ZelTagFileStream::fileSize()
{
    if (m_size < 0)
        m_size = m_file.size();
    return m_size;
}

void ZelTagFileStream::fail()
{
    // A write cut short by the disk is no error to the file, which gives the
    // system's word only when nothing was written; the call that wrote
    // nothing more left it in errno.
    const int cause = errno;
    if (!m_writeFailed) {
        if (m_file.error() != QFileDevice::NoError)
            m_writeError = m_file.errorString();
        else if (cause != 0)
            m_writeError = QString::fromLocal8Bit(std::strerror(cause));
    }
    m_writeFailed = true;
}

bool ZelTagFileStream::withinLimit(qint64 newSize)
{
    if (m_sizeLimit < 0 || newSize <= m_sizeLimit)
        return true;
    m_sizeLimitReached = true;
    m_writeFailed = true;
    return false;
}

void ZelTagFileStream::writeBlock(const TagLib::ByteVector &data)
{
    if (readOnly()) {
        m_writeFailed = true;
        return;
    }
    if (!withinLimit(std::max(fileSize(), m_file.pos() + qint64(data.size()))))
        return;
    m_size = -1;
    m_file.unsetError();
    errno = 0;
    if (m_file.write(data.data(), qint64(data.size())) != qint64(data.size()))
        fail();
}

bool ZelTagFileStream::writeAt(qint64 at, const QByteArray &bytes)
{
    m_size = -1;
    m_file.unsetError();
    errno = 0;
    if (!m_file.seek(at) || m_file.write(bytes) != bytes.size()) {
        fail();
        return false;
    }
    return true;
}

// Copies length bytes from one place of the file to another; overlapping
// ranges are copied from the end that keeps the source intact.
bool ZelTagFileStream::moveRange(qint64 from, qint64 to, qint64 length)
{
    if (from == to || length <= 0)
        return true;
    const bool backwards = to > from;
    qint64 done = 0;
    while (done < length) {
        const qint64 piece = std::min(moveBuffer, length - done);
        const qint64 offset = backwards ? length - done - piece : done;
        m_file.unsetError();
        errno = 0;
        const QByteArray bytes = m_file.seek(from + offset) ? m_file.read(piece) : QByteArray();
        if (bytes.size() != piece) {
            fail();
            return false;
        }
        if (!writeAt(to + offset, bytes))
            return false;
        done += piece;
    }
    return true;
}

void ZelTagFileStream::insert(const TagLib::ByteVector &data, unsigned long start, unsigned long replace)
{
    if (readOnly()) {
        m_writeFailed = true;
        return;
    }
    const qint64 size = fileSize();
    const qint64 tailFrom = std::min<qint64>(qint64(start) + qint64(replace), size);
    const qint64 tailTo = qint64(start) + qint64(data.size());
    // Judged before anything moves: the file stays as it was.
    if (!withinLimit(std::max(tailTo + (size - tailFrom), qint64(start))))
        return;
    m_size = -1;
    if (!moveRange(tailFrom, tailTo, size - tailFrom))
        return;
    m_file.unsetError();
    errno = 0;
    if (tailTo < tailFrom && !m_file.resize(size - (tailFrom - tailTo))) {
        fail();
        return;
    }
    if (writeAt(qint64(start), QByteArray::fromRawData(data.data(), int(data.size()))))
        m_file.seek(tailTo);
}

void ZelTagFileStream::removeBlock(unsigned long start, unsigned long length)
{
    insert(TagLib::ByteVector(), start, length);
}

bool ZelTagFileStream::readOnly() const
{
    return !m_file.isWritable();
}

bool ZelTagFileStream::isOpen() const
{
    return m_file.isOpen();
}

void ZelTagFileStream::seek(long offset, Position position)
{
    qint64 base = 0;
    if (position == Current)
        base = m_file.pos();
    else if (position == End)
        base = fileSize();
    m_file.seek(std::max<qint64>(0, base + offset));
}

long ZelTagFileStream::tell() const
{
    return long(m_file.pos());
}

long ZelTagFileStream::length()
{
    return long(fileSize());
}

void ZelTagFileStream::truncate(long length)
{
    if (readOnly()) {
        m_writeFailed = true;
        return;
    }
    if (!withinLimit(length))
        return;
    m_size = -1;
    m_file.unsetError();
    errno = 0;
    if (!m_file.resize(length))
        fail();
}
