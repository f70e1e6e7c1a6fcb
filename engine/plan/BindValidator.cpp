/*
 * Runs the checks on a book and its output folder in a fixed order and collects the findings in
 * one list instead of stopping at the first. A finding's severity follows from its type, and one
 * error is enough to forbid the build while warnings let it through. The output path is planned on
 * the way, once the folder has passed its own checks.
 */
#include "BindValidator.h"

#include "model/OutputNamer.h"
#include "model/TextRules.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace BindValidator {

namespace {

bool isBlank(const QString &text)
{
    return TextRules::trimWhiteSpace(text).isEmpty();
}

// The answer is for the process's real user and follows symbolic links. An empty path, which
// toLocalFile() gives for a URL that is not a local file, counts as not accessible.
bool accessible(const QString &path, int mode)
{
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), mode) == 0;
}

bool isDirectory(const QString &path)
{
    struct stat status;
    // S_ISDIR comes last because `status` is filled only when stat() succeeds.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0
        && S_ISDIR(status.st_mode);
}

// Each distinct source file once, at its first chapter.
void checkSourceFiles(const QList<Chapter> &chapters, QList<Issue> &issues)
{
    QSet<QUrl> judged;
    for (const Chapter &chapter : chapters) {
        if (judged.contains(chapter.sourceURL))
            continue;
        judged.insert(chapter.sourceURL);
        const QString name = TextRules::lastPathComponent(chapter.sourceURL);
        // A failed analysis takes precedence over the access test, so a file that is both failed
        // and gone yields one issue, not two.
        if (std::holds_alternative<Chapter::Analysis::Failed>(chapter.analysis.value))
            issues.append({Issue::UnreadableFile{name}});
        else if (!accessible(chapter.sourceURL.toLocalFile(), R_OK))
            issues.append({Issue::MissingFile{name}});
    }
}

std::optional<QUrl> checkDestination(const BookMetadata &metadata, const QUrl &folder, QList<Issue> &issues)
{
    const QString path = folder.toLocalFile();
    if (!isDirectory(path)) {
        issues.append({Issue::DestinationMissing{path}});
        return std::nullopt;
    }
    // Creating a file in a folder takes search permission as well as write permission.
    if (!accessible(path, W_OK | X_OK)) {
        issues.append({Issue::DestinationNotWritable{path}});
        return std::nullopt;
    }
    return OutputNamer::uniqueURL(folder, OutputNamer::baseName(metadata), QStringLiteral("m4b"));
}

} // namespace

Severity Issue::severity() const
{
    // The severity is read from the alternative's static constant, so a new alternative without
    // one does not compile.
    return std::visit([](const auto &issue) { return std::decay_t<decltype(issue)>::severity; }, value);
}

bool Report::canBind() const
{
    // An empty list passes too.
    return std::none_of(issues.cbegin(), issues.cend(),
                        [](const Issue &issue) { return issue.severity() == Severity::error; });
}

Report validate(const Audiobook &book, const QUrl &destinationFolder)
{
    Report report;
    QList<Issue> &issues = report.issues;
    if (book.chapters.isEmpty())
        issues.append({Issue::NoChapters{}});
    if (isBlank(book.metadata.title))
        issues.append({Issue::TitleMissing{}});
    if (!book.isAnalysisComplete())
        issues.append({Issue::AnalysisPending{}});
    checkSourceFiles(book.chapters, issues);
    report.plannedOutput = checkDestination(book.metadata, destinationFolder, issues);
    if (isBlank(book.metadata.author))
        issues.append({Issue::NoAuthor{}});
    if (!book.cover) {
        issues.append({Issue::NoCover{}});
    } else {
        // The shorter side decides: a 1400 by 500 cover is reported with 500, while 600 by 600
        // raises nothing because the bound itself is allowed.
        const int side = std::min(book.cover->pixelWidth, book.cover->pixelHeight);
        if (side < minimumCoverSide)
            issues.append({Issue::LowResolutionCover{side}});
    }
    return report;
}

} // namespace BindValidator
