/*
 * Turns an exception from audio analysis into one translated sentence for the user.
 */
#include "AnalysisFailureText.h"

#include "model/AudioAnalysisError.h"

QString AnalysisFailureText::forError(const std::exception &error)
{
    // The cast works on a pointer, so an error of another type gives null and reaches the last
    // sentence instead of throwing std::bad_cast.
    if (const auto *analysisError = dynamic_cast<const AudioAnalysisError *>(&error)) {
        switch (analysisError->kind()) {
        case AudioAnalysisError::Kind::noAudioStream:
            return tr("The file contains no audio.");
        case AudioAnalysisError::Kind::unknownDuration:
            return tr("The length of the audio could not be determined.");
        case AudioAnalysisError::Kind::notRegularFile:
            return tr("This is not a regular file, so it can’t be read as audio.");
        case AudioAnalysisError::Kind::referencesOtherFiles:
            return tr("This file only refers to other files, so it can’t be read as audio.");
        // Shares the general sentence below. There is no default label, so a compiler can warn
        // about a kind left out here.
        case AudioAnalysisError::Kind::unreadable:
            break;
        }
    }
    return tr("The audio file could not be decoded.");
}

QString AnalysisFailureText::toolsMissing()
{
    return tr("The audio engine is missing. Reinstall the app.");
}
