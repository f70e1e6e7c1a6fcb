#pragma once

#include "model/BuildError.h"
#include "plan/BuildPlanner.h"
#include "plan/BuildProgress.h"
#include "plan/BuildResult.h"
#include "plan/BuildUnit.h"
#include "model/AudioFileInfo.h"
#include "model/Audiobook.h"
#include "model/EncodingSettings.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegTools.h"

#include <QUrl>
#include <functional>
#include <stop_token>

// Turns one fully analysed book into one verified M4B file saved under a free name.
//
// The build's steps live in M4BBuilder.cpp; the streaming of the audio in AudioPipeline, one way of
// making it in each of CopiedAudio, HybridAudio and TranscodedAudio, the shares of the progress in
// ProgressBudget, the mux and its chapter marks in BookPackager, the command lines in BuildArguments,
// saving in BookSaver.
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

    const FFmpegTools tools;
    // Each build makes its workspace below this folder, or below TempWorkspace::fallbackRoot() when
    // this one is refused or cannot be made.
    const QUrl workspaceRoot;
};
