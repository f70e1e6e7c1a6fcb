#pragma once

#include "model/AudioFileInfo.h"
#include "model/AudioAnalysisError.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"

#include <QUrl>
#include <functional>
#include <variant>

// One file's outcome in a batch of analyses: its info, or the error its analysis threw.
using AudioAnalysisOutcome = std::variant<AudioFileInfo, AudioAnalysisError, FFmpegError, CancellationError>;
// The number of analyses the application runs at once.
inline constexpr int audioAnalysisMaxConcurrent = 6;

// Called from the batch's worker threads, one call at a time.
using AudioAnalysisHandler = std::function<void(const QUrl &url, const AudioAnalysisOutcome &outcome)>;
