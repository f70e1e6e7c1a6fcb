#pragma once

#include <QString>
#include <exception>
#include <string>

// Why a build failed. The payloads carry technical text only (tool log tails, short English
// sentences, file names); the application chooses the user's words.
class BuildError : public std::exception
{
public:
    enum class Kind {
        chapterNotReady,
        decodingFailed,
        encodingFailed,
        packagingFailed,
        destinationNotWritable,
        verificationFailed,
        nothingToBuild,
    };

    static BuildError chapterNotReady(const QString &title);
    static BuildError decodingFailed(const QString &chapterTitle, const QString &fileName, const QString &details);
    static BuildError encodingFailed(const QString &details);
    static BuildError packagingFailed(const QString &details);
    static BuildError destinationNotWritable(const QString &path, const QString &details);
    static BuildError verificationFailed(const QString &details);
    static BuildError nothingToBuild();

    Kind kind() const noexcept { return m_kind; }
    // chapterNotReady: the chapter's title.
    const QString &title() const noexcept { return m_title; }
    // decodingFailed: the unit's first chapter title (empty when counting frames failed).
    const QString &chapterTitle() const noexcept { return m_title; }
    // decodingFailed: the source's file name.
    const QString &fileName() const noexcept { return m_fileName; }
    // destinationNotWritable: the folder's or the saved file's plain path.
    const QString &path() const noexcept { return m_path; }
    // decodingFailed, encodingFailed, packagingFailed, destinationNotWritable, verificationFailed.
    const QString &details() const noexcept { return m_details; }

    // The case name, then its payload.
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const BuildError &other) const
    {
        return m_kind == other.m_kind && m_title == other.m_title && m_fileName == other.m_fileName
            && m_path == other.m_path && m_details == other.m_details;
    }

private:
    BuildError(Kind kind, const QString &title, const QString &fileName, const QString &path,
               const QString &details);

    Kind m_kind;
    QString m_title;
    QString m_fileName;
    QString m_path;
    QString m_details;
    std::string m_what;
};
