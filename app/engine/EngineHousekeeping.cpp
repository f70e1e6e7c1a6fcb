#include "EngineHousekeeping.h"

#include "build/PartialFiles.h"
#include "model/AppLogger.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegProcess.h"
#include "tools/FFmpegTools.h"

namespace {

// The text of a version output up to its first line break.
QString firstLine(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output);
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.left(end);
}

} // namespace

void EngineHousekeeping::removeLeftovers(const QUrl &workspaceRoot, const std::optional<QUrl> &destinationFolder)
{
    AppLogger &log = AppLogger::shared();
    // Builds fall back to the private root while the temporary one cannot be used; both may hold
    // the folders of a build that ended without cleaning up.
    if (const int removed = TempWorkspace::removeStale(workspaceRoot) + TempWorkspace::removeStale(TempWorkspace::fallbackRoot());
        removed > 0)
        log.info(QStringLiteral("Removed ") + QString::number(removed) + QStringLiteral(" leftover temporary folders"));
    if (const int removed = destinationFolder ? PartialFiles::removeAbandoned(destinationFolder->toLocalFile()) : 0;
        removed > 0)
        log.info(QStringLiteral("Removed ") + QString::number(removed) + QStringLiteral(" leftover partial books"));
}

void EngineHousekeeping::logToolsVersion(const FFmpegTools &tools)
{
    AppLogger &log = AppLogger::shared();
    try {
        const auto result = tools.ffmpeg({QStringLiteral("-version")})->run({}, FFmpegProcess::StandardOutput::capture());
        log.info(QStringLiteral("Using ") + firstLine(result.standardOutput));
    } catch (const std::exception &error) {
        log.error(QStringLiteral("Bundled FFmpeg failed to start: ") + QString::fromUtf8(error.what()));
    }
}
