#pragma once

#include <QObject>

namespace ProcessingModes {
Q_NAMESPACE

// How a build treats the audio.
enum class ProcessingMode {
    // Every build unit is copied without re-encoding.
    passthrough,
    // Every unit is re-encoded.
    transcode,
    // The compatible units are copied, the others re-encoded to their sample rate and channels.
    hybrid,
};
Q_ENUM_NS(ProcessingMode)

} // namespace ProcessingModes

using ProcessingModes::ProcessingMode;
