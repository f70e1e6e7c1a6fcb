/*
 * Builds the analysis errors through one factory per kind, all passing through the private
 * constructor, which fixes the what() text at once. Only the unreadable factory takes details; the
 * others leave them empty.
 */
#include "AudioAnalysisError.h"

AudioAnalysisError::AudioAnalysisError(Kind kind, const QString &details)
    : m_kind(kind)
    , m_details(details)
{
    // The text is stored because what() hands out a pointer into m_what, which must live as long
    // as the error. A kind without a case here would leave what() empty.
    switch (kind) {
    case Kind::unreadable:
        m_what = QStringLiteral("unreadable: %1").arg(details).toStdString();
        break;
    case Kind::noAudioStream:
        m_what = "noAudioStream";
        break;
    case Kind::unknownDuration:
        m_what = "unknownDuration";
        break;
    case Kind::notRegularFile:
        m_what = "notRegularFile";
        break;
    case Kind::referencesOtherFiles:
        m_what = "referencesOtherFiles";
        break;
    }
}

AudioAnalysisError AudioAnalysisError::unreadable(const QString &details)
{
    return AudioAnalysisError(Kind::unreadable, details);
}

AudioAnalysisError AudioAnalysisError::noAudioStream()
{
    return AudioAnalysisError(Kind::noAudioStream, {});
}

AudioAnalysisError AudioAnalysisError::unknownDuration()
{
    return AudioAnalysisError(Kind::unknownDuration, {});
}

AudioAnalysisError AudioAnalysisError::notRegularFile()
{
    return AudioAnalysisError(Kind::notRegularFile, {});
}

AudioAnalysisError AudioAnalysisError::referencesOtherFiles()
{
    return AudioAnalysisError(Kind::referencesOtherFiles, {});
}
