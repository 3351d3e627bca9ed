#ifndef MP4NESTING_H
#define MP4NESTING_H

#include <taglib/tiostream.h>

// TagLib reads the atoms of an MP4 file by recursion, one level of the
// program's stack for every container atom inside another: a file of half a
// megabyte that is nothing but "moov" atoms nested in each other ran a
// scanning thread out of stack and took the server down. The largest real
// nesting (moov/trak/mdia/minf/stbl/stsd, moov/udta/meta/ilst) is a handful
// of levels.
constexpr int maxMp4Nesting = 32;

// Whether stream, read as TagLib reads an MP4 file, nests its container
// atoms more than maxDepth deep. Walks the atom headers without recursion
// and leaves the stream at its start.
bool mp4AtomsNestDeeperThan(TagLib::IOStream &stream, int maxDepth);

// Whether an atom of stream that the tag library's save goes by (one of the
// file's, or of "moov", "udta" and "meta") claims more bytes than the atom
// around it (or the file) holds: a damaged file, whose save the tag library
// fills with padding for the bytes it believes the atom holds. Leaves the
// stream at its start.
bool mp4AtomsRunPastTheirEnds(TagLib::IOStream &stream);

// Whether TagLib takes the file for an MP4 file: by the extension of its
// name, or by the "ftyp" atom that begins it.
bool mayBeMp4File(TagLib::IOStream &stream);

#endif // MP4NESTING_H
