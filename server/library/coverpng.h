#ifndef COVERPNG_H
#define COVERPNG_H

class QImage;
class QIODevice;

// Writes the picture to the device as a PNG file, the cover file a scan
// stores for a folder picture or an embedded one.
//
// The file is the one QImage::save(device, "png") writes (the same colour
// type and bit depth, the same pixels, the same chunks around the pixel
// data: pHYs, the text chunks, the colour profile, the offset), with its
// pixel data packed faster: every row takes the Paeth filter and zlib packs
// it as runs. Qt's default lets libpng try all five filters on every row
// and packs with zlib's default strategy, which made covers the most costly
// part of a scan: a photograph of 1000 x 1000 took 240 ms rather than
// 50 ms, for a file 0.4 % smaller; a drawn picture of flat colours, 27 ms
// rather than 19, 5 % smaller. The rows are filtered here, straight from
// the picture's pixels, and packed into IDAT chunks of up to 64 KiB; libpng
// writes the chunks around them. Through libpng's own row filtering and
// pixel transforms the same files took a third longer again (1000 x 1000:
// 24 ms rather than 17.5 for a photograph, 10.5 rather than 7 for the
// drawn picture).
//
// Pictures decoded from JPEG files (32-bit RGB, 8-bit grey) and 32-bit
// pictures with alpha take this way; any other format is written by
// QImage::save as it stands. False when the picture is null or the device
// refuses the bytes.
bool writeCoverPng(const QImage &image, QIODevice *device);

#endif // COVERPNG_H
