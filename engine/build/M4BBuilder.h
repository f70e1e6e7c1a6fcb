#pragma once

#include "build/BuildError.h"
#include "build/BuildPlanner.h"
#include "build/BuildProgress.h"
#include "build/BuildResult.h"
#include "build/BuildUnit.h"
#include "model/Audiobook.h"
#include "model/AudioFileInfo.h"
#include "model/EncodingSettings.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <stop_token>

// Turns one fully analysed book into one verified M4B file saved under a free name.
//
// The operations are spread over several sources: the driver in M4BBuilder.cpp, the streaming
// pipeline and the passthrough and transcode paths in M4BBuilderPipeline.cpp, the hybrid path in
// M4BBuilderHybrid.cpp, the encoder arguments and the mux in M4BBuilderPackaging.cpp, saving and the
// result bit rate in M4BBuilderSaving.cpp.
class M4BBuilder
{
public:
    // Called from the build's thread and from tool reading threads, one report at a time.
    using ProgressHandler = std::function<void(const BuildProgress &)>;

    M4BBuilder(const FFmpegTools &ffmpegTools, const QUrl &root);

    // Builds the book into `destinationFolder`. Every chapter must be analysed. Throws BuildError,
    // CancellationError when `stop` is requested before the verification has ended, and errors of
    // the file system (std::system_error, std::filesystem::filesystem_error) and of the tool runner
    // unchanged. The workspace is gone when this returns, however it returns.
    BuildResult build(const Audiobook &audiobook, const EncodingSettings &settings, const QUrl &destinationFolder,
                      const ProgressHandler &progress, std::stop_token stop = {}) const;

    // Whether the original platform's system encoder would serve this sample rate (Hz). Here
    // ffmpeg's own encoder serves every rate; nothing calls this.
    static bool usesAudioToolbox(int sampleRate);

    // Copies `file` to `target`, a name that must not exist yet, through a hidden partial file in
    // the target's folder: no name is ever replaced and a failed copy leaves nothing behind. Throws
    // std::system_error, with EEXIST when another file took the name meanwhile.
    static void copyNoReplace(const QUrl &file, const QUrl &target);

    const FFmpegTools tools;
    // Each build makes its workspace below this folder.
    const QUrl workspaceRoot;

private:
    friend class M4BBuilderTestAccess;
    class Pipeline;

    // (unit index, fraction of the path's work); called from tool reading threads.
    using UnitProgress = std::function<void(int index, double fraction)>;
    using ReaderArguments = std::function<QStringList(int index)>;

    // What flows from the readers to the writer: interleaved float PCM, or ADTS AAC whose frames are
    // counted on the way.
    enum class RawFormat { pcm, adts };

    // What one reader delivered to the writer.
    struct Delivery
    {
        qint64 bytes = 0;
        // ADTS only: the AAC frames, 1024 samples each.
        qint64 aacFrames = 0;

        bool operator==(const Delivery &) const = default;
    };

    // One writer run reads the joined raw stream from a pipe and writes the audio file; one reader
    // run per input writes its part of that stream, in input order. Gives what each reader
    // delivered. Throws BuildError (decodingFailed, also for ADTS whose frames cannot be counted;
    // encodingFailed), CancellationError, or the runner's other errors unchanged.
    QList<Delivery> stream(const QList<AudioFileInfo> &infos, const QStringList &titles, const QStringList &writer,
                           const ReaderArguments &reader, RawFormat format, const UnitProgress &progress,
                           std::stop_token stop) const;

    // Gives the arguments of the run that muxes the book, its audio read as ADTS from standard input,
    // with chapter marks for these unit lengths in seconds. Writes what the mux reads besides (the
    // ffmetadata document, the cover) on the way.
    using BookWriter = std::function<QStringList(const QList<double> &lengths)>;

    // The copy paths learn their units' lengths from the frame counts before they start and stream
    // the units straight into the book; transcode writes `output`, the audio file that is muxed
    // afterwards. Each gives the exact length in seconds of every unit as it was written, which the
    // copy paths take from the frames that really went through.
    QList<double> passthrough(const QList<AudioFileInfo> &infos, const QStringList &titles, const BookWriter &writer,
                              const UnitProgress &progress, std::stop_token stop) const;
    QList<double> transcode(const QList<AudioFileInfo> &infos, const QStringList &titles,
                            const QList<QStringList> &cuts, const EncodingSettings &settings, const QUrl &output,
                            const UnitProgress &progress, std::stop_token stop) const;
    QList<double> hybrid(const QList<AudioFileInfo> &infos, const QStringList &titles, const QList<QStringList> &cuts,
                         const BuildPlanner::Plan &plan, const EncodingSettings &settings,
                         const TempWorkspace &workspace, const BookWriter &writer, const UnitProgress &progress,
                         std::stop_token stop) const;

    // The AAC frames of each file's first audio stream as its demuxer delivers them, counted by up
    // to six ffprobe runs at once. A file that cannot be read or counted fails as decodingFailed with
    // the title and file name of its unit; a stop ends in CancellationError.
    QList<qint64> frameCounts(const QList<QUrl> &files, const QList<AudioFileInfo> &infos, const QStringList &titles,
                              std::stop_token stop) const;
    // The seconds that each unit's audio carries in the book before its first presented sample, for
    // the units that hold more than one chapter (0 for the others, whose one mark is at their
    // start): what a copied file's edit list hides, which is where its first packet lies before 0,
    // and the encoder's delay of a unit the hybrid path encodes on its own. Transcode encodes the
    // book as one stream whose delay the mux hides. A file whose first packet cannot be read fails
    // as decodingFailed with its unit's title and file name.
    QList<double> leadingSeconds(const QList<BuildUnit> &units, const BuildPlanner::Plan &plan,
                                 const QStringList &titles, std::stop_token stop) const;
    // Streams the files as ADTS into the writer that `writer` gives for the lengths their stored
    // frame counts make (ffprobe counts a file that stores none), and gives the lengths of the
    // frames that each reader really delivered.
    QList<double> copy(const QList<AudioFileInfo> &infos, const QList<QUrl> &files, const QStringList &titles,
                       const ReaderArguments &reader, int sampleRate, const BookWriter &writer,
                       const UnitProgress &progress, std::stop_token stop) const;

    // A reader that copies a file's first audio stream as ADTS, and the mux's audio input when it
    // reads ADTS from standard input.
    static QStringList copyReaderArguments(const QUrl &file);
    static QStringList adtsInputArguments();

    static QStringList encoderArguments(const EncodingSettings &settings);
    // The mux: the audio of `audioInput` ("-i" and the audio file, or the ADTS of standard input),
    // the ffmetadata document and the cover, every stream copied into `output`. `tagArguments` set
    // the values the document cannot carry.
    static QStringList packageArguments(const QStringList &audioInput, const QUrl &metadata,
                                        const std::optional<QUrl> &cover, const QString &language,
                                        bool includeChapters, const QStringList &tagArguments, const QUrl &output);
    // Runs the mux of an audio file. Throws BuildError::packagingFailed.
    void package(const QStringList &arguments, std::stop_token stop) const;

    // Runs ffprobe with `arguments` for one unit and gives its standard output. A run that ends with
    // a status other than 0 fails as unitFailed(what, …); other errors are thrown unchanged.
    QByteArray probeUnit(const QStringList &arguments, const AudioFileInfo &info, const QString &title,
                         const QString &what, std::stop_token stop) const;
    // Logs "<what> failed for <file>: <details>" and gives the unit's decodingFailed.
    static BuildError unitFailed(const QString &what, const AudioFileInfo &info, const QString &title,
                                 const QString &details);

    // Sets the chapter track's language (when the book has chapter marks) and adds the extra item
    // tags to the muxed book in place. Throws BuildError::packagingFailed.
    static void patch(const BookMetadata &metadata, bool hasChapters, const QUrl &book);

    // Seconds as a command-line value: the shortest fixed-notation text that reads back as the
    // same double, always with a fractional digit.
    static QString secondsArgument(double seconds);
    // "-ss" with the start and, unless the span runs to the end of its file, "-t" with its length.
    static QStringList cutArguments(const BuildUnit &unit);

    // The length in seconds of `frames` AAC frames of 1024 samples at `sampleRate`.
    static double lengthOfFrames(qint64 frames, int sampleRate);

    // Moves the built book into `folder` under the first free name baseName.m4b, "baseName 2.m4b", …
    // and gives its URL; a name taken meanwhile makes it try the next free one. `beforePlacing` is
    // called with each chosen name just before the book goes there. Throws
    // BuildError::destinationNotWritable.
    static QUrl save(const QUrl &book, const QUrl &folder, const QString &baseName,
                     const std::function<void(const QUrl &)> &beforePlacing = {});
    // Puts `book` at `candidate`, never replacing a file there: a move on the same file system,
    // else a copy to a hidden ".<name>.<random>.partial" beside it that is then moved; the partial
    // file never outlives a failure. Throws std::system_error, EEXIST when the name is taken.
    static void place(const QUrl &book, const QUrl &candidate);
    static bool sameVolume(const QUrl &first, const QUrl &second);
    static int averageBitrate(const QList<AudioFileInfo> &infos);
    // The bit rate a build result reports for the plan.
    static int bitrate(const BuildPlanner::Plan &plan, const QList<AudioFileInfo> &infos,
                       const EncodingSettings &settings);
};
