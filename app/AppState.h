#pragma once

#include "AppEnvironment.h"
#include "BuildActivity.h"
#include "BuildPhase.h"
#include "ChapterListModel.h"
#include "LibraryStatus.h"
#include "build/BuildPlanner.h"
#include "model/Audiobook.h"
#include "model/FileScanner.h"
#include "tools/AudioAnalyzer.h"
#include "tools/CoverProcessor.h"
#include "tools/FFmpegTools.h"

#include <QDateTime>
#include <QFuture>
#include <QMetaObject>
#include <QPromise>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <QVariant>
#include <bitset>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

// The application's one state object, on the main thread: the book being edited, the view state
// several views share, and the build's state machine.
//
// Every observed field notifies through its own signal, and only when its value really changed.
// The signals of one operation are held back until the operation ends, so a slot never sees a state
// that is half-way through a change. The book reaches the views as one property per detail and as
// the chapter list model.
class AppState : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY authorChanged)
    Q_PROPERTY(QString narrator READ narrator WRITE setNarrator NOTIFY narratorChanged)
    Q_PROPERTY(QString series READ series WRITE setSeries NOTIFY seriesChanged)
    // A number, or undefined when the book has none.
    Q_PROPERTY(QVariant seriesNumber READ seriesNumber WRITE setSeriesNumber NOTIFY seriesNumberChanged)
    Q_PROPERTY(QString bookDescription READ bookDescription WRITE setBookDescription NOTIFY bookDescriptionChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString genre READ genre NOTIFY genreChanged)
    Q_PROPERTY(QVariant year READ year NOTIFY yearChanged)
    Q_PROPERTY(QString publisher READ publisher NOTIFY publisherChanged)
    Q_PROPERTY(QString copyright READ copyright NOTIFY copyrightChanged)
    Q_PROPERTY(bool hasCover READ hasCover NOTIFY coverChanged)
    Q_PROPERTY(QByteArray coverData READ coverData NOTIFY coverChanged)
    Q_PROPERTY(ChapterListModel *chapters READ chapters CONSTANT)

    Q_PROPERTY(QSet<QUuid> selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The null id while no chapter is being renamed.
    Q_PROPERTY(QUuid editingChapterID READ editingChapterID WRITE setEditingChapterID NOTIFY editingChapterIDChanged)
    // Empty while there is no note.
    Q_PROPERTY(QString importNote READ importNote NOTIFY importNoteChanged)
    Q_PROPERTY(QString coverNote READ coverNote NOTIFY coverNoteChanged)
    Q_PROPERTY(bool coverNoteIsError READ coverNoteIsError NOTIFY coverNoteIsErrorChanged)

    Q_PROPERTY(BuildPhase buildPhase READ buildPhase NOTIFY buildPhaseChanged)
    Q_PROPERTY(BuildPhase::Kind phase READ phase NOTIFY buildPhaseChanged)
    Q_PROPERTY(LibraryStatus libraryStatus READ libraryStatus NOTIFY libraryStatusChanged)
    // Invalid until the first build starts.
    Q_PROPERTY(QDateTime buildStartedAt READ buildStartedAt NOTIFY buildStartedAtChanged)
    Q_PROPERTY(bool hasBuildTask READ hasBuildTask NOTIFY buildTaskChanged)

    Q_PROPERTY(bool wasBound READ wasBound NOTIFY wasBoundChanged)
    Q_PROPERTY(bool canBind READ canBind NOTIFY canBindChanged)
    Q_PROPERTY(int analyzingCount READ analyzingCount NOTIFY analyzingCountChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY failedCountChanged)
    Q_PROPERTY(bool canMoveSelectionUp READ canMoveSelectionUp NOTIFY canMoveSelectionUpChanged)
    Q_PROPERTY(bool canMoveSelectionDown READ canMoveSelectionDown NOTIFY canMoveSelectionDownChanged)

public:
    // Locates the tools at once; their absence is logged and lasts for the life of the object.
    explicit AppState(AppEnvironment environment, QObject *parent = nullptr);
    // Stops a running build and waits for its thread.
    ~AppState() override;

    const Audiobook &book() const { return m_book; }
    ChapterListModel *chapters() const { return m_chapterModel; }

    QString title() const { return m_book.metadata.title; }
    void setTitle(const QString &title);
    QString author() const { return m_book.metadata.author; }
    void setAuthor(const QString &author);
    QString narrator() const { return m_book.metadata.narrator; }
    void setNarrator(const QString &narrator);
    QString series() const { return m_book.metadata.series; }
    void setSeries(const QString &series);
    QVariant seriesNumber() const;
    // A value that is not a whole number clears it.
    void setSeriesNumber(const QVariant &number);
    QString bookDescription() const { return m_book.metadata.description; }
    void setBookDescription(const QString &description);
    QString language() const { return m_book.metadata.language; }
    QString genre() const { return m_book.metadata.genre; }
    QVariant year() const;
    QString publisher() const { return m_book.metadata.publisher; }
    QString copyright() const { return m_book.metadata.copyright; }
    bool hasCover() const { return m_book.cover.has_value(); }
    QByteArray coverData() const { return m_book.cover ? m_book.cover->imageData : QByteArray(); }

    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &selection);
    QUuid editingChapterID() const { return m_editingChapterID.value_or(QUuid()); }
    void setEditingChapterID(const QUuid &id);
    QString importNote() const { return m_importNote.value_or(QString()); }
    QString coverNote() const { return m_coverNote.value_or(QString()); }
    bool coverNoteIsError() const { return m_coverNoteIsError; }

    const BuildPhase &buildPhase() const { return m_buildPhase; }
    BuildPhase::Kind phase() const { return m_buildPhase.kind(); }
    const LibraryStatus &libraryStatus() const { return m_libraryStatus; }
    QDateTime buildStartedAt() const { return m_buildStartedAt.value_or(QDateTime()); }
    bool hasBuildTask() const { return m_buildTask != nullptr; }

    bool wasBound() const { return m_wasBound; }
    bool canBind() const { return m_canBind; }
    int analyzingCount() const { return m_analyzingCount; }
    int failedCount() const { return m_failedCount; }
    bool canMoveSelectionUp() const { return m_canMoveSelectionUp; }
    bool canMoveSelectionDown() const { return m_canMoveSelectionDown; }

    // Absent when the helpers folder lacks a tool.
    const std::optional<FFmpegTools> &tools() const { return m_tools; }
    // What the quit path waits on.
    BuildActivity &buildActivity() const { return *m_buildActivity; }
    // Called once after each successful build.
    void setOnBuildSucceeded(std::function<void()> callback) { m_onBuildSucceeded = std::move(callback); }

    // Sweeps the workspaces that dead processes left behind, then logs the version of ffmpeg. Only
    // logs; completes when both are done.
    Q_INVOKABLE QFuture<void> checkTools();
    // Clears the book, asking first unless nothing would be lost. Acts only while no build sheet
    // is shown or on the result card; completes once the question, if any, was answered.
    Q_INVOKABLE QFuture<void> newAudiobook();

    // Adds files and folders to the book; refused with a beep unless the phase is idle. Images
    // given directly set the cover. Completes once the import's analyses and automatic details
    // are done.
    Q_INVOKABLE QFuture<void> addFiles(const QList<QUrl> &urls);
    // The note under the chapter list for an import's counts; no value when there is nothing to say.
    static std::optional<QString> importNote(qsizetype skipped, qsizetype duplicates, qsizetype added,
                                             qsizetype misnamed = 0);

    // Ask for audio files ("Add Files…") or for a folder ("Add Folder…"), as no desktop chooser
    // offers both at once, and add what was chosen.
    Q_INVOKABLE void presentAddFilesPanel();
    Q_INVOKABLE void presentAddFolderPanel();
    // A blank title gives the chapter back the title its file name gives.
    Q_INVOKABLE void renameChapter(const QUuid &id, const QString &title);
    // Moves the chapters at `offsets`, in their order, in front of the chapter at `destination`, or
    // to the end when it is the chapter count.
    Q_INVOKABLE void moveChapters(const QList<int> &offsets, int destination);
    Q_INVOKABLE void removeSelectedChapters();
    Q_INVOKABLE void moveSelectionUp();
    Q_INVOKABLE void moveSelectionDown();
    // Shows the chapters' files in the file manager, once per chapter, in book order.
    Q_INVOKABLE void showInFinder(const QSet<QUuid> &ids);

    Q_INVOKABLE void presentChooseCoverPanel();
    // A file named on the clipboard, else its image data, becomes the cover; nothing usable beeps.
    Q_INVOKABLE void pasteCover();
    Q_INVOKABLE void removeCover();
    // Reads the image file off the main thread and sets it as the cover, or shows the cover error.
    QFuture<void> setCover(const QUrl &file);
    // Normalises the image off the main thread and sets it as the cover, or shows the cover error.
    // `source` names where the bytes came from in the log.
    QFuture<void> setCover(const QByteArray &imageData, const QString &source);
    // The note under the cover well for an accepted cover.
    static QString coverNote(const CoverProcessor::Result &result);

    // Checks the book and the output folder and shows the review card; asks for the folder first
    // when none is stored. Completes when the card is shown or the question was cancelled.
    Q_INVOKABLE QFuture<void> bind();
    // Starts the build the review card allows. Completes after the build's outcome was shown and
    // the finished book was handed to the library.
    Q_INVOKABLE QFuture<void> startBuild();
    // Stops the scans, analyses, cover loads and library copies under way, for the application is
    // ending: none of them finishes or reports.
    void stopBackgroundWork();

    // Asks the running build to stop; its end changes the phase.
    Q_INVOKABLE void cancelBuild();
    // Closes the review, result or failure card; ignored while building.
    Q_INVOKABLE void dismissBuildSheet();

    // Which units a build would copy and which it would re-encode; none until every chapter is
    // analysed ready.
    std::optional<BuildPlanner::Plan> buildPlan(const EncodingSettings &settings) const;
    // Bytes of the book a build with this plan would write.
    qint64 estimatedSize(const BuildPlanner::Plan &plan, const EncodingSettings &settings) const;

Q_SIGNALS:
    void bookChanged();
    void titleChanged();
    void authorChanged();
    void narratorChanged();
    void seriesChanged();
    void seriesNumberChanged();
    void bookDescriptionChanged();
    void languageChanged();
    void genreChanged();
    void yearChanged();
    void publisherChanged();
    void copyrightChanged();
    void coverChanged();
    void chaptersChanged();
    void selectionChanged();
    void editingChapterIDChanged();
    void importNoteChanged();
    void coverNoteChanged();
    void coverNoteIsErrorChanged();
    void buildPhaseChanged();
    void libraryStatusChanged();
    void buildStartedAtChanged();
    void buildTaskChanged();
    void wasBoundChanged();
    void canBindChanged();
    void analyzingCountChanged();
    void failedCountChanged();
    void canMoveSelectionUpChanged();
    void canMoveSelectionDownChanged();

private:
    friend class AppStateTestAccess;
    class BuildTask;
    using BuildOutcome = std::variant<BuildResult, std::exception_ptr>;

    // The observed values, in the order their signals are emitted at the end of an operation.
    enum class Field {
        book, title, author, narrator, series, seriesNumber, bookDescription, language, genre, year,
        publisher, copyright, cover, chapters, selection, editingChapterID, importNote, coverNote,
        coverNoteIsError, buildPhase, libraryStatus, buildStartedAt, buildTask, wasBound, canBind,
        analyzingCount, failedCount, canMoveSelectionUp, canMoveSelectionDown, count
    };

    // Holds back the signals of an operation until the outermost one ends.
    class Change
    {
    public:
        explicit Change(AppState &state);
        ~Change();
        Change(const Change &) = delete;
        Change &operator=(const Change &) = delete;

    private:
        AppState &m_state;
    };

    // Stores `value` and marks the field changed, unless it equals the stored value.
    template <typename T>
    bool assign(T &stored, T value, Field field)
    {
        Q_ASSERT(m_changeDepth > 0);
        if (stored == value)
            return false;
        stored = std::move(value);
        m_changed.set(static_cast<size_t>(field));
        return true;
    }
    // Assigns the whole book and marks the details, cover and chapters that differ.
    void assignBook(Audiobook book);
    void editMetadata(const std::function<void(BookMetadata &)> &edit);
    // Brings the chapter list and the derived values up to date, then emits the held-back signals.
    void publish();
    void updateDerived();

    void reset();
    void continueBind();
    void detectLanguageIfNeeded();

    QFuture<void> importFiles(const QList<QUrl> &urls);
    QFuture<void> addScannedFiles(const FileScanner::Result &scan, const QList<QUrl> &droppedURLs);
    QFuture<void> analyze(const QList<Chapter> &chapters);
    void applyAnalysis(const AudioAnalyzer::Outcome &outcome, const QUuid &id, const QUrl &url);
    void setAnalysis(const Chapter::Analysis &analysis, const QUuid &id);
    QFuture<void> autofill(const QList<QUuid> &ids, const QList<QUrl> &droppedURLs, const QList<QUrl> &otherFiles);
    void fillDetails(const AudioFileInfo &first, qsizetype infoCount, const QList<QUrl> &droppedURLs);
    QFuture<void> autofillCover(const std::optional<AudioFileInfo> &withArtwork, const QList<QUrl> &otherFiles);
    void setCoverFromImageBesideAudio(const QList<QUrl> &otherFiles);
    void acceptCover(const CoverProcessor::Result &result, const QString &source);
    void showCoverError();
    // Changes the book in place, which always notifies the book and `part`.
    void editBook(Field part, const std::function<void(Audiobook &)> &edit);
    void editChapters(const std::function<void(QList<Chapter> &)> &edit);
    // One flag per chapter: whether it is selected.
    QList<bool> selectionFlags() const;
    // The position of the first chapter with the id, or -1.
    qsizetype chapterIndex(const QUuid &id) const;
    // Runs `work` on the state's own threads and hands its result to `done` on the main thread,
    // unless the book was replaced meanwhile.
    template <typename Work, typename Done>
    QFuture<void> inBackground(Work work, Done done);

    void applyProgress(quint64 generation, const BuildProgress &progress);
    void applyOutcome(const std::shared_ptr<BuildTask> &task, const BuildOutcome &outcome, const Audiobook &snapshot,
                      const QUrl &folder);
    void addToLibrary(const QUrl &file, const std::shared_ptr<BuildTask> &task);
    void applyLibraryAnswer(LibraryTarget target, const QUrl &file,
                            const std::optional<AppEnvironment::Library::Failure> &failure);
    void endBuildTask(const std::shared_ptr<BuildTask> &task);

    const AppEnvironment m_environment;
    const std::optional<FFmpegTools> m_tools;
    const std::shared_ptr<BuildActivity> m_buildActivity = std::make_shared<BuildActivity>();
    ChapterListModel *const m_chapterModel;

    Audiobook m_book;
    QSet<QUuid> m_selection;
    std::optional<QUuid> m_editingChapterID;
    std::optional<QString> m_importNote;
    std::optional<QString> m_coverNote;
    bool m_coverNoteIsError = false;
    BuildPhase m_buildPhase;
    LibraryStatus m_libraryStatus;
    std::optional<QDateTime> m_buildStartedAt;
    // Compared by identity.
    std::shared_ptr<BuildTask> m_buildTask;
    std::optional<Audiobook> m_savedBook;
    std::function<void()> m_onBuildSucceeded;

    bool m_wasBound = false;
    bool m_canBind = false;
    int m_analyzingCount = 0;
    int m_failedCount = 0;
    bool m_canMoveSelectionUp = false;
    bool m_canMoveSelectionDown = false;

    // Counts the books begun: work started for an earlier book finds its results dropped.
    quint64 m_bookGeneration = 0;
    // Stopped when the book is replaced: the analyses and extractions still running for it.
    std::stop_source m_importStop;
    // Scans, analyses and cover loads, apart from the global pool that a long build may hold.
    QThreadPool m_importPool;

    // Counts the builds started, so that a report of an earlier build is recognised.
    quint64 m_buildGeneration = 0;
    int m_changeDepth = 0;
    std::bitset<static_cast<size_t>(Field::count)> m_changed;
};

template <typename Work, typename Done>
QFuture<void> AppState::inBackground(Work work, Done done)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const quint64 generation = m_bookGeneration;
    // Always through the event queue, even when the work is done before this returns: the caller
    // never sees the state change inside its own call.
    m_importPool.start([this, generation, promise, work, done] {
        const auto result = work();
        QMetaObject::invokeMethod(
            this,
            [this, generation, promise, done, result] {
                if (generation != m_bookGeneration) {
                    promise->finish();
                    return;
                }
                done(result).then([promise] { promise->finish(); });
            },
            Qt::QueuedConnection);
    });
    return promise->future();
}
