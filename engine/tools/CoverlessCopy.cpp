/*
 * Plans and builds the copy of a source in which rewritten headers and holes stand where its
 * pictures were. plan() strips leading ID3v2 tags, picks a container by its first bytes and joins
 * both sets of edits. make() clips those edits to the file, then fill() alternates copied ranges
 * with replacement bytes into an unnamed file, or into memory when the folder fails. shared()
 * wraps make() with a list of weak references under one lock, so runs on the same stamp get the
 * same descriptor.
 */
#include "CoverlessCopy.h"

#include "model/AppLogger.h"
#include "model/TempWorkspace.h"
#include "mp4/InPlaceFile.h"
#include "tools/FlacPictures.h"
#include "tools/ID3Pictures.h"
#include "tools/MP4Pictures.h"
#include "tools/MatroskaAttachments.h"
#include "tools/OggPictures.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace CoverlessCopy {

namespace {

[[noreturn]] void throwSystemError(const char *what, int error)
{
    throw std::system_error(error, std::generic_category(), what);
}

// The containers whose pictures a copy leaves out, told by their first bytes.
struct Container
{
    bool (*recognises)(QByteArrayView head);
    // `offset` is where the container begins, after any leading ID3v2 tags. The MPEG-4 and RIFF
    // entries below plan only at offset 0 and otherwise give an empty plan.
    CoverlessPlan (*plan)(const InPlaceFile &file, qint64 offset);
};

// The atoms an MPEG-4 or QuickTime file starts with.
bool startsAsMPEG4(QByteArrayView head)
{
    if (head.size() < 8)
        return false;
    // The atom's type follows its 4-byte size, so the name sits at bytes 4 to 7.
    const QByteArrayView type = head.sliced(4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "wide" || type == "free" || type == "skip";
}

// plan() takes the first entry that recognises the head and looks no further, so an entry must not
// match another container's first bytes.
const std::array<Container, 5> containers{{
    {&startsAsMPEG4,
     [](const InPlaceFile &file, qint64 offset) { return offset == 0 ? MP4Pictures::plan(file) : CoverlessPlan(); }},
    {[](QByteArrayView head) { return head.startsWith("fLaC"); }, &FlacPictures::plan},
    {[](QByteArrayView head) { return head.startsWith("OggS"); }, &OggPictures::plan},
    {[](QByteArrayView head) { return head.startsWith("\x1A\x45\xDF\xA3"); }, &MatroskaAttachments::plan},
    {[](QByteArrayView head) { return head.startsWith("RIFF") || head.startsWith("RIFX") || head.startsWith("FORM"); },
     [](const InPlaceFile &file, qint64 offset) { return offset == 0 ? ID3Pictures::planChunks(file) : CoverlessPlan(); }},
}};

// Copies [start, end) of `from` to `to` at `at`.
void copyRange(int from, int to, qint64 start, qint64 end, qint64 at)
{
    // copy_file_range advances `in` and `out` itself, which is why a partial copy just loops. The
    // buffered path below has to move both by hand.
    loff_t in = start;
    loff_t out = at;
    while (in < end) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t(end - in), 0);
        if (copied > 0)
            continue;
        // Nothing copied before `end` means the source has become shorter than the length the
        // edits were checked against. Without the throw this loop would never finish.
        if (copied == 0)
            throwSystemError("copy_file_range", EIO);
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            throwSystemError("copy_file_range", errno);
        // Across file systems, or where the kernel cannot: through a buffer.
        std::vector<char> buffer(1 << 20);
        // Starts from wherever the kernel copy got to and runs to `end`, so the outer loop ends
        // with it.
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

void writeAll(int to, const QByteArray &bytes, qint64 at)
{
    // pwrite may take only part of the bytes, so the loop goes on from what was written.
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t put = ::pwrite(to, bytes.constData() + written, size_t(bytes.size() - written), at + written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throwSystemError("pwrite", put < 0 ? errno : EIO);
        written += put;
    }
}

// The edits that lie inside a file of `length` bytes, in order; a hole that runs past the end is cut
// there.
std::vector<CoverlessPlan::Edit> editsWithin(const CoverlessPlan &plan, qint64 length)
{
    std::vector<CoverlessPlan::Edit> edits;
    qint64 reached = 0;
    for (CoverlessPlan::Edit edit : plan.edits) {
        // In a file of 1000 bytes a hole [900, 1200) becomes [900, 1000). One starting at 1200
        // ends up with its end before its start and is dropped below.
        if (edit.hole)
            edit.end = std::min(edit.end, length);
        // An edit that overlaps the one kept before it, or whose replacement bytes would cover a
        // range past the end, is dropped whole, and its range is copied as it stands. fill()
        // relies on this order, since it only moves forward.
        if (edit.start < reached || edit.end > length || edit.end < edit.start)
            continue;
        reached = edit.end;
        edits.push_back(std::move(edit));
    }
    return edits;
}

// Fills `copy` from `from`, a file of `length` bytes.
void fill(int from, qint64 length, const std::vector<CoverlessPlan::Edit> &edits, const FileDescriptor &copy)
{
    // Holes keep their length and only replacements change the total: 1000 bytes with [100, 200)
    // replaced by 40 bytes make 940.
    qint64 total = length;
    for (const CoverlessPlan::Edit &edit : edits)
        total += edit.length() - (edit.end - edit.start);
    // Setting the full size first lets fill() step over holes without writing. They then read as
    // zeros, even one that ends the file.
    if (::ftruncate(copy.get(), total) != 0)
        throwSystemError("ftruncate", errno);
    qint64 in = 0;
    qint64 out = 0;
    for (const CoverlessPlan::Edit &edit : edits) {
        copyRange(from, copy.get(), in, edit.start, out);
        out += edit.start - in;
        if (!edit.hole)
            writeAll(copy.get(), edit.bytes, out);
        // `out` moves by what the copy holds and `in` by what the source held, so the two drift
        // apart once a replacement differs in length from its range.
        out += edit.length();
        in = edit.end;
    }
    copyRange(from, copy.get(), in, length, out);
}

FileDescriptor inFolder(const std::function<FileDescriptor()> &folder)
{
    const FileDescriptor opened = folder();
    // O_TMPFILE makes a file that has no name, so nothing needs deleting. The folder's descriptor
    // may close on return without affecting it.
    FileDescriptor copy(::openat(opened.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy.isValid())
        throwSystemError("open", errno);
    return copy;
}

FileDescriptor inMemory()
{
    FileDescriptor copy(::memfd_create("coverless", MFD_CLOEXEC));
    if (!copy.isValid())
        throwSystemError("memfd_create", errno);
    return copy;
}

// The copies that runs hold now, by the stamp of the file each was made from.
struct Held
{
    // FFmpegProcess and other holders own the copy; this entry only finds it again while its
    // source's stamp is equal.
    FileStamp stamp;
    // Weak, so that the list never keeps a copy's disk space or memory in use after its last
    // holder has gone.
    std::weak_ptr<const FileDescriptor> copy;
};

} // namespace

CoverlessPlan plan(const SourceFile &source)
{
    try {
        const InPlaceFile file(source.descriptor());
        // ffmpeg reads ID3v2 tags at the start of any file before its container.
        ID3Pictures::Tags tags = ID3Pictures::plan(file, 0);
        // Twelve bytes are enough for each test in `containers`, the longest of which looks at the
        // first eight.
        const QByteArray head = file.read(tags.end, 12);
        for (const Container &container : containers) {
            if (container.recognises(head)) {
                // The container's edits lie after the tags', as append() needs.
                tags.plan.append(container.plan(file, tags.end));
                break;
            }
        }
        return tags.plan;
    } catch (const std::exception &) {
        // A file that cannot be parsed counts as one without pictures, so edits already found in
        // its tags are given up too.
        return {};
    }
}

FileDescriptor make(const SourceFile &source, const CoverlessPlan &plan, const std::function<FileDescriptor()> &folder)
{
    const InPlaceFile file(source.descriptor());
    const int from = source.descriptor().get();
    const std::vector<CoverlessPlan::Edit> edits = editsWithin(plan, file.length());
    try {
        FileDescriptor copy = inFolder(folder);
        fill(from, file.length(), edits, copy);
        return copy;
    } catch (const std::system_error &failure) {
        // What the copy would really occupy: a 900 MiB file with an 800 MiB hole holds 100 MiB and
        // may go to memory, although its size stays 900 MiB.
        qint64 held = file.length();
        for (const CoverlessPlan::Edit &edit : edits)
            held += (edit.hole ? 0 : edit.length()) - (edit.end - edit.start);
        if (held > largestInMemory)
            throw;
        AppLogger::shared().info(QStringLiteral("No copy without the pictures could be made in the work folder (")
                                 + QString::fromLocal8Bit(failure.what()) + QStringLiteral("); making it in memory"));
        try {
            FileDescriptor copy = inMemory();
            fill(from, file.length(), edits, copy);
            return copy;
        } catch (const std::system_error &) {
            // The folder's error is reported rather than the memory one, because the folder is
            // where the copy was meant to be.
            throw failure;
        }
    }
}

std::shared_ptr<const FileDescriptor> shared(const SourceFile &source, const CoverlessPlan &plan,
                                             const std::function<FileDescriptor()> &folder)
{
    static std::mutex lock;
    static std::vector<Held> held;
    // Held while make() runs, so a second run on the same file waits and then finds the finished
    // copy. Runs on other files wait as well.
    const std::lock_guard guard(lock);
    std::erase_if(held, [](const Held &entry) { return entry.copy.expired(); });
    for (const Held &entry : held) {
        if (entry.stamp == source.stamp()) {
            // The last holder may let go between the clean-up above and this line. lock() then
            // gives null and a new copy is made.
            if (std::shared_ptr<const FileDescriptor> copy = entry.copy.lock())
                return copy;
        }
    }
    auto copy = std::make_shared<const FileDescriptor>(make(source, plan, folder));
    held.push_back(Held{source.stamp(), copy});
    return copy;
}

FileDescriptor folder()
{
    return TempWorkspace::openPrivateRoot();
}

} // namespace CoverlessCopy
