// The copy without pictures over any bytes: the plan, told from headers alone, lists its edits in
// order, and the copy made by it is as long as the plan makes it and holds every byte of the file
// outside the edits where the edits keep every length.
#include "FuzzSupport.h"

#include "base/SourceFile.h"
#include "tools/CoverlessCopy.h"

#include <sys/stat.h>
#include <unistd.h>

using FuzzSupport::check;

namespace {

QByteArray contentsOf(const FileDescriptor &file)
{
    struct stat status;
    check(::fstat(file.get(), &status) == 0, "the copy can be measured");
    QByteArray bytes(qsizetype(status.st_size), Qt::Uninitialized);
    check(::pread(file.get(), bytes.data(), size_t(bytes.size()), 0) == bytes.size(), "the copy can be read");
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzSupport::ensureApplication();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const FuzzSupport::MemoryFile file(input);
    const SourceFile source = SourceFile::open(file.url());
    const CoverlessPlan plan = CoverlessCopy::plan(source);
    check(plan.pictureBytes >= 0, "pictures take no fewer than no bytes");
    qint64 reached = 0;
    bool sameLengths = true;
    for (const CoverlessPlan::Edit &edit : plan.edits) {
        check(reached <= edit.start && edit.start <= edit.end, "edits lie in order");
        reached = edit.end;
        sameLengths = sameLengths && edit.length() == edit.end - edit.start;
    }
    if (plan.edits.empty())
        return 0;

    // No folder is there: the copy is made in memory.
    const FileDescriptor copy = CoverlessCopy::make(source, plan, [] { return FileDescriptor(); });
    const QByteArray copied = contentsOf(copy);
    if (!sameLengths)
        return 0;
    check(copied.size() == input.size(), "a copy whose edits keep every length is as long as the file");
    qint64 from = 0;
    for (const CoverlessPlan::Edit &edit : plan.edits) {
        const qint64 start = std::min<qint64>(edit.start, input.size());
        check(copied.sliced(from, start - from) == input.sliced(from, start - from), "the copy holds the file between edits");
        from = std::max(from, std::min<qint64>(edit.end, input.size()));
        if (edit.hole)
            check(copied.sliced(start, from - start) == QByteArray(from - start, '\0'), "a hole reads as zeros");
    }
    check(copied.sliced(from) == input.sliced(from), "the copy holds the file after the last edit");
    return 0;
}
