#pragma once

#include "base/SourceFile.h"
#include "model/FFmpegError.h"
#include "tools/FFmpegProcess.h"

#include <QString>
#include <stop_token>

// One tool run of the build, whose failure becomes the error of the step it serves.
namespace ToolRun {

// Runs `process` without standard input and gives its result. A run that ends with a status other
// than 0 throws what `failed` makes of the tool's log tail, and one whose source changed while it
// ran what `failed` makes of that refusal's description; cancellation, a launch failure and the
// runner's other errors pass through unchanged.
template <typename Failed>
FFmpegProcess::Result run(FFmpegProcess &process, FFmpegProcess::StandardOutput output,
                          const FFmpegProcess::ProgressHandler &onProgress, std::stop_token stop, const Failed &failed)
{
    try {
        return process.run({}, output, onProgress, std::move(stop));
    } catch (const SourceFile::Refused &refused) {
        throw failed(refused.description());
    } catch (const FFmpegError &error) {
        if (error.kind() != FFmpegError::Kind::failed)
            throw;
        throw failed(error.details());
    }
}

} // namespace ToolRun
