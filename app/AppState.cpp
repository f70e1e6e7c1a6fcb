/*
 * Holds the book being edited and gathers the effects of an operation into one round of signals.
 * An operation opens a Change and stores values through assign(), which marks what differs in
 * m_changed. When the outermost Change ends, publish() recomputes the derived values, updates the
 * chapter model and then emits the marked signals. Starting a new book goes through reset(), which
 * also makes background work begun for the old book drop its results.
 */
#include "AppState.h"

#include "ChapterMoves.h"

#include "build/PartialFiles.h"
#include "model/AppLogger.h"
#include "model/TempWorkspace.h"
#include "tools/FFmpegProcess.h"

#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// Turns a failed search into an empty value, so the constructor succeeds and the application can
// run without the tools.
std::optional<FFmpegTools> locate(const AppEnvironment &environment)
{
    try {
        return environment.locateTools();
    } catch (const std::exception &error) {
        AppLogger::shared().error(QStringLiteral("Bundled FFmpeg not found: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

// The text of a version output up to its first line break.
QString firstLine(const QByteArray &output)
{
    const QString text = QString::fromUtf8(output);
    const qsizetype end = text.indexOf(u'\n');
    return end < 0 ? text : text.left(end);
}

// Compares with default metadata, so a single filled-in detail is enough to make newAudiobook()
// ask first.
bool isPristine(const Audiobook &book)
{
    return book.chapters.isEmpty() && !book.cover && book.metadata == BookMetadata();
}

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

// The count drops before publish() runs, so an inner Change emits nothing and the outermost one
// emits for them all. Slots run inside this destructor, so an exception leaving one would end the
// program.
AppState::Change::~Change()
{
    if (--m_state.m_changeDepth == 0)
        m_state.publish();
}

// m_tools is computed from m_environment, so m_environment must stay declared before it in the
// class.
AppState::AppState(AppEnvironment environment, QObject *parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_tools(locate(m_environment)),
      m_chapterModel(new ChapterListModel(this))
{
    // Each import holds a thread for the whole of its analysis, which mostly waits for ffprobe.
    m_importPool.setMaxThreadCount(16);
    const Change change(*this);
    updateDerived();
}

void AppState::setTitle(const QString &title)
{
    editMetadata([&](BookMetadata &metadata) { metadata.title = title; });
}

void AppState::setAuthor(const QString &author)
{
    editMetadata([&](BookMetadata &metadata) { metadata.author = author; });
}

void AppState::setNarrator(const QString &narrator)
{
    editMetadata([&](BookMetadata &metadata) { metadata.narrator = narrator; });
}

void AppState::setSeries(const QString &series)
{
    editMetadata([&](BookMetadata &metadata) { metadata.series = series; });
}

QVariant AppState::seriesNumber() const
{
    return m_book.metadata.seriesNumber ? QVariant(*m_book.metadata.seriesNumber) : QVariant();
}

void AppState::setSeriesNumber(const QVariant &number)
{
    bool whole = false;
    // Text such as "7" converts and is stored as 7; an invalid QVariant or text such as "abc"
    // fails to convert and clears the number.
    const qint64 value = number.toLongLong(&whole);
    editMetadata([&](BookMetadata &metadata) {
        metadata.seriesNumber = whole ? std::optional(value) : std::nullopt;
    });
}

void AppState::setBookDescription(const QString &description)
{
    editMetadata([&](BookMetadata &metadata) { metadata.description = description; });
}

QVariant AppState::year() const
{
    return m_book.metadata.year ? QVariant(*m_book.metadata.year) : QVariant();
}

void AppState::setSelection(const QSet<QUuid> &selection)
{
    const Change change(*this);
    assign(m_selection, selection, Field::selection);
}

void AppState::setEditingChapterID(const QUuid &id)
{
    const Change change(*this);
    assign(m_editingChapterID, id.isNull() ? std::nullopt : std::optional(id), Field::editingChapterID);
}

void AppState::editMetadata(const std::function<void(BookMetadata &)> &edit)
{
    const Change change(*this);
    Audiobook book = m_book;
    edit(book.metadata);
    assignBook(std::move(book));
}

void AppState::editBook(Field part, const std::function<void(Audiobook &)> &edit)
{
    // In place: no copy of the book and no comparison, which an import's thousand results would
    // each pay for the whole book.
    const Change change(*this);
    edit(m_book);
    // Marked without looking at what `edit` did. An edit that touches a second detail would leave
    // that detail's own signal unsent.
    m_changed.set(static_cast<size_t>(Field::book));
    m_changed.set(static_cast<size_t>(part));
}

void AppState::assignBook(Audiobook book)
{
    // Kept because assign() overwrites m_book, and the comparisons below need both versions.
    const Audiobook old = m_book;
    if (!assign(m_book, std::move(book), Field::book))
        return;
    const BookMetadata &before = old.metadata;
    const BookMetadata &after = m_book.metadata;
    const auto mark = [this](bool changed, Field field) {
        if (changed)
            m_changed.set(static_cast<size_t>(field));
    };
    // A detail added to BookMetadata needs its own line here, or a change to it reaches listeners
    // through bookChanged() alone.
    mark(before.title != after.title, Field::title);
    mark(before.author != after.author, Field::author);
    mark(before.narrator != after.narrator, Field::narrator);
    mark(before.series != after.series, Field::series);
    mark(before.seriesNumber != after.seriesNumber, Field::seriesNumber);
    mark(before.description != after.description, Field::bookDescription);
    mark(before.language != after.language, Field::language);
    mark(before.genre != after.genre, Field::genre);
    mark(before.year != after.year, Field::year);
    mark(before.publisher != after.publisher, Field::publisher);
    mark(before.copyright != after.copyright, Field::copyright);
    mark(old.cover != m_book.cover, Field::cover);
    mark(old.chapters != m_book.chapters, Field::chapters);
}

void AppState::updateDerived()
{
    const QList<Chapter> &chapters = m_book.chapters;
    assign(m_wasBound, m_savedBook.has_value(), Field::wasBound);
    // Must precede the canBind step, which reads the new count.
    assign(m_analyzingCount, countOf<Chapter::Analysis::Pending>(chapters), Field::analyzingCount);
    assign(m_failedCount, countOf<Chapter::Analysis::Failed>(chapters), Field::failedCount);
    // Failed chapters do not block binding, pending ones do: with three chapters and one still
    // pending this is false, and it turns true once that one ends, even in failure. A title of
    // nothing but spaces counts as missing.
    assign(m_canBind,
           m_buildPhase.is(BuildPhase::Kind::idle) && !chapters.isEmpty() && m_analyzingCount == 0
               && !m_book.metadata.title.trimmed().isEmpty(),
           Field::canBind);
    const QList<bool> selected = selectionFlags();
    assign(m_canMoveSelectionUp, ChapterMoves::canMoveUp(selected), Field::canMoveSelectionUp);
    assign(m_canMoveSelectionDown, ChapterMoves::canMoveDown(selected), Field::canMoveSelectionDown);
}

void AppState::publish()
{
    // Publishing counts as a change of its own, so that the derived values can be assigned and a
    // slot that writes to the state publishes its own change.
    ++m_changeDepth;
    updateDerived();
    // A plain decrement, because ending a Change here would call publish() again without end.
    --m_changeDepth;

    // The marks are taken and cleared before any signal goes out. A slot that writes to the state
    // then marks a fresh set and publishes it at once, before the remaining signals of this round.
    const auto changed = std::exchange(m_changed, {});
    const auto isChanged = [&](Field field) { return changed.test(static_cast<size_t>(field)); };
    // The model is updated before the signals, chapters ahead of selection, so a slot finds it in
    // step with the book.
    if (isChanged(Field::chapters))
        m_chapterModel->setChapters(m_book.chapters);
    if (isChanged(Field::chapters) || isChanged(Field::selection))
        m_chapterModel->setSelection(m_selection);

    using Signal = void (AppState::*)();
    // Must follow the order of Field exactly. The assertion below compares only the lengths, so
    // two swapped entries would compile and notify the wrong property.
    static constexpr Signal signalOf[] = {
        &AppState::bookChanged, &AppState::titleChanged, &AppState::authorChanged,
        &AppState::narratorChanged, &AppState::seriesChanged, &AppState::seriesNumberChanged,
        &AppState::bookDescriptionChanged, &AppState::languageChanged, &AppState::genreChanged,
        &AppState::yearChanged, &AppState::publisherChanged, &AppState::copyrightChanged,
        &AppState::coverChanged, &AppState::chaptersChanged, &AppState::selectionChanged,
        &AppState::editingChapterIDChanged, &AppState::importNoteChanged, &AppState::coverNoteChanged,
        &AppState::coverNoteIsErrorChanged, &AppState::buildPhaseChanged, &AppState::libraryStatusChanged,
        &AppState::buildStartedAtChanged, &AppState::buildTaskChanged, &AppState::wasBoundChanged,
        &AppState::canBindChanged, &AppState::analyzingCountChanged, &AppState::failedCountChanged,
        &AppState::canMoveSelectionUpChanged, &AppState::canMoveSelectionDownChanged,
    };
    static_assert(std::size(signalOf) == static_cast<size_t>(Field::count));
    for (size_t field = 0; field < changed.size(); ++field) {
        if (!changed.test(field))
            continue;
        const Signal signal = signalOf[field];
        Q_EMIT(this->*signal)();
    }
}

QFuture<void> AppState::checkTools()
{
    // The captures are evaluated on the calling thread; the worker uses these copies and never
    // touches the AppState object.
    return QtConcurrent::run([root = m_environment.workspaceRoot(), destination = m_environment.settings->destinationFolder(),
                              tools = m_tools] {
        AppLogger &log = AppLogger::shared();
        if (const int removed = TempWorkspace::removeStale(root); removed > 0)
            log.info(QStringLiteral("Removed ") + QString::number(removed) + QStringLiteral(" leftover temporary folders"));
        if (const int removed = destination ? PartialFiles::removeAbandoned(destination->toLocalFile()) : 0; removed > 0)
            log.info(QStringLiteral("Removed ") + QString::number(removed) + QStringLiteral(" leftover partial books"));
        // locate() has already logged the absence, and the sweeps above are done either way.
        if (!tools)
            return;
        try {
            const auto result = tools->ffmpeg({QStringLiteral("-version")})
                                    ->run({}, FFmpegProcess::StandardOutput::capture());
            log.info(QStringLiteral("Using ") + firstLine(result.standardOutput));
        } catch (const std::exception &error) {
            log.error(QStringLiteral("Bundled FFmpeg failed to start: ") + QString::fromUtf8(error.what()));
        }
    });
}

QFuture<void> AppState::newAudiobook()
{
    const auto allowsNewBook = [this] {
        return m_buildPhase.is(BuildPhase::Kind::idle) || m_buildPhase.is(BuildPhase::Kind::finished);
    };
    if (!allowsNewBook())
        return QtFuture::makeReadyFuture();
    // An empty m_savedBook never equals a book, so a book with content that was never saved leads
    // to the question, as does one edited since it was saved.
    if (isPristine(m_book) || m_savedBook == m_book) {
        reset();
        return QtFuture::makeReadyFuture();
    }
    // QPromise can be moved but not copied, so shared ownership lets the callback finish it after
    // this function has returned.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // `self` becomes null if the state is destroyed while the question is open. It must be tested
    // first, because allowsNewBook uses the raw `this`.
    m_environment.prompts->confirmNewAudiobook(
        [self = QPointer(this), allowsNewBook, promise](bool confirmed) {
            // The phase may have moved on while the question was open: a build started then must
            // neither be hidden nor run beside a second one.
            if (self && confirmed && allowsNewBook())
                self->reset();
            // Finished on refusal too, otherwise a caller waiting on the future would wait
            // forever.
            promise->finish();
        });
    return promise->future();
}

void AppState::reset()
{
    const Change change(*this);
    // inBackground() compares this number before delivering a result, so raising it discards
    // results of the previous book.
    ++m_bookGeneration;
    // A stop source cannot be rearmed, so a fresh one is put in place for later imports while the
    // old one is told to stop.
    std::exchange(m_importStop, std::stop_source()).request_stop();
    assign(m_buildPhase, BuildPhase(), Field::buildPhase);
    assignBook(Audiobook());
    // Has no Field of its own; wasBound follows from it when the Change ends and the derived
    // values are recomputed.
    m_savedBook.reset();
    assign(m_selection, QSet<QUuid>(), Field::selection);
    assign(m_editingChapterID, std::optional<QUuid>(), Field::editingChapterID);
    assign(m_importNote, std::optional<QString>(), Field::importNote);
    assign(m_coverNote, std::optional<QString>(), Field::coverNote);
    assign(m_coverNoteIsError, false, Field::coverNoteIsError);
    assign(m_libraryStatus, LibraryStatus(), Field::libraryStatus);
    AppLogger::shared().info(QStringLiteral("New audiobook"));
}
