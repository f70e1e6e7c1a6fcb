#pragma once

#include "build/AudioPipeline.h"
#include "build/BuildPlanner.h"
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
// The copy paths learn their units' lengths from the frame counts before they start and stream
// the units straight into the book; transcode writes `output`, the audio file that is muxed
// afterwards. Each gives its units with the exact length in seconds of each as it was written,
// which the copy paths take from the frames that really went through.
class BookAudio
{
public:
    using Progress = AudioPipeline::Progress;
    // Gives the arguments of the run that muxes the book from `audioInput` (ADTS on standard input,
    // or a concat list), with chapter marks for the lengths of these units. Writes what the mux
    // reads besides (the ffmetadata document, the cover) on the way.
    using BookWriter = std::function<QStringList(const QList<UnitRecord> &units, const QStringList &audioInput)>;

    // The units as a path wrote them, each with its delivered frames and its length.
    struct Written
    {
        QList<UnitRecord> units;
        // The units as the book writer was given them, with the frames and lengths known before the
        // audio streamed into the book; nothing when the audio went to a file that is muxed afterwards.
        std::optional<QList<UnitRecord>> muxedWith;
    };

    explicit BookAudio(FFmpegTools tools);

    // Muxes whole MPEG-4 files whose names fit a concat list in one run that reads them one after
    // another from `list`; the book it writes to `book` is kept only when its sound track holds every
    // stored frame, each 1024 samples long. Any other book, or a run that fails, streams its files
    // through the pipeline instead.
    Written passthrough(const QList<UnitRecord> &units, const QUrl &list, const QUrl &book, const BookWriter &writer,
                        const Progress &progress = {}, std::stop_token stop = {}) const;
    Written transcode(const QList<UnitRecord> &units, const EncodingSettings &settings, const QUrl &output,
                      const Progress &progress = {}, std::stop_token stop = {}) const;
    // Encodes the units that are not copied to the plan's target format, each on its own, then
    // streams them with the copied ones into the book.
    Written hybrid(const QList<UnitRecord> &units, const BuildPlanner::Plan &plan, const EncodingSettings &settings,
                   const TempWorkspace &workspace, const BookWriter &writer, const Progress &progress = {},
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
    // Streams the files as ADTS into the writer that `writer` gives for the lengths their stored
    // frame counts make (ffprobe counts a file that stores none), and gives the units with the
    // frames that each reader really delivered.
    Written copy(const QList<UnitRecord> &units, const QList<QUrl> &files, const AudioPipeline::ReaderArguments &reader,
                 int sampleRate, const BookWriter &writer, const Progress &progress, std::stop_token stop) const;
    // The joined copy of passthrough(): the units with their stored frames, which the book holds, or
    // nothing when the pipeline must do it.
    std::optional<QList<UnitRecord>> joinedCopy(const QList<UnitRecord> &units, const QUrl &list, const QUrl &book,
                                                const BookWriter &writer, const Progress &progress,
                                                std::stop_token stop) const;
    // Runs ffprobe with `arguments` for one unit and gives its standard output. A run that ends with
    // a status other than 0 fails as unitFailed(what, …); other errors are thrown unchanged.
    QByteArray probeUnit(const QStringList &arguments, const AudioFileInfo &info, const QString &title,
                         const QString &what, std::stop_token stop) const;
};
