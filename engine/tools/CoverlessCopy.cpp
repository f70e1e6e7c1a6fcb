#include "CoverlessCopy.h"

#include "mp4/InPlaceFile.h"
#include "mp4/MP4Atoms.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace CoverlessCopy {

namespace {

struct Span
{
    qint64 start = 0;
    qint64 end = 0;
};

[[noreturn]] void throwSystemError(const char *what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The atoms of `type` laid one after another in [start, end) of `file`.
std::vector<Span> childrenOf(const InPlaceFile &file, qint64 start, qint64 end, const QByteArray &type)
{
    std::vector<Span> found;
    for (qint64 at = start; end - at >= 8;) {
        const MP4Atoms::Header header = MP4Atoms::readHeader(file, at, end);
        if (header.type == type)
            found.push_back({at + header.headerLength, at + header.size});
        at += header.size;
    }
    return found;
}

// The whole "covr" atoms of the item lists of moov/udta/meta/ilst.
std::vector<Span> covers(const InPlaceFile &file)
{
    std::vector<Span> found;
    for (const Span &moov : childrenOf(file, 0, file.length(), "moov")) {
        for (const Span &udta : childrenOf(file, moov.start, moov.end, "udta")) {
            for (Span meta : childrenOf(file, udta.start, udta.end, "meta")) {
                // A full box in MPEG-4 files, a plain one in QuickTime files: the version and flags
                // are four zero bytes, where a child would begin with its size.
                if (file.read(meta.start, 4) == QByteArray(4, '\0'))
                    meta.start += 4;
                for (const Span &ilst : childrenOf(file, meta.start, meta.end, "ilst")) {
                    for (const Span &covr : childrenOf(file, ilst.start, ilst.end, "covr"))
                        found.push_back({covr.start - 8, covr.end});
                }
            }
        }
    }
    return found;
}

void copyRange(int from, int to, qint64 start, qint64 end)
{
    loff_t in = start;
    loff_t out = start;
    while (in < end) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(end - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            throwSystemError("copy_file_range", EIO);
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            throwSystemError("copy_file_range", errno);
        // Across file systems, or where the kernel cannot: through a buffer.
        std::vector<char> buffer(1 << 20);
        while (in < end) {
            const ssize_t got = ::pread(from, buffer.data(), std::min<qint64>(qint64(buffer.size()), end - in), in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throwSystemError("pread", got < 0 ? errno : EIO);
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::pwrite(to, buffer.data() + written, size_t(got - written), out + written);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    throwSystemError("pwrite", errno);
                written += put;
            }
            in += got;
            out += got;
        }
    }
}

struct Covers
{
    std::vector<Span> atoms;
    qint64 fileLength = 0;
};

Covers coversOf(const SourceFile &source)
{
    try {
        const InPlaceFile file(source.descriptor());
        if (file.read(4, 4) != "ftyp")
            return {};
        return {covers(file), file.length()};
    } catch (const MP4Atoms::MalformedAtom &) {
        return {};
    }
}

} // namespace

qint64 coverBytes(const SourceFile &source)
{
    qint64 bytes = 0;
    for (const Span &atom : coversOf(source).atoms)
        bytes += atom.end - atom.start;
    return bytes;
}

std::optional<FileDescriptor> make(const SourceFile &source, const FileDescriptor &folder)
{
    const Covers found = coversOf(source);
    const std::vector<Span> &pictures = found.atoms;
    const qint64 length = found.fileLength;
    if (pictures.empty())
        return std::nullopt;

    FileDescriptor copy(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy.isValid())
        throwSystemError("open", errno);
    if (::ftruncate(copy.get(), length) != 0)
        throwSystemError("ftruncate", errno);
    const int from = source.descriptor().get();
    qint64 at = 0;
    for (const Span &picture : pictures) {
        copyRange(from, copy.get(), at, picture.start + 4);
        if (const ssize_t put = ::pwrite(copy.get(), "free", 4, picture.start + 4); put != 4)
            throwSystemError("pwrite", put < 0 ? errno : EIO);
        at = picture.end;
    }
    copyRange(from, copy.get(), at, length);
    return copy;
}

} // namespace CoverlessCopy
