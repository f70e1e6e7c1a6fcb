#pragma once

#include "model/Audiobook.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// The checks before a build: the book in memory and the output folder, read but never changed. The
// issues carry facts only; the review card chooses the words.
namespace BindValidator {

enum class Severity { warning, error };

struct Issue
{
    // The analysis of a source file failed.
    struct UnreadableFile
    {
        static constexpr Severity severity = Severity::error;
        QString fileName;
        bool operator==(const UnreadableFile &) const = default;
    };
    // A source file cannot be read: moved, deleted, no permission.
    struct MissingFile
    {
        static constexpr Severity severity = Severity::error;
        QString fileName;
        bool operator==(const MissingFile &) const = default;
    };
    // The output folder does not exist or is not a folder.
    struct DestinationMissing
    {
        static constexpr Severity severity = Severity::error;
        QString path;
        bool operator==(const DestinationMissing &) const = default;
    };
    struct DestinationNotWritable
    {
        static constexpr Severity severity = Severity::error;
        QString path;
        bool operator==(const DestinationNotWritable &) const = default;
    };
    // The cover's shorter side, below 600 pixels.
    struct LowResolutionCover
    {
        static constexpr Severity severity = Severity::warning;
        int side = 0;
        bool operator==(const LowResolutionCover &) const = default;
    };
    struct NoChapters
    {
        static constexpr Severity severity = Severity::error;
        bool operator==(const NoChapters &) const = default;
    };
    // At least one chapter is still being analysed.
    struct AnalysisPending
    {
        static constexpr Severity severity = Severity::error;
        bool operator==(const AnalysisPending &) const = default;
    };
    struct TitleMissing
    {
        static constexpr Severity severity = Severity::error;
        bool operator==(const TitleMissing &) const = default;
    };
    struct NoAuthor
    {
        static constexpr Severity severity = Severity::warning;
        bool operator==(const NoAuthor &) const = default;
    };
    struct NoCover
    {
        static constexpr Severity severity = Severity::warning;
        bool operator==(const NoCover &) const = default;
    };

    std::variant<UnreadableFile, MissingFile, DestinationMissing, DestinationNotWritable,
                 LowResolutionCover, NoChapters, AnalysisPending, TitleMissing, NoAuthor, NoCover>
        value;

    Severity severity() const;

    bool operator==(const Issue &) const = default;
};

struct Report
{
    // In the order of the checks.
    QList<Issue> issues;
    // The file the build would write; only when the output folder exists and can be written.
    std::optional<QUrl> plannedOutput;

    // No issue is an error.
    bool canBind() const;

    bool operator==(const Report &) const = default;
};

// The shorter cover side below which the cover is called low-resolution.
inline constexpr int minimumCoverSide = 600;

// Short file-system queries only; never throws.
Report validate(const Audiobook &book, const QUrl &destinationFolder);

} // namespace BindValidator
