#include "AppState.h"

#include "state/ChapterMoves.h"
#include "state/SizeEstimate.h"

#include "model/AppLogger.h"
#include "model/MetadataSuggester.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

std::shared_ptr<const FFmpegTools> locate(const AppEnvironment &environment)
{
    try {
        return environment.locateTools();
    } catch (const std::exception &error) {
        AppLogger::shared().error(QStringLiteral("Bundled FFmpeg not found: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
}

bool isPristine(const Audiobook &book)
{
    return book.chapters.isEmpty() && !book.cover && book.metadata == BookMetadata();
}

// Which signal each part of the book has, and how to tell that the part differs.
struct BookPart
{
    bool (*differs)(const Audiobook &, const Audiobook &);
    void (AppState::*changed)();
};

const BookPart bookParts[] = {
    {[](const Audiobook &before, const Audiobook &after) { return before.cover != after.cover; }, &AppState::coverChanged},
    {[](const Audiobook &before, const Audiobook &after) { return before.chapters != after.chapters; },
     &AppState::chaptersChanged},
};

template <typename Case>
int countOf(const QList<Chapter> &chapters)
{
    return int(std::count_if(chapters.cbegin(), chapters.cend(), [](const Chapter &chapter) {
        return std::holds_alternative<Case>(chapter.analysis.value);
    }));
}

} // namespace

AppState::Change::Change(AppState &state) : m_state(state)
{
    ++m_state.m_changeDepth;
}

AppState::Change::~Change()
{
    if (--m_state.m_changeDepth == 0)
        m_state.publish();
}

AppState::AppState(AppEnvironment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_tools(locate(m_environment)),
      m_chapterModel(new ChapterListModel(this)),
      m_details(new BookDetails([this]() -> const BookMetadata & { return m_book->metadata; },
                                [this](const auto &edit) { editMetadata(edit); }, this))
{
    const Change change(*this);
    updateDerived();
}

AppState::~AppState() = default;

void AppState::setBook(const Audiobook &book)
{
    const Change change(*this);
    assignBook(book);
}

void AppState::setSelection(const QSet<QUuid> &selection)
{
    const Change change(*this);
    assign(m_selection, selection);
}

void AppState::setEditingChapterID(const QUuid &id)
{
    const Change change(*this);
    assign(m_editingChapterID, id.isNull() ? std::nullopt : std::optional(id));
}

void AppState::editMetadata(const std::function<void(BookMetadata &)> &edit)
{
    const Change change(*this);
    Audiobook book = *m_book;
    edit(book.metadata);
    assignBook(std::move(book));
}

void AppState::editBook(Signal part, const std::function<void(Audiobook &)> &edit)
{
    // In place: no copy of the book and no comparison, which an import's thousand results would
    // each pay for the whole book.
    const Change change(*this);
    m_book.edit(edit, m_due);
    m_due.mark(part);
}

void AppState::assignBook(Audiobook book)
{
    const Audiobook old = *m_book;
    if (!assign(m_book, std::move(book)))
        return;
    for (const BookDetails::Key key : BookDetails::differing(old.metadata, m_book->metadata)) {
        if (!m_dueDetails.contains(key))
            m_dueDetails.append(key);
    }
    for (const BookPart &part : bookParts) {
        if (part.differs(old, *m_book))
            m_due.mark(part.changed);
    }
}

void AppState::updateDerived()
{
    const QList<Chapter> &chapters = m_book->chapters;
    assign(m_wasBound, m_savedBook.has_value());
    assign(m_analyzingCount, countOf<Chapter::Analysis::Pending>(chapters));
    assign(m_failedCount, countOf<Chapter::Analysis::Failed>(chapters));
    assign(m_canBind,
           m_buildPhase->is(BuildPhase::Kind::idle) && !chapters.isEmpty() && *m_analyzingCount == 0
               && !m_book->metadata.title.trimmed().isEmpty());
    const QList<bool> selected = selectionFlags();
    assign(m_canMoveSelectionUp, ChapterMoves::canMoveUp(selected));
    assign(m_canMoveSelectionDown, ChapterMoves::canMoveDown(selected));
}

void AppState::publish()
{
    // Publishing counts as a change of its own, so that the derived values can be assigned and a
    // slot that writes to the state publishes its own change.
    ++m_changeDepth;
    updateDerived();
    --m_changeDepth;

    const bool chaptersChanged = m_due.contains(&AppState::chaptersChanged);
    if (chaptersChanged)
        m_chapterModel->setChapters(m_book->chapters);
    if (chaptersChanged || m_due.contains(&AppState::selectionChanged))
        m_chapterModel->setSelection(*m_selection);
    const QList<BookDetails::Key> details = std::exchange(m_dueDetails, {});
    for (const BookDetails::Key key : details)
        m_details->announce(key);
    m_due.emitAll(*this);
}

QFuture<void> AppState::checkTools()
{
    return QtConcurrent::run([housekeeping = m_environment.housekeeping, root = m_environment.workspaceRoot(),
                              destination = m_environment.settings->destinationFolder(), tools = m_tools] {
        housekeeping->removeLeftovers(root, destination);
        if (tools)
            housekeeping->logToolsVersion(*tools);
    });
}

QFuture<void> AppState::newAudiobook()
{
    const auto allowsNewBook = [this] {
        return m_buildPhase->is(BuildPhase::Kind::idle) || m_buildPhase->is(BuildPhase::Kind::finished);
    };
    if (!allowsNewBook())
        return QtFuture::makeReadyFuture();
    if (isPristine(*m_book) || m_savedBook == *m_book) {
        reset();
        return QtFuture::makeReadyFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_environment.prompts->confirmNewAudiobook(
        [self = QPointer(this), allowsNewBook, promise](bool confirmed) {
            // The phase may have moved on while the question was open: a build started then must
            // neither be hidden nor run beside a second one.
            if (self && confirmed && allowsNewBook())
                self->reset();
            promise->finish();
        });
    return promise->future();
}

void AppState::reset()
{
    const Change change(*this);
    m_import.startOver();
    m_covers.startOver();
    assign(m_buildPhase, BuildPhase());
    assignBook(Audiobook());
    m_savedBook.reset();
    assign(m_selection, QSet<QUuid>());
    assign(m_editingChapterID, std::nullopt);
    assign(m_importNote, std::nullopt);
    assign(m_coverNote, std::nullopt);
    assign(m_coverNoteIsError, false);
    assign(m_libraryStatus, LibraryStatus());
    AppLogger::shared().info(QStringLiteral("New audiobook"));
}

QFuture<void> AppState::addFiles(const QList<QUrl> &urls)
{
    if (!m_buildPhase->is(BuildPhase::Kind::idle)) {
        m_environment.beep->beep();
        return QtFuture::makeReadyFuture();
    }
    return m_import.import(urls);
}

void AppState::addChapters(const QList<Chapter> &chapters, const std::optional<QString> &note)
{
    const Change change(*this);
    if (!chapters.isEmpty())
        editChapters([&](QList<Chapter> &list) { list.append(chapters); });
    assign(m_importNote, note);
}

void AppState::setAnalysis(const QList<QUuid> &ids, const Chapter::Analysis &analysis)
{
    const Change change(*this);
    for (const QUuid &id : ids) {
        const qsizetype index = chapterIndex(id);
        if (index >= 0)
            editChapters([&](QList<Chapter> &chapters) { chapters[index].analysis = analysis; });
    }
}

void AppState::replaceChapter(const QUuid &id, const QList<Chapter> &pieces)
{
    const qsizetype index = chapterIndex(id);
    if (index < 0)
        return;
    editChapters([&](QList<Chapter> &chapters) {
        chapters.remove(index);
        for (qsizetype piece = 0; piece < pieces.size(); ++piece)
            chapters.insert(index + piece, pieces.at(piece));
    });
}

void AppState::fillEmptyDetails(const BookMetadata &suggestion)
{
    editMetadata([&](BookMetadata &metadata) { MetadataSuggester::fillEmptyFields(metadata, suggestion); });
}

void AppState::removeCover()
{
    const Change change(*this);
    editBook(&AppState::coverChanged, [](Audiobook &book) { book.cover.reset(); });
    assign(m_coverNote, std::nullopt);
}

void AppState::acceptCover(const Cover &cover, const QString &note)
{
    const Change change(*this);
    editBook(&AppState::coverChanged, [&](Audiobook &book) { book.cover = cover; });
    assign(m_coverNote, note);
    assign(m_coverNoteIsError, false);
}

void AppState::showCoverError(const QString &message)
{
    const Change change(*this);
    assign(m_coverNote, message);
    assign(m_coverNoteIsError, true);
}

void AppState::setBuildPhase(const BuildPhase &phase)
{
    const Change change(*this);
    assign(m_buildPhase, phase);
}

void AppState::showReview(const std::optional<QString> &language, const BindValidator::Report &report)
{
    const Change change(*this);
    if (language)
        editMetadata([&](BookMetadata &metadata) { metadata.language = *language; });
    assign(m_libraryStatus, LibraryStatus());
    assign(m_buildPhase, BuildPhase{BuildPhase::Reviewing{report}});
}

void AppState::buildStarted(const BuildProgress &progress, const QDateTime &at)
{
    const Change change(*this);
    assign(m_buildPhase, BuildPhase{BuildPhase::Building{progress}});
    assign(m_buildStartedAt, at);
    m_due.mark(&AppState::buildTaskChanged);
}

void AppState::buildSucceeded(const Audiobook &snapshot, const BuildResult &result)
{
    const Change change(*this);
    m_savedBook = snapshot;
    if (m_onBuildSucceeded)
        m_onBuildSucceeded();
    assign(m_buildPhase, BuildPhase{BuildPhase::Finished{result}});
}

void AppState::setLibraryStatus(const LibraryStatus &status)
{
    const Change change(*this);
    assign(m_libraryStatus, status);
}

void AppState::buildTaskEnded()
{
    const Change change(*this);
    m_due.mark(&AppState::buildTaskChanged);
}

void AppState::stopBackgroundWork()
{
    m_import.stop();
    m_covers.stop();
    m_build.stopLibraryHandOff();
}

void AppState::dismissBuildSheet()
{
    if (m_buildPhase->is(BuildPhase::Kind::building))
        return;
    setBuildPhase(BuildPhase());
}

std::optional<BuildPlanner::Plan> AppState::buildPlan(const EncodingSettings &settings) const
{
    const QList<Chapter> &chapters = m_book->chapters;
    if (chapters.isEmpty())
        return std::nullopt;
    for (const Chapter &chapter : chapters) {
        if (!std::holds_alternative<Chapter::Analysis::Ready>(chapter.analysis.value))
            return std::nullopt;
    }
    return BuildPlanner::plan(chapters, settings);
}

qint64 AppState::estimatedSize(const BuildPlanner::Plan &plan, const EncodingSettings &settings) const
{
    return SizeEstimate::estimatedSize(*m_book, plan, settings);
}
