#include "mp4nesting.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// The atoms whose content TagLib reads as further atoms, and the bytes it
// passes over before the first of them.
bool isContainer(const TagLib::ByteVector &name, long *skip)
{
    static const char *const containers[]
        = { "moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd" };
    for (const char *container : containers) {
        if (name == TagLib::ByteVector(container, 4)) {
            *skip = name == "meta" ? 4 : (name == "stsd" ? 8 : 0);
            return true;
        }
    }
    return false;
}

// One atom's place: where it starts, what its length claims (from its
// start), and where its content begins.
struct AtomPlace
{
    TagLib::ByteVector name;
    long long at = 0;
    long long length = 0;
    long long content = 0;
};

// The atoms between begin and end, as TagLib reads them; false when one
// claims more than end. Fewer than 8 bytes left (a terminator some writers
// put at the end of "udta") end the walk.
bool atomsFit(TagLib::IOStream &stream, long long begin, long long end, long long fileEnd,
    std::vector<AtomPlace> *atoms)
{
    long long at = begin;
    while (at + 8 <= end && at <= LONG_MAX) {
        stream.seek(long(at));
        const TagLib::ByteVector header = stream.readBlock(8);
        if (header.size() != 8)
            return false;
        AtomPlace atom { header.mid(4, 4), at, header.toUInt(0, true), at + 8 };
        if (atom.length == 0) {
            // Up to the end of the file, as TagLib takes it.
            atom.length = fileEnd - at;
        } else if (atom.length == 1) {
            const TagLib::ByteVector wide = stream.readBlock(8);
            if (wide.size() != 8)
                return false;
            atom.length = wide.toLongLong(0, true);
            atom.content = at + 16;
        }
        if (atom.length < 8 || atom.length > end - at)
            return false;
        atoms->push_back(atom);
        at += atom.length;
    }
    return true;
}

} // namespace

bool mp4AtomsRunPastTheirEnds(TagLib::IOStream &stream)
{
    // The atoms the tag library's save measures itself by: the file's, and
    // those on the way to the tag (moov, udta, meta), whose sizes it grows
    // and whose neighbours of the tag it takes as padding.
    const long long fileEnd = stream.length();
    const char *const path[] = { "moov", "udta", "meta" };
    std::vector<AtomPlace> atoms;
    bool fit = atomsFit(stream, 0, fileEnd, fileEnd, &atoms);
    for (const char *name : path) {
        if (!fit)
            break;
        const auto found = std::find_if(
            atoms.cbegin(), atoms.cend(), [name](const AtomPlace &atom) { return atom.name == name; });
        if (found == atoms.cend())
            break;
        const AtomPlace container = *found;
        // A "meta" atom's children follow its version and flags.
        const long long begin = container.content + (container.name == "meta" ? 4 : 0);
        atoms.clear();
        fit = atomsFit(stream, begin, container.at + container.length, fileEnd, &atoms);
    }
    stream.seek(0);
    return !fit;
}

bool mp4AtomsNestDeeperThan(TagLib::IOStream &stream, int maxDepth)
{
    const long long fileEnd = stream.length();
    // The ends of the container atoms around the next header, outermost first.
    std::vector<long long> ends;
    long long at = 0;
    bool deeper = false;
    while (true) {
        while (!ends.empty() && at >= ends.back())
            ends.pop_back();
        if (at + 8 > fileEnd || at > LONG_MAX)
            break;
        stream.seek(long(at));
        const TagLib::ByteVector header = stream.readBlock(8);
        if (header.size() != 8)
            break;
        long long length = header.toUInt(0, true);
        long long headerLength = 8;
        if (length == 0) {
            length = fileEnd - at;
        } else if (length == 1) {
            const TagLib::ByteVector wide = stream.readBlock(8);
            if (wide.size() != 8)
                break;
            const long long value = wide.toLongLong(0, true);
            if (value < 0 || value > LONG_MAX)
                break;
            length = value;
            headerLength = 16;
        }
        // TagLib reads nothing after an atom shorter than its header.
        if (length < 8)
            break;
        long skip = 0;
        if (isContainer(header.mid(4, 4), &skip)) {
            if (int(ends.size()) >= maxDepth) {
                deeper = true;
                break;
            }
            ends.push_back(at + length);
            at += headerLength + skip;
        } else {
            at += length;
        }
    }
    stream.seek(0);
    return deeper;
}

bool mayBeMp4File(TagLib::IOStream &stream)
{
    static const char *const extensions[] = { "m4a", "m4r", "m4b", "m4p", "mp4", "3g2", "m4v" };
    const QString suffix = QFileInfo(QFile::decodeName(stream.name())).suffix();
    for (const char *extension : extensions) {
        if (suffix.compare(QLatin1String(extension), Qt::CaseInsensitive) == 0)
            return true;
    }
    // Names TagLib does not know are judged by their content.
    stream.seek(4);
    const bool typed = stream.readBlock(4) == "ftyp";
    stream.seek(0);
    return typed;
}
