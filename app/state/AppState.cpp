/*
 * Holds the book being edited and channels changes to it into one publishing step. An operation
 * opens a scope on m_changes, edits fields held by m_fields, and leaves the affected signals due.
 * publish() then recomputes the derived values, refreshes the chapter model, and announces the
 * details and signals that are due. The import, cover, editing and build objects come back through
 * the private overrides, so their results take the same path as edits from the views.
 */
#include "AppState.h"

#include "model/AppLogger.h"
#include "model/MetadataSuggester.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// Runs in the constructor's initialiser list, so an exception that escaped would abort the whole
// construction. The null it returns instead is what checkTools() tests before asking for a
// version.
std::shared_ptr<const FFmpegTools> locate(const AppEnvironment &environment)
{
    try {
        return environment.locateTools();
    } catch (const std::exception &error) {
        AppLogger::shared().error(QStringLiteral("Bundled FFmpeg not found: ") + QString::fromUtf8(error.what()));
        return nullptr;
    }
}

// Compares the metadata with a default-constructed one, so a single typed title is enough to make
// newAudiobook() ask before clearing.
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

// Metadata has no row here because assignBook() announces it key by key. A part of the book that
// gets a signal of its own needs a row, or assignBook() will not make that signal due.
const BookPart bookParts[] = {
    {[](const Audiobook &before, const Audiobook &after) { return before.cover != after.cover; }, &AppState::coverChanged},
    {[](const Audiobook &before, const Audiobook &after) { return before.chapters != after.chapters; },
     &AppState::chaptersChanged},
};

// Counts the chapters whose analysis currently holds the alternative Case. For analyses Pending,
// Failed, Pending, countOf with Pending gives 2 and with Failed gives 1.
template <typename Case>
int countOf(const QList<Chapter> &chapters)
{
    return int(std::count_if(chapters.cbegin(), chapters.cend(), [](const Chapter &chapter) {
        return std::holds_alternative<Case>(chapter.analysis.value);
    }));
}

} // namespace

// Members initialise in declaration order, so m_environment is ready when locate() reads it.
// m_book comes after m_details, which is why BookDetails gets callbacks that look at the book when
// called and not a reference taken now.
AppState::AppState(AppEnvironment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_tools(locate(m_environment)),
      m_chapterModel(new ChapterListModel(this)),
      m_details(new BookDetails([this]() -> const BookMetadata & { return m_book->metadata; },
                                [this](const auto &edit) { editMetadata(edit); }, this))
{
    const StateChanges::Scope change(m_changes);
    updateDerived();
}

// Reverse declaration order does the work here: m_import goes first, then m_covers, m_session and
// m_editing, while m_book and m_fields still exist.
AppState::~AppState() = default;

void AppState::setBook(const Audiobook &book)
{
    const StateChanges::Scope change(m_changes);
    assignBook(book);
}

void AppState::editMetadata(const std::function<void(BookMetadata &)> &edit)
{
    const StateChanges::Scope change(m_changes);
    // The edit works on a copy so that assignBook() still has the old book to compare with, and
    // only the details that really differ are announced.
    Audiobook book = *m_book;
    edit(book.metadata);
    assignBook(std::move(book));
}

// The caller must name the right part, as it is made due even if the edit changed nothing. Detail
// keys are not queued here, so changes to metadata belong in editMetadata().
void AppState::editBook(Signal part, const std::function<void(Audiobook &)> &edit)
{
    // In place: no copy of the book and no comparison, which an import's thousand results would
    // each pay for the whole book.
    const StateChanges::Scope change(m_changes);
    m_fields.edit(m_book, edit);
    m_fields.markDue(part);
}

void AppState::assignBook(Audiobook book)
{
    const Audiobook old = *m_book;
    if (!m_fields.assign(m_book, std::move(book)))
        return;
    // A key is queued once however often it changes before publishing: title, title again, then
    // author leaves title, author.
    for (const BookDetails::Key key : BookDetails::differing(old.metadata, m_book->metadata)) {
        if (!m_dueDetails.contains(key))
            m_dueDetails.append(key);
    }
    for (const BookPart &part : bookParts) {
        if (part.differs(old, *m_book))
            m_fields.markDue(part.changed);
    }
}

void AppState::updateDerived()
{
    // The counts come before the session, which is told whether an analysis is pending: two
    // Pending chapters make m_analyzingCount 2 and pass true.
    const QList<Chapter> &chapters = m_book->chapters;
    m_fields.assign(m_analyzingCount, countOf<Chapter::Analysis::Pending>(chapters));
    m_fields.assign(m_failedCount, countOf<Chapter::Analysis::Failed>(chapters));
    m_editing->updateDerived();
    m_session->updateDerived(*m_analyzingCount > 0);
}

void AppState::publish()
{
    // Derived values are held fields too, so they are settled before the due flags are read, and
    // without starting another publish().
    m_changes.withoutPublishing([this] { updateDerived(); });

    const bool chaptersChanged = m_fields.isDue(&AppState::chaptersChanged);
    if (chaptersChanged)
        m_chapterModel->setChapters(m_book->chapters);
    // The selection follows the chapters, and is sent again after a new list even if it did not
    // change itself.
    if (chaptersChanged || m_editing->selectionChangeIsDue())
        m_chapterModel->setSelection(m_editing->selection());
    // Emptying the queue first means a slot that edits a detail adds to a fresh list and not to
    // the one being walked.
    const QList<BookDetails::Key> details = std::exchange(m_dueDetails, {});
    for (const BookDetails::Key key : details)
        m_details->announce(key);
    // The model already matches the book by now, so a slot on chaptersChanged can read its rows.
    m_fields.emitDue(*this);
    m_editing->emitDue();
    m_session->emitDue();
}

QFuture<void> AppState::checkTools()
{
    // The folders are read on the calling thread, and the lambda captures values in place of this,
    // so the work does not touch the state object.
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
        const BuildPhase &phase = m_session->buildPhase();
        return phase.is(BuildPhase::Kind::idle) || phase.is(BuildPhase::Kind::finished);
    };
    if (!allowsNewBook())
        return QtFuture::makeReadyFuture();
    if (isPristine(*m_book) || m_session->isSaved(*m_book)) {
        reset();
        return QtFuture::makeReadyFuture();
    }
    // QPromise can only be moved, so it is shared to let the callback be copied and keep it until
    // the answer comes.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // self is tested before allowsNewBook, which uses the plain this. The promise finishes for a
    // refusal too, so a waiting caller is always released once the callback runs.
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
    // One scope spans the whole reset, so no signal goes out while the old notes or selection
    // still stand beside the empty book.
    const StateChanges::Scope change(m_changes);
    m_import.startOver();
    m_covers.startOver();
    m_session->reset();
    assignBook(Audiobook());
    m_editing->reset();
    m_fields.assign(m_importNote, std::nullopt);
    m_fields.assign(m_coverNote, std::nullopt);
    m_fields.assign(m_coverNoteIsError, false);
    AppLogger::shared().info(QStringLiteral("New audiobook"));
}

QFuture<void> AppState::addFiles(const QList<QUrl> &urls)
{
    if (!m_session->buildPhase().is(BuildPhase::Kind::idle)) {
        m_environment.beep->beep();
        return QtFuture::makeReadyFuture();
    }
    return m_import.import(urls);
}

void AppState::addChapters(const QList<Chapter> &chapters, const std::optional<QString> &note)
{
    const StateChanges::Scope change(m_changes);
    // editChapters() would make chaptersChanged due even for an empty list, so an import that
    // added nothing changes the note alone.
    if (!chapters.isEmpty())
        editChapters([&](QList<Chapter> &list) { list.append(chapters); });
    m_fields.assign(m_importNote, note);
}

void AppState::setAnalysis(const QList<QUuid> &ids, const Chapter::Analysis &analysis)
{
    const StateChanges::Scope change(m_changes);
    for (const QUuid &id : ids) {
        // The index is looked up for each id at the time of the result; a chapter removed
        // meanwhile gives -1 and its result is skipped.
        const qsizetype index = ChapterEditing::chapterIndex(m_book->chapters, id);
        if (index >= 0)
            editChapters([&](QList<Chapter> &chapters) { chapters[index].analysis = analysis; });
    }
}

void AppState::replaceChapter(const QUuid &id, const QList<Chapter> &pieces)
{
    const qsizetype index = ChapterEditing::chapterIndex(m_book->chapters, id);
    if (index < 0)
        return;
    // The pieces take the place of the chapter in their own order. In A, B, C, replacing B (index
    // 1) with X, Y leaves A, C, then puts X at 1 and Y at 2: A, X, Y, C. An empty list simply
    // removes the chapter.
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
    const StateChanges::Scope change(m_changes);
    editBook(&AppState::coverChanged, [](Audiobook &book) { book.cover.reset(); });
    m_fields.assign(m_coverNote, std::nullopt);
}

void AppState::acceptCover(const Cover &cover, const QString &note)
{
    const StateChanges::Scope change(m_changes);
    editBook(&AppState::coverChanged, [&](Audiobook &book) { book.cover = cover; });
    m_fields.assign(m_coverNote, note);
    m_fields.assign(m_coverNoteIsError, false);
}

void AppState::showCoverError(const QString &message)
{
    // The book keeps the cover it had. The scope ties the message to its error flag, so a slot
    // cannot see one without the other.
    const StateChanges::Scope change(m_changes);
    m_fields.assign(m_coverNote, message);
    m_fields.assign(m_coverNoteIsError, true);
}

void AppState::setLanguage(const QString &language)
{
    editMetadata([&](BookMetadata &metadata) { metadata.language = language; });
}

void AppState::stopBackgroundWork()
{
    m_import.stop();
    m_covers.stop();
    m_session->stopLibraryHandOff();
}

void AppState::editChapters(const std::function<void(QList<Chapter> &)> &edit)
{
    editBook(&AppState::chaptersChanged, [&](Audiobook &book) { edit(book.chapters); });
}

void AppState::presentAddFilesPanel()
{
    // The answer may come after this object is gone, hence the QPointer. addFiles() checks the
    // build phase at that moment, not when the panel opened.
    m_environment.prompts->chooseAudioFiles([self = QPointer(this)](const QList<QUrl> &files) {
        if (self && !files.isEmpty())
            self->addFiles(files);
    });
}

void AppState::presentAddFolderPanel()
{
    m_environment.prompts->chooseAudioFolders([self = QPointer(this)](const QList<QUrl> &folders) {
        if (self && !folders.isEmpty())
            self->addFiles(folders);
    });
}
