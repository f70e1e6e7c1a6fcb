#pragma once

#include "build/AudioPipeline.h"
#include "build/BookPackager.h"
#include "plan/BuildPlanner.h"
#include "build/StretchedTranscode.h"
#include "build/UnitRecord.h"
#include "model/AudioFileInfo.h"
#include "model/EncodingSettings.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <stop_token>

// The book's audio in each processing mode, streamed through the pipeline.
//
// The copy paths go in two steps: their sources give every unit's length from the frames its file
// stores before any audio streams, so that the book's mux can be prepared for those lengths; then
// copy() streams the audio straight into that mux. Transcode in stretches learns the lengths before
// it encodes, and its joined stream goes straight into the book's mux too; one encoder writes the
// audio file that is muxed afterwards. Each path gives its units with the exact length in seconds of each as it was written,
// which the copy paths take from the frames that really went through.
class BookAudio
{
public:
    using Progress = AudioPipeline::Progress;

    // What the copy paths copy: the file each unit's frames come from, and the units with the
    // frames those files store and the lengths they make, which the copy will give: the last unit
    // of joinable sources ends where its file's last frame does, as the book of a joined copy ends.
    struct Sources
    {
        QList<UnitRecord> units;
        QList<QUrl> files;
        // The rate of every unit's audio; 0 when each is at its own file's rate.
        int sampleRate = 0;
        // Passthrough's files all hold the same streams, have their edit lists skip as many samples,
        // are few enough to hold open at once, and each is a whole MPEG-4 file whose sound track
        // gave its count, so that one run may mux them all through a concat list.
        bool joinable = false;
        // The copy's progress f within the path's: (before + f × weight) / denominator.
        double progressBefore = 0;
        double progressWeight = 1;
        double progressDenominator = 1;

        bool operator==(const Sources &) const = default;
    };

    // The units as a path wrote them, each with its delivered frames and its length.
    struct Written
    {
        QList<UnitRecord> units;
        // The mux the audio streamed into, which wrote the book; nothing when the audio went to a
        // file that is muxed afterwards.
        std::optional<BookPackager::Mux> streamedInto;
    };

    explicit BookAudio(FFmpegTools tools);

    // Every unit copied from its own file, with the frames the file stores: read from an MPEG-4
    // sound track or an ADTS file without a tool, counted by ffprobe for any other file.
    Sources passthroughSources(const QList<UnitRecord> &units, std::stop_token stop = {}) const;
    // Encodes the units that are not copied to the plan's target format, each on its own, and gives
    // them with the copied ones, each with the frames of the file it is copied from.
    Sources hybridSources(const QList<UnitRecord> &units, const BuildPlanner::Plan &plan,
                          const EncodingSettings &settings, const TempWorkspace &workspace,
                          const Progress &progress = {}, std::stop_token stop = {}) const;
    // Streams the sources into the book through `mux`. Joinable sources go first through one run
    // that reads them all, held open at once, from `list`; the book it writes is kept only when its
    // sound track holds every stored frame, each 1024 samples long. Any other book, sources that
    // cannot be opened, or a run that fails, stream their files through the pipeline instead.
    Written copy(const Sources &sources, const BookPackager::Mux &mux, const QUrl &list, const Progress &progress = {},
                 std::stop_token stop = {}) const;
    // Encodes the units in stretches into the mux `into` prepares once their lengths are known, or,
    // for a short book or stretches that cannot be joined, with one encoder into the audio file
    // `output`.
    Written transcode(const QList<UnitRecord> &units, const EncodingSettings &settings,
                      const StretchedTranscode::Into &into, const QUrl &output, const Progress &progress = {},
                      std::stop_token stop = {}) const;

    // The AAC frames of each file's first audio stream as its demuxer delivers them, counted by up
    // to six ffprobe runs at once. A file that cannot be read or counted fails as decodingFailed with
    // the title and file name of its unit; a stop ends in CancellationError.
    QList<qint64> frameCounts(const QList<QUrl> &files, const QList<UnitRecord> &units, std::stop_token stop = {}) const;
    // The units with the seconds that each one's audio carries in the book before its first
    // presented sample, for the units that hold more than one chapter (0 for the others, whose one
    // mark is at their start): what a copied file's edit list hides, which is where its first packet
    // lies before 0, and the encoder's delay of a unit the hybrid path encodes on its own. Transcode
    // encodes the book as one stream whose delay the mux hides. A file whose first packet cannot be
    // read fails as decodingFailed with its unit's title and file name.
    QList<UnitRecord> measureLeading(QList<UnitRecord> units, const BuildPlanner::Plan &plan,
                                     std::stop_token stop = {}) const;

    // The length in seconds of `frames` AAC frames of 1024 samples at `sampleRate`.
    static double lengthOfFrames(qint64 frames, int sampleRate);

    const FFmpegTools tools;

private:
    // The sources with the frames each file stores (ffprobe counts a file that stores none); they
    // are joinable when `mayJoin` and every file is a whole MPEG-4 file that stores its count.
    Sources counted(const QList<UnitRecord> &units, const QList<QUrl> &files, int sampleRate, bool mayJoin,
                    std::stop_token stop) const;
    // The joined copy of copy(): the units as the book it wrote holds them, when it holds every
    // stored frame of the sources; nothing when the pipeline must do it. The book's last frame ends
    // where its file's edit list has a player stop, and so does its unit.
    std::optional<QList<UnitRecord>> joinedCopy(const Sources &sources, const BookPackager::Mux &mux, const QUrl &list,
                                                const Progress &progress, std::stop_token stop) const;
    // Runs ffprobe with `arguments` for one unit and gives its standard output. A run that ends with
    // a status other than 0 fails as unitFailed(what, …); other errors are thrown unchanged.
    QByteArray probeUnit(const QStringList &arguments, const AudioFileInfo &info, const QString &title,
                         const QString &what, std::stop_token stop) const;
};
