#pragma once

#include <QString>
#include <exception>
#include <string>

// Why a source file could not be analysed. The details are technical text, never the user's words.
class AudioAnalysisError : public std::exception
{
public:
    enum class Kind {
        // ffprobe failed on the file, or its output could not be read.
        unreadable,
        // The file has no usable audio stream.
        noAudioStream,
        // No positive, finite duration was found.
        unknownDuration,
        // What the path names, once links are resolved, is no regular file (a FIFO, a device):
        // no tool is let open it, as its reads could wait forever.
        notRegularFile,
        // The file is a playlist, a manifest or a list of other files (HLS, DASH, a concat script),
        // or an MPEG-4 file whose sound track keeps its samples in another file: its demuxer would
        // read the files it names, which the user never chose.
        referencesOtherFiles,
    };

    // `details` is ffprobe's log tail or the reason its output could not be read.
    static AudioAnalysisError unreadable(const QString &details);
    static AudioAnalysisError noAudioStream();
    static AudioAnalysisError unknownDuration();
    static AudioAnalysisError notRegularFile();
    static AudioAnalysisError referencesOtherFiles();

    Kind kind() const noexcept { return m_kind; }
    // Empty except for `unreadable`.
    const QString &details() const noexcept { return m_details; }

    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const AudioAnalysisError &other) const
    {
        return m_kind == other.m_kind && m_details == other.m_details;
    }

private:
    AudioAnalysisError(Kind kind, const QString &details);

    Kind m_kind;
    QString m_details;
    std::string m_what;
};
