#ifndef ZELSTREAMEDPNG_H
#define ZELSTREAMEDPNG_H

#include <QByteArray>
#include <QSize>

class QDataStream;
class QImage;

// A picture in the data-stream form of an image as both programs write it: a
// 32-bit marker (0 for no picture), then a PNG file. The file is taken whole
// without decoding it: its chunks are walked up to the end chunk, each one's
// length checked against what the stream still holds and against a cap on
// the whole, so the next entry of a map starts where it should and a peer's
// length never makes anything wait or allocate beyond it.
class ZelStreamedPng
{
public:
    enum Result {
        Read, // a PNG file, or no picture (an empty file)
        Broken // not a whole PNG file within the cap: the stream's status is set
    };

    // Reads one picture. png gets the file's bytes (empty for no picture);
    // without png the file is only stepped over. declared gets the size the
    // file's header gives.
    static Result read(QDataStream &stream, qint64 maxBytes, QByteArray *png, QSize *declared);

    // Writes one picture in the same form; an empty png is no picture.
    static void write(QDataStream &stream, const QByteArray &png);

    // The PNG file of an image, the bytes the data-stream form carries.
    static QByteArray encode(const QImage &image);
};

#endif // ZELSTREAMEDPNG_H
