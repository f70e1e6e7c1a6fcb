/*
 * Runs each build on a temporary M4BBuilder set up with the tools and workspace root; book,
 * settings, destination and progress go to its build().
 */
#include "EngineBuildRunner.h"

#include "build/M4BBuilder.h"

BuildResult EngineBuildRunner::build(const FFmpegTools &tools, const QUrl &workspaceRoot, const Audiobook &book,
                                     const EncodingSettings &settings, const QUrl &destinationFolder,
                                     const ProgressHandler &progress, std::stop_token stop)
{
    return M4BBuilder(tools, workspaceRoot).build(book, settings, destinationFolder, progress, std::move(stop));
}
