// The atom walk over any bytes: the listing of children at every depth, the top-level walk of a file
// and the three readers of finished files. The listing and the file walk read headers by the same
// rules, so they must agree on where the top-level "moov" atoms are.
#include "FuzzSupport.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4Atoms.h"
#include "mp4/MP4ChapterLanguage.h"
#include "mp4/MP4EditList.h"
#include "mp4/MP4TrackReader.h"

#include <system_error>

using namespace MP4Atoms;
using namespace MP4ChapterLanguage;
using namespace MP4TrackReader;
using FuzzSupport::check;

namespace {

constexpr int deepest = 16;

// Every listed atom starts where the one before it ended, from the range's start, its size field
// gives its extent inside the range, and nothing that could be listed follows the last one: writing
// the listed atoms back in order gives the listed part of the range unchanged.
void walk(const QByteArray &bytes, Range range, int depth, int &budget)
{
    const QList<Atom> atoms = children(bytes, range);
    qsizetype position = range.lower;
    for (const Atom &atom : atoms) {
        check(atom.start == position, "children lie one after another");
        const qsizetype header = atom.body.lower - atom.start;
        check(header == 8 || header == 16, "a header is 8 or 16 bytes");
        check(atom.body.lower <= atom.body.upper && atom.body.upper <= range.upper, "a child lies in its range");
        check(atom.type == bytes.sliced(atom.start + 4, 4), "the type is the bytes after the size");
        const quint32 size32 = read32(bytes, atom.start);
        const qint64 extent = atom.body.upper - atom.start;
        const bool sized = size32 == 0 ? atom.body.upper == range.upper
            : size32 == 1              ? header == 16 && qint64(read64(bytes, atom.start + 8)) == extent
                                       : header == 8 && qint64(size32) == extent;
        check(sized, "the size field gives the atom's extent");
        check(child(bytes, atom.type, range).value_or(atom).start <= atom.start, "child() finds the first of a type");
        position = atom.body.upper;
        if (--budget > 0 && depth < deepest)
            walk(bytes, atom.body, depth + 1, budget);
    }
    check(children(bytes, Range{position, range.upper}).isEmpty(), "the listing stops only before unreadable bytes");
}

// The top-level walk through the file agrees with the listing of the same bytes.
void compareTopLevel(const QByteArray &input, const InPlaceFile &file)
{
    const QList<Atom> listed = children(input, Range{0, input.size()});
    std::optional<Atom> firstMoov, lastMoov;
    for (const Atom &atom : listed) {
        if (atom.type == "moov") {
            firstMoov = firstMoov.value_or(atom);
            lastMoov = atom;
        }
    }
    const qsizetype listedEnd = listed.isEmpty() ? 0 : listed.last().body.upper;
    for (const Occurrence which : {Occurrence::first, Occurrence::last}) {
        std::optional<Location> moov;
        try {
            moov = findMoov(file, which);
        } catch (const MalformedAtom &) {
            check(input.size() - listedEnd >= 8, "the walk fails only where the listing stops early");
            continue;
        }
        const std::optional<Atom> expected = which == Occurrence::first ? firstMoov : lastMoov;
        check(moov.has_value() == expected.has_value(), "the walk and the listing find the same moov");
        if (!moov)
            continue;
        check(moov->offset == expected->start && moov->offset + moov->size == expected->body.upper
                  && moov->headerLength == expected->body.lower - expected->start,
              "the walk and the listing place the moov alike");
        const QByteArray atom = readAtom(file, *moov);
        check(atom == input.sliced(moov->offset, moov->size), "readAtom gives the moov's bytes");
        check(readHeader(file, moov->offset, file.length()) == Header{moov->size, QByteArrayLiteral("moov"), moov->headerLength},
              "the moov's header reads back");
    }
}

void readFinishedFile(const QUrl &url)
{
    try {
        if (const std::optional<ChapterTrack> track = readChapterTrack(url)) {
            check(track->sampleCount >= 0, "a sample count is not negative");
            check(track->language.isEmpty() || pack(track->language) != 0, "a language reads as three letters");
        }
    } catch (const MalformedAtom &) {
        // The chapter track reader fails as a malformed file.
    }
    try {
        const std::optional<qint64> count = readSoundSampleCount(url, 1 << 20);
        check(!count || *count >= 0, "a sample count is not negative");
    } catch (const MalformedAtom &) {
        // The sample counter fails as a malformed file.
    }
    try {
        if (const std::optional<MP4EditList::SoundEdits> track = MP4EditList::read(url, 1 << 20)) {
            check(!MP4EditList::startsAtPriming(*track, 44100) || track->edits.size() <= 1,
                  "a copy plays as the file only with one edit at most");
        }
    } catch (const MalformedAtom &) {
        // The edit list reader fails only as a malformed file.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray input = FuzzSupport::bytes(data, size);
    int budget = 4096;
    walk(input, Range{0, input.size()}, 0, budget);

    const FuzzSupport::MemoryFile file(input);
    {
        const InPlaceFile opened(file.url(), InPlaceFile::Mode::read);
        compareTopLevel(input, opened);
    }
    readFinishedFile(file.url());
    check(file.contents() == input, "reading leaves the file as it was");

    if (input.size() >= 2) {
        const quint16 packed = quint16(quint8(input[0]) << 8 | quint8(input[1]));
        const QString code = unpack(packed);
        check(code.isEmpty() || pack(code) == packed, "a language unpacked packs back to the same field");
    }
    return 0;
}
