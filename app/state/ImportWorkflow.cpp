/*
 * Brings dropped files into the book: it scans them, adds a chapter for each new audio file,
 * analyses those chapters and, if the book was empty, fills in its details and cover. import
 * starts the chain, addScanned adds the chapters and waits for analyze, and autofill runs last
 * because it needs the analysis results. Slow steps run through m_work, and their continuations
 * look up the book's state afresh, since it may change meanwhile. A generation number taken
 * beforehand tells whether a result still belongs to the current book.
 */
#include "ImportWorkflow.h"

#include "text/AnalysisFailureText.h"
#include "state/CoverWorkflow.h"
#include "state/FutureContinuation.h"
#include "state/ImageFiles.h"
#include "state/ImportSelection.h"
#include "model/AppLogger.h"
#include "model/FileNameCleaner.h"
#include "model/MetadataSuggester.h"
#include "model/NaturalSort.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <mutex>

namespace {

// The error an analysis ended in, as the log describes it.
const std::exception *errorOf(const AudioAnalysisOutcome &outcome)
{
    // Returns the address of the alternative inside `outcome`, so the pointer is valid only as
    // long as that outcome is. An alternative that isn't an exception, such as AudioFileInfo,
    // gives nullptr.
    return std::visit(
        [](const auto &value) -> const std::exception * {
            if constexpr (std::is_base_of_v<std::exception, std::decay_t<decltype(value)>>)
                return &value;
            else
                return nullptr;
        },
        outcome);
}

// The pointer leads into the book's own list, so it must not be kept across a change of the
// chapters. It is null when the chapter is no longer there.
const Chapter *chapterWith(const Audiobook &book, const QUuid &id)
{
    const auto found = std::find_if(book.chapters.cbegin(), book.chapters.cend(),
                                    [&](const Chapter &chapter) { return chapter.id == id; });
    return found == book.chapters.cend() ? nullptr : &*found;
}

} // namespace

ImportWorkflow::ImportWorkflow(AppEnvironment environment, std::shared_ptr<const FFmpegTools> tools, Book &book,
                               CoverWorkflow &covers, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_tools(std::move(tools)), m_book(book), m_covers(covers)
{
}

QFuture<void> ImportWorkflow::import(const QList<QUrl> &urls)
{
    QList<QUrl> images, others;
    for (const QUrl &url : urls) {
        // The system reads a path only up to a NUL: such a path names one file and opens another.
        if (const QString path = url.toLocalFile(); path.contains(QChar(0))) {
            AppLogger::shared().warning(QStringLiteral("Cannot import ") + path
                                        + QStringLiteral(": its name holds a NUL character"));
            continue;
        }
        (ImageFiles::isImage(url) ? images : others).append(url);
    }
    // Only the first dropped image is used. Its future is not waited for, so the import may finish
    // before this cover is set.
    if (!images.isEmpty())
        m_covers.setCover(images.first());
    if (others.isEmpty())
        return QtFuture::makeReadyFuture();
    // The scan gets copies and no `this`, as it runs in the background; the continuation comes
    // back to this object.
    return m_work.run([scanner = m_environment.folderScanner, others,
                       stop = m_work.stopToken()] { return scanner->scan(others, stop); },
                      [this, others](const FileScanner::Result &scan) { return addScanned(scan, others); });
}

QFuture<void> ImportWorkflow::addScanned(const FileScanner::Result &scan, const QList<QUrl> &droppedURLs)
{
    const QList<Chapter> &existing = m_book.book().chapters;
    QList<QUrl> sources;
    sources.reserve(existing.size());
    for (const Chapter &chapter : existing)
        sources.append(chapter.sourceURL);
    ImportSelection selection = ImportSelection::of(scan.audioFiles, sources);
    // Only the new files are sorted among themselves; the chapters already in the book keep their
    // order.
    if (m_environment.settings->sortWhenAdding())
        selection.newURLs = NaturalSort::sorted(selection.newURLs);

    QList<Chapter> added;
    added.reserve(selection.newURLs.size());
    for (const QUrl &url : std::as_const(selection.newURLs)) {
        Chapter chapter;
        // The id ties later analysis results to this chapter, wherever it has moved in the list by
        // then.
        chapter.id = QUuid::createUuid();
        chapter.sourceURL = url;
        chapter.title = FileNameCleaner::chapterTitle(chapter.filename());
        added.append(chapter);
    }
    // Taken before addChapters, since `existing` refers to the book's list and may grow with it.
    const qsizetype previousCount = existing.size();
    m_book.addChapters(added, note(scan.skippedFiles.size(), selection.duplicates, added.size(),
                                   scan.misnamedFiles.size()));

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
    // Read before the analysis starts, so that a book replaced meanwhile is noticed when it ends.
    const quint64 generation = m_work.generation();
    // Resumed on this object's thread, and dropped with it: the import then ends cancelled.
    const auto promise = FutureContinuation::startedPromise();
    // Capturing by value copies the scan result and the dropped URLs, which are references here
    // and may be gone when the analysis finishes.
    FutureContinuation::whenFinished(this, analyze(added), [=, this](const QFuture<void> &) {
        // Only an import into an empty book goes on to autofill: adding files to a book with
        // chapters leaves its details and cover alone. The promise is finished on this path too,
        // so the import's future ends normally.
        if (!m_work.isCurrent(generation) || previousCount != 0 || ids.isEmpty()) {
            promise->finish();
            return;
        }
        FutureContinuation::whenFinished(this, autofill(ids, droppedURLs, scan.skippedFiles),
                                         [promise](const QFuture<void> &) { promise->finish(); });
    });
    return promise->future();
}

std::optional<QString> ImportWorkflow::note(qsizetype skipped, qsizetype duplicates, qsizetype added, qsizetype misnamed)
{
    QStringList parts;
    if (misnamed > 0)
        parts.append(tr("Left out %n file(s) whose name is not valid UTF-8", nullptr, int(misnamed)));
    if (skipped > 0)
        parts.append(tr("Skipped %n non-audio file(s)", nullptr, int(skipped)));
    if (duplicates > 0)
        parts.append(tr("%n file(s) already in the list", nullptr, int(duplicates)));
    // Without remarks there is a note only if nothing was added: 0 added gives "No audio files
    // found", 3 added gives no note. With 2 skipped and 1 duplicate the note has two parts joined
    // by a dot.
    if (parts.isEmpty())
        return added == 0 ? std::optional(tr("No audio files found")) : std::nullopt;
    return parts.join(QStringLiteral(" · "));
}

QFuture<void> ImportWorkflow::analyze(const QList<Chapter> &chapters)
{
    if (chapters.isEmpty())
        return QtFuture::makeReadyFuture();
    // Without the tools no analysis can run, so the chapters fail at once instead of staying
    // pending.
    if (!m_tools) {
        QList<QUuid> ids;
        for (const Chapter &chapter : chapters)
            ids.append(chapter.id);
        m_book.setAnalysis(ids, {Chapter::Analysis::Failed{AnalysisFailureText::toolsMissing()}});
        return QtFuture::makeReadyFuture();
    }
    QList<QUrl> urls;
    // Results come back by URL while the book is changed by id, hence this map. If a URL occurred
    // twice, its first chapter would get the result.
    QHash<QUrl, QUuid> ids;
    for (const Chapter &chapter : chapters) {
        urls.append(chapter.sourceURL);
        if (!ids.contains(chapter.sourceURL))
            ids.insert(chapter.sourceURL, chapter.id);
    }
    const auto deliver = [this, generation = m_work.generation(), ids](const QUrl &url,
                                                                        const AudioAnalysisOutcome &outcome) {
        const auto id = ids.constFind(url);
        // The outcome, id and URL are copied into the step because it runs later, after the
        // analyser's references may have ended.
        if (id != ids.constEnd())
            m_work.deliver(generation, [this, outcome, id = *id, url] { applyAnalysis(outcome, id, url); });
    };
    const auto batch = [analyzer = m_environment.analyzer, tools = m_tools, urls, deliver,
                        stop = m_work.stopToken()] {
        std::mutex mutex;
        QSet<QUrl> delivered;
        const auto record = [&](const QUrl &url, const AudioAnalysisOutcome &outcome) {
            {
                // Results may arrive from several threads at once. The lock covers only the set,
                // so handing the result on doesn't hold up the others.
                const std::lock_guard lock(mutex);
                delivered.insert(url);
            }
            deliver(url, outcome);
        };
        try {
            // Cancellation is swallowed without marking the remaining files as failed; any other
            // standard exception fails them below.
            analyzer->analyze(*tools, urls, audioAnalysisMaxConcurrent, record, stop);
        } catch (const CancellationError &) {
        } catch (const std::exception &error) {
            // A chapter leaves its pending state exactly once: the files the analysis never
            // reached fail with the reason it stopped.
            const QString reason = QString::fromUtf8(error.what());
            AppLogger::shared().error(QStringLiteral("Analysis stopped: ") + reason);
            // If one of three files was delivered before the analysis stopped, the other two get a
            // failure here and the first keeps its result.
            for (const QUrl &url : urls) {
                if (!delivered.contains(url))
                    deliver(url, FFmpegError::launchFailed(reason));
            }
        }
        // The value is no verdict: the outcomes have already gone out through deliver, and true is
        // returned after a cancellation or failure as well.
        return true;
    };
    // The finishing step is queued behind every result the batch delivered.
    return m_work.run(batch, [](bool) { return QtFuture::makeReadyFuture(); });
}

void ImportWorkflow::applyAnalysis(const AudioAnalysisOutcome &outcome, const QUuid &id, const QUrl &url)
{
    if (const std::exception *error = errorOf(outcome)) {
        AppLogger::shared().warning(QStringLiteral("Cannot analyze ") + url.toLocalFile() + QStringLiteral(": ")
                                    + QString::fromUtf8(error->what()));
        m_book.setAnalysis({id}, {Chapter::Analysis::Failed{AnalysisFailureText::forError(*error)}});
        return;
    }
    // The chapter may have been removed while its file was analysed; the result is then dropped.
    const Chapter *chapter = chapterWith(m_book.book(), id);
    if (!chapter)
        return;
    // Errors have returned above, so the variant must hold AudioFileInfo here; a further
    // alternative that isn't an exception would make std::get throw. The pieces are computed
    // before replaceChapter, which may invalidate `chapter`.
    const QList<Chapter> pieces = chapter->splitting(std::get<AudioFileInfo>(outcome),
                                                     [](qsizetype number) { return tr("Chapter %1").arg(number); });
    if (pieces.size() > 1)
        AppLogger::shared().info(url.fileName() + QStringLiteral(": ") + QString::number(pieces.size())
                                 + QStringLiteral(" chapters read from the file"));
    m_book.replaceChapter(id, pieces);
}

QFuture<void> ImportWorkflow::autofill(const QList<QUuid> &ids, const QList<QUrl> &droppedURLs,
                                       const QList<QUrl> &otherFiles)
{
    // Keeps the import order and passes over chapters that are gone or have no info, such as
    // failed ones.
    QList<AudioFileInfo> infos;
    for (const QUuid &id : ids) {
        if (const Chapter *chapter = chapterWith(m_book.book(), id)) {
            if (const std::optional<AudioFileInfo> info = chapter->info())
                infos.append(*info);
        }
    }
    if (infos.isEmpty())
        return QtFuture::makeReadyFuture();
    // The first usable info supplies the tags, but the count covers all imported ids: if the first
    // of three files failed, the second one's tags are used with a count of 3.
    fillDetails(infos.first(), ids.size(), droppedURLs);
    if (m_book.book().cover)
        return QtFuture::makeReadyFuture();
    // The artwork need not come from the file that supplied the details: the first file with an
    // embedded cover is taken.
    const auto withArtwork = std::find_if(infos.cbegin(), infos.cend(),
                                          [](const AudioFileInfo &info) { return info.hasEmbeddedCover; });
    return autofillCover(withArtwork == infos.cend() ? std::nullopt : std::optional(*withArtwork), otherFiles);
}

void ImportWorkflow::fillDetails(const AudioFileInfo &first, qsizetype idCount, const QList<QUrl> &droppedURLs)
{
    std::optional<QString> fallbackTitle;
    // A single dropped folder names the book. Otherwise a lone file gives its own cleaned name,
    // and several files the folder of the first: "/books/Saga/01.mp3" and "/books/Saga/02.mp3"
    // lead to "/books/Saga".
    const bool droppedFolder = droppedURLs.size() == 1 && droppedURLs.first().isLocalFile()
        && QFileInfo(droppedURLs.first().toLocalFile()).isDir();
    if (droppedFolder)
        fallbackTitle = MetadataSuggester::title(droppedURLs.first());
    else if (idCount == 1)
        fallbackTitle = FileNameCleaner::chapterTitle(first.filename);
    else
        fallbackTitle = MetadataSuggester::title(QUrl::fromLocalFile(QFileInfo(first.url.toLocalFile()).path()));

    BookMetadata suggestion = MetadataSuggester::suggest(first.tags, fallbackTitle);
    suggestion.year.reset();
    suggestion.publisher.clear();
    suggestion.copyright.clear();
    m_book.fillEmptyDetails(suggestion);
    AppLogger::shared().info(QStringLiteral("Metadata suggested from ") + first.filename + QStringLiteral(": title \"")
                             + suggestion.title + QStringLiteral("\", author \"") + suggestion.author
                             + QStringLiteral("\""));
}

QFuture<void> ImportWorkflow::autofillCover(const std::optional<AudioFileInfo> &withArtwork,
                                            const QList<QUrl> &otherFiles)
{
    // Extraction needs both the tools and a file with artwork; lacking either, an image found by
    // the scan is tried.
    if (!m_tools || !withArtwork) {
        setCoverFromImageBesideAudio(otherFiles);
        return QtFuture::makeReadyFuture();
    }
    const auto extract = [reader = m_environment.coverReader, tools = m_tools, url = withArtwork->url,
                          stop = m_work.stopToken()] { return reader->embeddedPicture(*tools, url, stop); };
    return m_work.run(extract, [this, info = *withArtwork, otherFiles](const AppEnvironment::Picture &artwork) {
        // A failed extraction is only logged; the image beside the audio still gets its chance
        // below.
        if (artwork.error)
            AppLogger::shared().warning(QStringLiteral("Could not extract cover from ") + info.url.toLocalFile()
                                        + QStringLiteral(": ") + *artwork.error);
        const QString source = QStringLiteral("artwork of ") + info.filename;
        // Looked up again because a cover may have been set during the extraction, and an
        // automatic one must not replace it.
        const bool hasCover = m_book.book().cover.has_value();
        // Rejected artwork ends the search with the cover error; no image beside the audio is
        // tried.
        if (artwork.rejection && !hasCover) {
            m_covers.reject(source, *artwork.rejection);
            return QtFuture::makeReadyFuture();
        }
        // Returning this future makes the import wait until the artwork is set or refused.
        if (artwork.imageData && !hasCover)
            return m_covers.setCover(*artwork.imageData, source);
        setCoverFromImageBesideAudio(otherFiles);
        return QtFuture::makeReadyFuture();
    });
}

void ImportWorkflow::setCoverFromImageBesideAudio(const QList<QUrl> &otherFiles)
{
    const std::optional<QUrl> picked = ImageFiles::coverCandidate(otherFiles);
    // The cover is checked here as well, because callers also arrive when the book already has
    // one. The future is dropped, so the import doesn't wait for this image.
    if (picked && !m_book.book().cover)
        m_covers.setCover(*picked);
}
