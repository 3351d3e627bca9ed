#ifndef ID3V2NESTING_H
#define ID3V2NESTING_H

#include <QByteArray>

#include <taglib/tiostream.h>

// TagLib reads the frames embedded in an ID3v2 chapter ("CHAP") or table of
// contents ("CTOC") by recursion, one level of the program's stack for every
// chapter frame inside another: a tag of a megabyte that is nothing but
// chapters nested in each other ran a scanning thread out of stack and took
// the server down. Real files embed titles and pictures in their chapters,
// not further chapters.
constexpr int maxId3v2ChapterNesting = 16;

// Whether the ID3v2 tag in tag (its header first), read as TagLib reads it,
// nests chapter frames more than maxDepth deep. Compressed chapter frames are
// inflated to look inside them; one that inflates beyond what a tag may hold
// counts as too deep.
bool id3v2ChaptersNestDeeperThan(const QByteArray &tag, int maxDepth);

// The same for the ID3v2 tags TagLib finds in stream: the one it begins
// with, and those in the "ID3 " chunks of a RIFF (WAV) or FORM (AIFF) file.
// Leaves the stream at its start.
bool id3v2TagsNestDeeperThan(TagLib::IOStream &stream, int maxDepth);

// The same for the ID3v2 tag at offset at of stream, of which available bytes
// lie in what holds it (a WAV file's ID3 chunk where our walk of its chunks
// finds it). Leaves the stream at its start.
bool id3v2TagAtNestsDeeperThan(TagLib::IOStream &stream, long long at, long long available, int maxDepth);

#endif // ID3V2NESTING_H
