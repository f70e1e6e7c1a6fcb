#pragma once

#include "base/FileDescriptor.h"
#include "base/SourceFile.h"

#include <QString>
#include <optional>

// A copy of an MPEG-4 file whose cover pictures the tools will not read. ffmpeg's demuxer loads an
// item list's "covr" atom whole as it opens the file, so a file with a very large picture cannot be
// opened within a memory bound. In the copy every such atom is renamed "free", which the demuxer
// skips, and its contents are left a hole of the file: the copy takes no room for the picture, and
// every other byte stands where it stood, so the audio's chunk offsets stay right.
namespace CoverlessCopy {

// The bytes of the cover pictures of `source`, told by their atoms' headers alone; 0 for a file that
// is no MPEG-4 file or holds none. Errors reading the file pass through.
qint64 coverBytes(const SourceFile &source);

// The copy of `source`, read through its descriptor, as a file without a name in the folder open at
// `folder` that is gone once the descriptor closes. Nothing when the file is no MPEG-4 file or holds
// no cover picture; throws std::system_error when the copy cannot be made.
std::optional<FileDescriptor> make(const SourceFile &source, const FileDescriptor &folder);

} // namespace CoverlessCopy
