#pragma once

#include "base/FileDescriptor.h"
#include "base/SourceFile.h"
#include "tools/CoverlessPlan.h"

#include <QString>
#include <functional>
#include <memory>

// A copy of a source file whose attached pictures the tools will not read. ffmpeg's demuxers load a
// file's pictures whole as they open it, whatever a run asks of it, so a file with very large
// pictures cannot be opened within a memory bound. The copy's demuxer skips where they were and
// reads everything else as it stands in the file: the same streams, the same edit lists and chunk
// offsets, the same tags (CoverlessPlan tells how for each container).
namespace CoverlessCopy {

// What a copy of `source` leaves out, told from the headers of its containers alone: MPEG-4 item
// lists, ID3v2 tags (at the start of any file, and in WAV and AIFF chunks), FLAC metadata, Matroska
// attachments and the comments of Ogg streams. An empty plan for a file that holds no picture the
// tools would load, or whose headers cannot be read.
CoverlessPlan plan(const SourceFile &source);

// The copy of `source` that `plan` describes, read through the source's descriptor, as a file
// without a name in the folder that `folder` opens, gone once its descriptor closes. When no file can be made or
// filled there, the copy is made in memory instead, if what it holds besides its holes is at most
// largestInMemory bytes. Throws std::system_error, with the folder's error, when neither can be made.
FileDescriptor make(const SourceFile &source, const CoverlessPlan &plan, const std::function<FileDescriptor()> &folder);

// The copy of `source` that a run reading the same file at the same time already holds, or a new one
// (make()): the runs that read one file side by side, as the stretches of a transcode do, share one
// copy, which goes with the last of them.
std::shared_ptr<const FileDescriptor> shared(const SourceFile &source, const CoverlessPlan &plan,
                                             const std::function<FileDescriptor()> &folder);

// The most bytes a copy may hold in memory.
inline constexpr qint64 largestInMemory = 256 << 20;

// The folder copies are made in: the private work folder, checked as a workspace's root is and
// opened (TempWorkspace::openPrivateRoot()). Throws std::system_error when it is refused or cannot
// be made.
FileDescriptor folder();

} // namespace CoverlessCopy
