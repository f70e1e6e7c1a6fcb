#pragma once

#include "base/SourceFile.h"
#include "model/AudioFileInfo.h"
#include "model/AudioFormat.h"
#include "model/AudioAnalysisOutcome.h"
#include "tools/FFmpegTools.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <stop_token>
#include <variant>

// Learns what a source audio file holds from one ffprobe run and its JSON answer.
class AudioAnalyzer
{
public:
    using Outcome = AudioAnalysisOutcome;
    using ResultHandler = AudioAnalysisHandler;

    static constexpr int defaultMaxConcurrent = audioAnalysisMaxConcurrent;

    // Pictures larger than this together are never loaded by the analysis: ffprobe loads them whole
    // as it opens the file, and decodes them, taking about twice their size.
    static constexpr qint64 defaultLargestPicture = FFmpegTools::defaultLargestPicture;

    explicit AudioAnalyzer(const FFmpegTools &tools, qint64 largestPicture = defaultLargestPicture);

    const FFmpegTools &tools() const noexcept { return m_tools; }

    // The largest memory block ffprobe may take: room for four of the largest pictures, which also
    // holds the sample index of a file of a hundred hours, and never less than the tool's own
    // buffers need.
    qint64 allocationBound() const;

    // The info of one local file, with the file's stamp. ffprobe reads the file that was opened and
    // checked here, and that file alone, within the allocation bound; a file whose attached pictures
    // are larger together than the largest picture is read through a copy without them
    // (CoverlessCopy), and keeps its embedded cover in the info. Throws AudioAnalysisError
    // (notRegularFile before any tool runs; referencesOtherFiles for a playlist, manifest or list
    // of other files, and for a sound track whose samples lie in another file; unreadable also
    // when the file cannot be opened or changes while it is read), FFmpegError::launchFailed when
    // ffprobe cannot start, and CancellationError when stopped (the run is killed).
    AudioFileInfo analyze(const QUrl &url, std::stop_token stop = {}) const;

    // Analyses `urls` with at most `maxConcurrent` runs at once, in list order, and hands every
    // outcome to `onResult` as it arrives; a worker starts its next file only after its last result
    // was handed over. Once `stop` is requested the running analyses are killed (their outcomes
    // carry CancellationError) and no further file is started. Returns when every started file was
    // delivered; analysis errors never leave this function. An exception thrown by `onResult`
    // stops the batch and is rethrown here once the running analyses have ended.
    void analyze(const QList<QUrl> &urls, int maxConcurrent, const ResultHandler &onResult,
                 std::stop_token stop = {}) const;

    // The arguments given to ffprobe after its front arguments.
    static QStringList probeArguments(const QUrl &url);

    // The info described by ffprobe's JSON output for the file at `url`, without running anything.
    // Throws AudioAnalysisError.
    static AudioFileInfo parse(const QByteArray &json, const QUrl &url);

    // The format of a codec (exact, case-sensitive names) in a container (ffprobe's format name).
    static AudioFormat format(const QString &codec, const QString &container);

private:
    // ffprobe's run on the source, its JSON captured.
    FFmpegProcess::Result probe(const SourceFile &source, std::stop_token stop) const;

    FFmpegTools m_tools;
    qint64 m_largestPicture;
};
