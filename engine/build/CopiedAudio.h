#pragma once

#include "build/AudioPipeline.h"
#include "build/BookAudio.h"
#include "build/BookPackager.h"
#include "build/UnitRecord.h"
#include "build/WrittenAudio.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QUrl>
#include <optional>
#include <stop_token>

// The book's audio copied from its sources' frames, in two steps: the sources give every unit's
// length from the frames its file stores before any audio streams, so that the book's mux can be
// prepared for those lengths; then write() streams the audio straight into that mux. Passthrough
// copies every unit from its own file, hybrid (HybridAudio) some from files it encoded first.
class CopiedAudio
{
public:
    using Progress = AudioPipeline::Progress;

    explicit CopiedAudio(FFmpegTools tools);

    // Every unit copied from its own file, with the frames the file stores: read from an MPEG-4
    // sound track or an ADTS file without a tool, counted by ffprobe for any other file.
    BookAudio::Sources sources(const QList<UnitRecord> &units, std::stop_token stop = {}) const;
    // Streams the sources into the book through `mux`. Joinable sources go first through one run
    // that reads them all, held open at once, from `list`; the book it writes is kept only when its
    // sound track holds every stored frame, each 1024 samples long. Any other book, sources that
    // cannot be opened, or a run that fails, stream their files through the pipeline instead.
    WrittenAudio write(const BookAudio::Sources &sources, const BookPackager::Mux &mux, const QUrl &list,
                       const Progress &progress = {}, std::stop_token stop = {}) const;

    const FFmpegTools tools;

private:
    // The joined copy of write(): the units as the book it wrote holds them, when it holds every
    // stored frame of the sources; nothing when the pipeline must do it. The book's last frame ends
    // where its file's edit list has a player stop, and so does its unit.
    std::optional<QList<UnitRecord>> joinedCopy(const BookAudio::Sources &sources, const BookPackager::Mux &mux,
                                                const QUrl &list, const Progress &progress, std::stop_token stop) const;
};
