#pragma once

#include "build/BuildProgress.h"
#include "model/AudioFileInfo.h"
#include "model/EncodingSettings.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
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
    using ProgressHandler = std::function<void(const BuildProgress &)>;

    M4BBuilder(const FFmpegTools &tools, const QUrl &workspaceRoot);

    const FFmpegTools tools;
    // Each build makes its workspace below this folder.
    const QUrl workspaceRoot;

private:
    friend class M4BBuilderTestAccess;

    // (unit index, fraction of the path's work); called from tool reading threads.
    using UnitProgress = std::function<void(int index, double fraction)>;
    using ReaderArguments = std::function<QStringList(int index)>;

    // One writer run reads the joined raw stream from a pipe and writes the audio file; one reader
    // run per input writes its part of that stream, in input order. Gives the bytes each reader
    // delivered. Throws BuildError (decodingFailed, encodingFailed), CancellationError, or the
    // runner's other errors unchanged.
    QList<qint64> stream(const QList<AudioFileInfo> &infos, const QStringList &titles, const QStringList &writer,
                         const ReaderArguments &reader, const UnitProgress &progress, std::stop_token stop) const;

    // Each path gives the exact length in seconds of every unit as it was written into `output`.
    QList<double> passthrough(const QList<AudioFileInfo> &infos, const QStringList &titles, const QUrl &output,
                              const UnitProgress &progress, std::stop_token stop) const;

    // The number of AAC packets that the demuxer delivers from each file's first audio stream.
    QList<qint64> frameCounts(const QList<QUrl> &files, std::stop_token stop) const;

    // Seconds as a command-line value: the shortest fixed-notation text that reads back as the
    // same double, always with a fractional digit.
    static QString secondsArgument(double seconds);

    // The unit's length in seconds from its AAC frame count.
    static double lengthOfFrames(qint64 frames, int sampleRate);

    // Moves the built book into `folder` under the first free name baseName.m4b, "baseName 2.m4b", …
    // and gives its URL. Throws BuildError::destinationNotWritable.
    static QUrl save(const QUrl &book, const QUrl &folder, const QString &baseName);
    // Puts `book` at `candidate`, never replacing a file there: a move on the same file system,
    // else a copy to a hidden ".<name>.partial" beside it that is then moved; the partial file never
    // outlives a failure. Throws std::system_error.
    static void place(const QUrl &book, const QUrl &candidate);
    static bool sameVolume(const QUrl &first, const QUrl &second);
    static int averageBitrate(const QList<AudioFileInfo> &infos);
};
