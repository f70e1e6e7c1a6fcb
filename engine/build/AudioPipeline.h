#pragma once

#include "base/SourceFile.h"
#include "model/BuildError.h"
#include "build/UnitRecord.h"
#include "model/AudioFileInfo.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>

// Streams the build's inputs into one writer: one ffmpeg writer run reads the joined raw stream
// from a pipe and writes the audio, and one reader run per input writes its part of that stream,
// in input order, a few readers started ahead so that their start overlaps the work before them.
class AudioPipeline
{
public:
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

    // The bytes [begin, end) of a PCM reader's output that go to the writer, of the `whole` bytes the
    // reader must deliver. A reader is stopped once its window has passed unless the window runs to
    // its end.
    struct Window
    {
        qint64 begin = 0;
        qint64 end = 0;
        qint64 whole = 0;
    };

    // A reader of an unchanged file delivered other than the whole it was counted at, from its
    // container or by an earlier reader: a count, not the file, is wrong.
    class CountNotReproduced : public std::runtime_error
    {
    public:
        CountNotReproduced() : std::runtime_error("A reader did not deliver the samples its file was counted at.") {}
    };

    // (input index, fraction of the whole stream); called from tool reading threads, in input order.
    using Progress = std::function<void(int index, double fraction)>;
    using ReaderArguments = std::function<QStringList(int index)>;

    explicit AudioPipeline(FFmpegTools tools);

    // Runs `writer` and one `reader(i)` per unit and gives what each reader delivered. Throws
    // BuildError (decodingFailed with the unit's title and file name, also for ADTS whose frames
    // cannot be counted; encodingFailed), CancellationError, or the runner's other errors unchanged.
    // With `windows` (PCM only, one per unit) each reader passes on only its window, and one that
    // delivers other than its whole throws CountNotReproduced. A reader that reads its unit's source
    // reads it as sourceFor() opens it, and one whose source changed while it ran fails with
    // fileChanged(). A reader's own failure is reported ahead of the writer's, which a stream cut
    // short by that reader may cause; the writer's failure is reported ahead of the error of a
    // reader that it stopped.
    QList<Delivery> stream(const QList<UnitRecord> &units, const QStringList &writer, const ReaderArguments &reader, RawFormat format = RawFormat::pcm,
                           const Progress &progress = {}, std::stop_token stop = {},
                           const QList<Window> &windows = {}) const;

    // Logs "<what> failed for <file>: <details>" and gives the unit's decodingFailed.
    static BuildError unitFailed(const QString &what, const AudioFileInfo &info, const QString &title,
                                 const QString &details);

    // The log tail of a run that ended with a status other than 0; nothing for any other outcome.
    static std::optional<QString> failedDetails(const std::exception_ptr &error);
    // Whether tool `arguments` read the unit's source, which they name as FFArgument::path does; a
    // hybrid unit encoded on its own is read from its segment, a file of the build's own.
    static bool readsSource(const QStringList &arguments, const AudioFileInfo &info);
    // The unit's source opened for one reading when `arguments` read it (readsSource()), as every
    // tool run on a source reads it: only a regular file, and only the file that was analysed when
    // its stamp is known. Throws the unit's decodingFailed, logged as `what` failing, when the
    // source is missing, no regular file or not that file: a tool reading a FIFO could wait forever.
    static std::optional<SourceFile> sourceFor(const QString &what, const QStringList &arguments,
                                               const AudioFileInfo &info, const QString &title);
    // The details of a copied input whose AAC frames cannot be counted.
    static QString framesUnreadable();
    // The details of a source that is cut short or rewritten while it is read, or that is not the
    // file that was analysed.
    static QString fileChanged();

    const FFmpegTools tools;
};
