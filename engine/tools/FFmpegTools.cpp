/*
 * Finds the tools in one folder, checks them once at construction and builds FFmpegProcess objects
 * for them, without starting any. The overloads that take a source rewrite the arguments, go
 * through the plain overloads for front arguments and limits, and then lend the source to the run.
 * The with functions return changed copies and leave the original as it was.
 */
#include "FFmpegTools.h"

#include "tools/SourceInput.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isExecutableFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info{};
    // A folder can pass the X_OK check too, since there it means search permission, hence the test
    // for a regular file. stat() follows links, so a link to an executable passes.
    return ::stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(encoded.constData(), X_OK) == 0;
}

QUrl childURL(const QUrl &directory, const QString &name)
{
    return QUrl::fromLocalFile(QDir(directory.toLocalFile()).filePath(name));
}

} // namespace

// The message is stored because what() returns a pointer into it, which must stay valid as long as
// the exception.
FFmpegTools::LocateError::LocateError(const QString &missingExecutable)
    : m_path(missingExecutable)
    , m_what(QStringLiteral("missingExecutable(%1)").arg(missingExecutable).toStdString())
{
}

FFmpegTools::FFmpegTools(const QUrl &directory)
    : m_ffmpegURL(childURL(directory, QStringLiteral("ffmpeg")))
    , m_ffprobeURL(childURL(directory, QStringLiteral("ffprobe")))
    , m_inspectorURL(childURL(directory, inspectorName))
{
    // With both missing, the error names ffmpeg, which is checked first.
    for (const QUrl &url : {m_ffmpegURL, m_ffprobeURL}) {
        if (!isExecutableFile(url.toLocalFile()))
            throw LocateError(url.toLocalFile());
    }
}

FFmpegTools FFmpegTools::bundled(const QString &applicationDirectory)
{
    // For "/opt/app/bin" this gives "/opt/app/libexec/marlowen". cleanPath() resolves the ".." in
    // the text alone, without following links.
    const QString helpers = QDir::cleanPath(applicationDirectory + QStringLiteral("/../libexec/marlowen"));
    return FFmpegTools(QUrl::fromLocalFile(helpers + u'/'));
}

const QStringList &FFmpegTools::ffmpegFrontArguments()
{
    // Progress goes to standard error, where the error messages go too, so whoever reads that
    // stream has to tell them apart.
    static const QStringList arguments = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
        QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-progress"), QStringLiteral("pipe:2"),
    };
    return arguments;
}

const QStringList &FFmpegTools::ffprobeFrontArguments()
{
    static const QStringList arguments = {
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
    };
    return arguments;
}

std::shared_ptr<FFmpegProcess> FFmpegTools::ffmpeg(const QStringList &arguments) const
{
    auto process = std::make_shared<FFmpegProcess>(m_ffmpegURL, ffmpegFrontArguments() + arguments);
    process->setLargestPicture(m_largestPicture);
    return process;
}

std::shared_ptr<FFmpegProcess> FFmpegTools::ffprobe(const QStringList &arguments) const
{
    auto process = std::make_shared<FFmpegProcess>(m_ffprobeURL, ffprobeFrontArguments() + arguments);
    // Only ffprobe runs get a time limit; an ffmpeg run keeps the default of none.
    process->setTimeLimit(m_probeTimeLimit);
    process->setLargestPicture(m_largestPicture);
    return process;
}

std::shared_ptr<FFmpegProcess> FFmpegTools::ffmpeg(const QStringList &arguments, const SourceFile &source) const
{
    std::shared_ptr<FFmpegProcess> process = ffmpeg(SourceInput::bind(arguments, source.url()));
    // The process keeps a pointer to the source, not a copy, so the SourceFile object itself must
    // outlive the run.
    process->readFrom(source);
    return process;
}

std::shared_ptr<FFmpegProcess> FFmpegTools::ffprobe(const QStringList &arguments, const SourceFile &source) const
{
    std::shared_ptr<FFmpegProcess> process = ffprobe(SourceInput::bind(arguments, source.url()));
    process->readFrom(source);
    return process;
}

std::shared_ptr<FFmpegProcess> FFmpegTools::ffmpeg(const QStringList &arguments,
                                                   const std::optional<SourceFile> &source) const
{
    // The run points into the caller's optional, which must therefore stay alive and unchanged
    // until the run ends.
    return source ? ffmpeg(arguments, *source) : ffmpeg(arguments);
}

std::shared_ptr<FFmpegProcess> FFmpegTools::ffprobe(const QStringList &arguments,
                                                    const std::optional<SourceFile> &source) const
{
    return source ? ffprobe(arguments, *source) : ffprobe(arguments);
}

FFmpegTools FFmpegTools::withLargestPicture(qint64 bytes) const
{
    // Copying skips the constructor's check of the executables. Runs created earlier keep the
    // bound they were given.
    FFmpegTools tools = *this;
    tools.m_largestPicture = bytes;
    return tools;
}

FFmpegTools FFmpegTools::withProbeTimeLimit(std::chrono::milliseconds limit) const
{
    FFmpegTools tools = *this;
    tools.m_probeTimeLimit = limit;
    return tools;
}
