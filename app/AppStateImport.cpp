// The import of files and folders: scanning, analysis, splitting at embedded marks, and the details
// and cover of a book's first import.
#include "AppState.h"

#include "AnalysisFailureText.h"
#include "ImageFiles.h"
#include "ImportSelection.h"
#include "model/AppLogger.h"
#include "model/FileNameCleaner.h"
#include "model/MetadataSuggester.h"
#include "model/NaturalSort.h"
#include "tools/CancellationError.h"
#include "tools/CoverExtractor.h"
#include "tools/CoverProcessor.h"
#include "tools/FFmpegError.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QSet>

#include <mutex>

namespace {

// The error an analysis ended in, as the log describes it.
const std::exception *errorOf(const AudioAnalyzer::Outcome &outcome)
{
    // The type test is made at compile time for each alternative, so a new error type derived from
    // std::exception is covered without a change here. The result points into the outcome and is
    // valid only as long as that lives; it is null when the analysis succeeded.
    return std::visit(
        [](const auto &value) -> const std::exception * {
            if constexpr (std::is_base_of_v<std::exception, std::decay_t<decltype(value)>>)
                return &value;
            else
                return nullptr;
        },
        outcome);
}

// The two failures lead to different ends in autofillCover: after an error an image beside the
// audio is tried, while a rejection shows the error note and stops there.
struct ExtractedArtwork
{
    std::optional<Cover> cover;
    // Set when the extraction failed.
    std::optional<QString> error;
    // Set when the picture is one no cover can be made of, told without reading it.
    std::optional<QString> rejection;
};

} // namespace

// Refuses new files with a beep unless the build phase is idle. importFiles has no such check, so
// its callers have to ensure this themselves.
QFuture<void> AppState::addFiles(const QList<QUrl> &urls)
{
    if (!m_buildPhase.is(BuildPhase::Kind::idle)) {
        m_environment.beep->beep();
        return QtFuture::makeReadyFuture();
    }
    return importFiles(urls);
}

QFuture<void> AppState::importFiles(const QList<QUrl> &urls)
{
    QList<QUrl> images, others;
    for (const QUrl &url : urls)
        (ImageFiles::isImage(url) ? images : others).append(url);
    if (!images.isEmpty())
        setCover(images.first());
    if (others.isEmpty())
        return QtFuture::makeReadyFuture();
    return inBackground([others, stop = m_importStop.get_token()] { return FileScanner::scan(others, stop); },
                        [this, others](const FileScanner::Result &scan) { return addScannedFiles(scan, others); });
}

// Appends the scanned files as chapters awaiting analysis, notes what was left out, then analyses
// them. Details and cover are filled in only after that, since they come from the analysed files.
QFuture<void> AppState::addScannedFiles(const FileScanner::Result &scan, const QList<QUrl> &droppedURLs)
{
    // The files already in the book, against which the selection finds duplicates. A file split
    // into several chapters may appear here more than once.
    QList<QUrl> sources;
    sources.reserve(m_book.chapters.size());
    for (const Chapter &chapter : std::as_const(m_book.chapters))
        sources.append(chapter.sourceURL);
    ImportSelection selection = ImportSelection::of(scan.audioFiles, sources);
    // Sorts only the new files. They go behind the existing chapters, whose order is kept.
    if (m_environment.settings->sortWhenAdding())
        selection.newURLs = NaturalSort::sorted(selection.newURLs);

    QList<Chapter> added;
    added.reserve(selection.newURLs.size());
    for (const QUrl &url : std::as_const(selection.newURLs)) {
        Chapter chapter;
        // Analysis results find their chapter by this id, so the list may be rearranged while the
        // analysis runs.
        chapter.id = QUuid::createUuid();
        chapter.sourceURL = url;
        chapter.title = FileNameCleaner::chapterTitle(chapter.filename());
        added.append(chapter);
    }
    // Taken before the append, as it decides below whether this was the first import.
    const qsizetype previousCount = m_book.chapters.size();
    {
        const Change change(*this);
        if (!added.isEmpty())
            editChapters([&](QList<Chapter> &chapters) { chapters.append(added); });
        // Assigned even when nothing was added, so the note of an earlier import does not linger.
        assign(m_importNote,
               importNote(scan.skippedFiles.size(), selection.duplicates, added.size(), scan.misnamedFiles.size()),
               Field::importNote);
    }

    AppLogger &log = AppLogger::shared();
    log.info(QStringLiteral("Import: ") + QString::number(added.size()) + QStringLiteral(" added, ")
             + QString::number(scan.skippedFiles.size()) + QStringLiteral(" not audio, ")
             + QString::number(selection.duplicates) + QStringLiteral(" duplicates"));
    for (const Chapter &chapter : std::as_const(added))
        log.info(QStringLiteral("  + ") + chapter.sourceURL.toLocalFile());
    for (const QString &path : scan.misnamedFiles)
        log.warning(QStringLiteral("Cannot import ") + path + QStringLiteral(": its name is not valid UTF-8"));

    QList<QUuid> ids;
    for (const Chapter &chapter : std::as_const(added))
        ids.append(chapter.id);
    // Remembered so that the continuation can tell whether the book was replaced during the
    // analysis.
    const quint64 generation = m_bookGeneration;
    // Runs on this object's thread once the analysis is done. Autofill needs the same book, a list
    // that was empty before this import and at least one added file: five files dropped on an
    // empty book trigger it, three more afterwards do not. The continuation returns a future
    // itself, and unwrap flattens the two into one.
    return analyze(added).then(this, [=, this] {
        if (generation != m_bookGeneration || previousCount != 0 || ids.isEmpty())
            return QtFuture::makeReadyFuture();
        return autofill(ids, droppedURLs, scan.skippedFiles);
    }).unwrap();
}

// Joins whatever was left out into one line, such as two skipped files and one duplicate separated
// by a dot. With nothing left out, the result is empty if files were added, which clears the note,
// and a message if none were found.
std::optional<QString> AppState::importNote(qsizetype skipped, qsizetype duplicates, qsizetype added,
                                            qsizetype misnamed)
{
    QStringList parts;
    if (misnamed > 0)
        parts.append(tr("Left out %n file(s) whose name is not valid UTF-8", nullptr, int(misnamed)));
    if (skipped > 0)
        parts.append(tr("Skipped %n non-audio file(s)", nullptr, int(skipped)));
    if (duplicates > 0)
        parts.append(tr("%n file(s) already in the list", nullptr, int(duplicates)));
    if (parts.isEmpty())
        return added == 0 ? std::optional(tr("No audio files found")) : std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

// Analyses the chapters in the background and applies each result as it arrives. The future
// finishes after the results have been applied, so addScannedFiles can rely on them for autofill.
QFuture<void> AppState::analyze(const QList<Chapter> &chapters)
{
    if (chapters.isEmpty())
        return QtFuture::makeReadyFuture();
    // Without the tools no result would ever arrive, so the chapters fail right away instead of
    // staying pending.
    if (!m_tools) {
        const Change change(*this);
        for (const Chapter &chapter : chapters)
            setAnalysis({Chapter::Analysis::Failed{AnalysisFailureText::toolsMissing()}}, chapter.id);
        return QtFuture::makeReadyFuture();
    }
    QList<QUrl> urls;
    QHash<QUrl, QUuid> ids;
    for (const Chapter &chapter : chapters) {
        urls.append(chapter.sourceURL);
        // The first chapter with a given file receives its result.
        if (!ids.contains(chapter.sourceURL))
            ids.insert(chapter.sourceURL, chapter.id);
    }
    const quint64 generation = m_bookGeneration;
    // Called from the analysis side, so it only looks up the id in its own copy of the table and
    // queues the rest for this object's thread.
    const auto deliver = [this, generation, ids](const QUrl &url, const AudioAnalyzer::Outcome &outcome) {
        const auto id = ids.constFind(url);
        if (id == ids.constEnd())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, generation, outcome, id = *id, url] {
                // Checked on arrival and not when posted, because the book may be replaced while
                // the result waits in the queue.
                if (generation == m_bookGeneration)
                    applyAnalysis(outcome, id, url);
            },
            Qt::QueuedConnection);
    };
    const auto batch = [analyzer = m_environment.analyzer, tools = *m_tools, urls, deliver,
                        stop = m_importStop.get_token()] {
        // Several files are analysed at once, so results can be recorded from several threads; the
        // lock guards the set of files already reported.
        std::mutex mutex;
        QSet<QUrl> delivered;
        const auto record = [&](const QUrl &url, const AudioAnalyzer::Outcome &outcome) {
            {
                const std::lock_guard lock(mutex);
                delivered.insert(url);
            }
            deliver(url, outcome);
        };
        try {
            // A cancellation is swallowed without failing the remaining chapters, unlike the
            // errors handled below it.
            analyzer->analyze(tools, urls, AudioAnalyzer::defaultMaxConcurrent, record, stop);
        } catch (const CancellationError &) {
        } catch (const std::exception &error) {
            // A chapter leaves its pending state exactly once: the files the analysis never
            // reached fail with the reason it stopped.
            const QString reason = QString::fromUtf8(error.what());
            AppLogger::shared().error(QStringLiteral("Analysis stopped: ") + reason);
            // If five files were given and two reported before the error, the other three fail
            // here. Skipping the reported ones keeps their results from being overwritten.
            for (const QUrl &url : urls) {
                if (!delivered.contains(url))
                    deliver(url, FFmpegError::launchFailed(reason));
            }
        }
        // The value carries no meaning; it just gives the finishing step something to receive.
        return true;
    };
    // The finishing step is queued behind every result the batch delivered.
    return inBackground(batch, [](bool) { return QtFuture::makeReadyFuture(); });
}

// Marks the chapter as failed, or replaces it by the pieces its file contains. A chapter the user
// removed meanwhile is skipped, though a failure is still logged.
void AppState::applyAnalysis(const AudioAnalyzer::Outcome &outcome, const QUuid &id, const QUrl &url)
{
    if (const std::exception *error = errorOf(outcome)) {
        AppLogger::shared().warning(QStringLiteral("Cannot analyze ") + url.toLocalFile() + QStringLiteral(": ")
                                    + QString::fromUtf8(error->what()));
        setAnalysis({Chapter::Analysis::Failed{AnalysisFailureText::forError(*error)}}, id);
        return;
    }
    // Looked up now and not when the analysis started, since positions may have shifted in
    // between.
    const qsizetype index = chapterIndex(id);
    if (index < 0)
        return;
    // With the error case handled above, the outcome holds the file's information. The function
    // passed in supplies translated numbered titles such as Chapter 3.
    const QList<Chapter> pieces = m_book.chapters.at(index).splitting(
        std::get<AudioFileInfo>(outcome), [](qsizetype number) { return tr("Chapter %1").arg(number); });
    if (pieces.size() > 1)
        AppLogger::shared().info(url.fileName() + QStringLiteral(": ") + QString::number(pieces.size())
                                 + QStringLiteral(" chapters read from the file"));
    // Puts the pieces where the chapter was, in order. Three pieces for index 2 land at 2, 3 and
    // 4, and the chapter formerly at 3 moves to 5. A single piece simply takes the old place.
    editChapters([&](QList<Chapter> &chapters) {
        chapters.remove(index);
        for (qsizetype piece = 0; piece < pieces.size(); ++piece)
            chapters.insert(index + piece, pieces.at(piece));
    });
}

// Does nothing if the chapter has left the list, so a late result cannot hit the wrong one.
void AppState::setAnalysis(const Chapter::Analysis &analysis, const QUuid &id)
{
    const qsizetype index = chapterIndex(id);
    if (index < 0)
        return;
    editChapters([&](QList<Chapter> &chapters) { chapters[index].analysis = analysis; });
}

// Fills in details and cover from the files just imported. Removed chapters and those without a
// successful analysis are passed over; if none remain, nothing is filled in.
QFuture<void> AppState::autofill(const QList<QUuid> &ids, const QList<QUrl> &droppedURLs,
                                 const QList<QUrl> &otherFiles)
{
    QList<AudioFileInfo> infos;
    for (const QUuid &id : ids) {
        const qsizetype index = chapterIndex(id);
        if (index < 0)
            continue;
        if (const std::optional<AudioFileInfo> info = m_book.chapters.at(index).info())
            infos.append(*info);
    }
    if (infos.isEmpty())
        return QtFuture::makeReadyFuture();
    // Details come from the first analysed file, but the count covers the whole import, including
    // files that failed. One readable file out of three is therefore not treated as a single-file
    // book.
    fillDetails(infos.first(), ids.size(), droppedURLs);
    // An image dropped together with the audio may have become the cover by now, and it takes
    // precedence over embedded artwork.
    if (m_book.cover)
        return QtFuture::makeReadyFuture();
    std::optional<AudioFileInfo> withArtwork;
    for (const AudioFileInfo &info : std::as_const(infos)) {
        if (info.hasEmbeddedCover) {
            withArtwork = info;
            break;
        }
    }
    return autofillCover(withArtwork, otherFiles);
}

// Chooses a fallback title in three steps: the dropped folder if a single folder was dropped, the
// file's cleaned name if one file was imported, otherwise the folder holding the first file.
// Dropping /Books/Sea/01.mp3 and 02.mp3 as files thus takes the title from /Books/Sea.
void AppState::fillDetails(const AudioFileInfo &first, qsizetype idCount, const QList<QUrl> &droppedURLs)
{
    std::optional<QString> fallbackTitle;
    const bool droppedFolder = droppedURLs.size() == 1 && droppedURLs.first().isLocalFile()
        && QFileInfo(droppedURLs.first().toLocalFile()).isDir();
    if (droppedFolder)
        fallbackTitle = MetadataSuggester::title(droppedURLs.first());
    else if (idCount == 1)
        fallbackTitle = FileNameCleaner::chapterTitle(first.filename);
    else
        fallbackTitle = MetadataSuggester::title(QUrl::fromLocalFile(QFileInfo(first.url.toLocalFile()).path()));

    BookMetadata suggestion = MetadataSuggester::suggest(first.tags, fallbackTitle);
    // These three are emptied before the suggestion is used, so the tags of one audio file do not
    // set them for the book.
    suggestion.year.reset();
    suggestion.publisher.clear();
    suggestion.copyright.clear();
    // Goes through fillEmptyFields rather than assigning the suggestion, so details already
    // entered are kept.
    editMetadata([&](BookMetadata &metadata) { MetadataSuggester::fillEmptyFields(metadata, suggestion); });
    AppLogger::shared().info(QStringLiteral("Metadata suggested from ") + first.filename + QStringLiteral(": title \"")
                             + suggestion.title + QStringLiteral("\", author \"") + suggestion.author
                             + QStringLiteral("\""));
}

// Tries embedded artwork first and an image beside the audio second. Without tools or artwork it
// goes straight to the second, whose cover is set in the background after the returned future is
// ready.
QFuture<void> AppState::autofillCover(const std::optional<AudioFileInfo> &withArtwork, const QList<QUrl> &otherFiles)
{
    if (!m_tools || !withArtwork) {
        setCoverFromImageBesideAudio(otherFiles);
        return QtFuture::makeReadyFuture();
    }
    const auto extract = [tools = *m_tools, url = withArtwork->url, stop = m_importStop.get_token()] {
        ExtractedArtwork artwork;
        try {
            // ProcessingError is caught before the general case; in the other order a rejected
            // picture would pass for a failed extraction and take the wrong branch below.
            artwork.cover = CoverExtractor(tools).extractCover(url, stop);
        } catch (const CoverProcessor::ProcessingError &error) {
            artwork.rejection = QString::fromUtf8(error.what());
        } catch (const std::exception &error) {
            artwork.error = QString::fromUtf8(error.what());
        }
        return artwork;
    };
    // The extraction ran in the background, so each branch checks again whether the book has
    // gained a cover meanwhile and leaves that one alone.
    return inBackground(extract, [this, info = *withArtwork, otherFiles](const ExtractedArtwork &artwork) {
        if (artwork.error)
            AppLogger::shared().warning(QStringLiteral("Could not extract cover from ") + info.url.toLocalFile()
                                        + QStringLiteral(": ") + *artwork.error);
        const QString source = QStringLiteral("artwork of ") + info.filename;
        if (artwork.rejection && !m_book.cover) {
            AppLogger::shared().warning(QStringLiteral("Cover from ") + source + QStringLiteral(" rejected: ")
                                        + *artwork.rejection);
            // Stops here without looking beside the audio, so the note about the unusable picture
            // stays visible.
            showCoverError();
            return QtFuture::makeReadyFuture();
        }
        // The extracted bytes take the same path as a chosen cover, and returning that future lets
        // the import wait for it.
        if (artwork.cover && !m_book.cover)
            return setCover(artwork.cover->imageData, source);
        // Reached after a failed extraction, when no cover came out, or when the book already has
        // one; in the last case the call changes nothing.
        setCoverFromImageBesideAudio(otherFiles);
        return QtFuture::makeReadyFuture();
    });
}

// Picks a candidate from the files the scan set aside as not audio. The choice is left to
// coverCandidate, and with no candidate or a cover already present nothing happens.
void AppState::setCoverFromImageBesideAudio(const QList<QUrl> &otherFiles)
{
    const std::optional<QUrl> picked = ImageFiles::coverCandidate(otherFiles);
    if (picked && !m_book.cover)
        setCover(*picked);
}
