#pragma once

#include "FFmpegProcess.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

// Where ffmpeg and ffprobe are, and the only way the engine creates a run of either. The same
// folder holds our inspector helper, which only the verification needs: its absence is no reason to
// refuse the tools.
class FFmpegTools
{
public:
    class LocateError : public std::exception
    {
    public:
        // The plain path of the first executable that is missing or cannot be executed.
        explicit LocateError(const QString &missingExecutable);
        const QString &missingExecutable() const noexcept { return m_path; }
        const char *what() const noexcept override { return m_what.c_str(); }
        bool operator==(const LocateError &other) const { return m_path == other.m_path; }

    private:
        QString m_path;
        std::string m_what;
    };

    // `directory` holds both executables. Throws LocateError.
    explicit FFmpegTools(const QUrl &directory);

    // The application's helpers folder: libexec/marlowen beside the folder of the executable.
    // Throws LocateError.
    static FFmpegTools bundled(const QString &applicationDirectory);

    const QUrl &ffmpegURL() const noexcept { return m_ffmpegURL; }
    const QUrl &ffprobeURL() const noexcept { return m_ffprobeURL; }
    // Where the inspector helper should be; it may be missing.
    const QUrl &inspectorURL() const noexcept { return m_inspectorURL; }

    static constexpr QLatin1StringView inspectorName{"marlowen-inspect"};

    // A new, not yet started run; the tool's front arguments come before the caller's. An ffprobe
    // run only reads, so one that takes longer than the probe time limit is stuck, not busy.
    std::shared_ptr<FFmpegProcess> ffmpeg(const QStringList &arguments) const;
    std::shared_ptr<FFmpegProcess> ffprobe(const QStringList &arguments) const;
    // A run that reads the source file `source`, which `arguments` name as FFArgument::path names
    // it: the run reads it through its descriptor as SourceInput says (`source` must stay open
    // until the run ends).
    std::shared_ptr<FFmpegProcess> ffmpeg(const QStringList &arguments, const SourceFile &source) const;
    std::shared_ptr<FFmpegProcess> ffprobe(const QStringList &arguments, const SourceFile &source) const;
    // The same with a source when there is one, a plain run otherwise.
    std::shared_ptr<FFmpegProcess> ffmpeg(const QStringList &arguments, const std::optional<SourceFile> &source) const;
    std::shared_ptr<FFmpegProcess> ffprobe(const QStringList &arguments, const std::optional<SourceFile> &source) const;

    // A run reads a source whose attached pictures together pass this many bytes through a copy
    // without them (FFmpegProcess::readFrom()): the tools load pictures whole as they open a file,
    // and decode them, taking about twice their size.
    static constexpr qint64 defaultLargestPicture = 128 << 20;
    qint64 largestPicture() const noexcept { return m_largestPicture; }
    // These tools with another bound on the pictures their runs load; FFmpegProcess::everyPicture
    // has every source read as it is.
    FFmpegTools withLargestPicture(qint64 bytes) const;

    static constexpr std::chrono::milliseconds defaultProbeTimeLimit = std::chrono::minutes(5);
    std::chrono::milliseconds probeTimeLimit() const noexcept { return m_probeTimeLimit; }
    // These tools with another limit for their ffprobe runs.
    FFmpegTools withProbeTimeLimit(std::chrono::milliseconds limit) const;

    static const QStringList &ffmpegFrontArguments();
    static const QStringList &ffprobeFrontArguments();

    bool operator==(const FFmpegTools &) const = default;

private:
    QUrl m_ffmpegURL;
    QUrl m_ffprobeURL;
    QUrl m_inspectorURL;
    std::chrono::milliseconds m_probeTimeLimit = defaultProbeTimeLimit;
    qint64 m_largestPicture = defaultLargestPicture;
};
