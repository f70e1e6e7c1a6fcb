#pragma once

#include "state/AppEnvironment.h"
#include "state/BookDetails.h"
#include "state/BuildActivity.h"
#include "state/BuildPhase.h"
#include "state/BuildWorkflow.h"
#include "state/ChapterListModel.h"
#include "state/CoverWorkflow.h"
#include "state/ImportWorkflow.h"
#include "state/LibraryStatus.h"
#include "state/Observed.h"
#include "plan/BuildPlanner.h"
#include "model/Audiobook.h"
#include "model/CoverProcessing.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <optional>
#include <type_traits>

// The application's one state object, on the main thread: the book being edited, the view state
// several views share, and the build's state. The views and commands use it alone; the import, the
// covers and the build are workflows of their own that it forwards to and that change it back.
//
// Every observed field notifies through its own signal, and only when its value really changed.
// The signals of one operation are held back until the operation ends, so a slot never sees a state
// that is half-way through a change. The book reaches the views as its keyed details and as the
// chapter list model.
class AppState : public QObject,
                 private ImportWorkflow::Book,
                 private CoverWorkflow::Book,
                 private BuildWorkflow::State
{
    Q_OBJECT

    // The book's details, by key.
    Q_PROPERTY(BookDetails *details READ details CONSTANT)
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
    // Stops a running build and the import work, and waits for their threads.
    ~AppState() override;

    const Audiobook &book() const override { return *m_book; }
    // Assigns the whole book: observers hear of the details, cover and chapters that differ.
    void setBook(const Audiobook &book);
    ChapterListModel *chapters() const { return m_chapterModel; }

    BookDetails *details() const { return m_details; }
    bool hasCover() const { return m_book->cover.has_value(); }
    QByteArray coverData() const { return m_book->cover ? m_book->cover->imageData : QByteArray(); }

    const QSet<QUuid> &selection() const { return *m_selection; }
    void setSelection(const QSet<QUuid> &selection);
    QUuid editingChapterID() const { return m_editingChapterID->value_or(QUuid()); }
    void setEditingChapterID(const QUuid &id);
    QString importNote() const { return m_importNote->value_or(QString()); }
    QString coverNote() const { return m_coverNote->value_or(QString()); }
    bool coverNoteIsError() const { return *m_coverNoteIsError; }

    const BuildPhase &buildPhase() const override { return *m_buildPhase; }
    // The build control moves the phase on; the cards are shown from it.
    void setBuildPhase(const BuildPhase &phase) override;
    BuildPhase::Kind phase() const { return m_buildPhase->kind(); }
    const LibraryStatus &libraryStatus() const override { return *m_libraryStatus; }
    QDateTime buildStartedAt() const { return m_buildStartedAt->value_or(QDateTime()); }
    bool hasBuildTask() const { return m_build.hasBuildTask(); }

    bool wasBound() const { return *m_wasBound; }
    bool canBind() const override { return *m_canBind; }
    int analyzingCount() const { return *m_analyzingCount; }
    int failedCount() const { return *m_failedCount; }
    bool canMoveSelectionUp() const { return *m_canMoveSelectionUp; }
    bool canMoveSelectionDown() const { return *m_canMoveSelectionDown; }

    // Absent when the helpers folder lacks a tool.
    const std::shared_ptr<const FFmpegTools> &tools() const { return m_tools; }
    // What the quit path waits on.
    BuildActivity &buildActivity() const { return m_build.activity(); }
    // Called once after each successful build.
    void setOnBuildSucceeded(std::function<void()> callback) { m_onBuildSucceeded = std::move(callback); }
    const std::function<void()> &onBuildSucceeded() const { return m_onBuildSucceeded; }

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
                                             qsizetype misnamed = 0)
    {
        return ImportWorkflow::note(skipped, duplicates, added, misnamed);
    }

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
    // Shows the chapters' files in the file manager, once per chapter, in book order; emits
    // showInFolderFailed when nothing on the desktop could.
    Q_INVOKABLE void showInFinder(const QSet<QUuid> &ids);

    Q_INVOKABLE void presentChooseCoverPanel() { m_covers.presentChoosePanel(); }
    // A file named on the clipboard, else its image data, becomes the cover; nothing usable beeps.
    Q_INVOKABLE void pasteCover() { m_covers.paste(); }
    Q_INVOKABLE void removeCover();
    // Reads the image file off the main thread and sets it as the cover, or shows the cover error.
    QFuture<void> setCover(const QUrl &file) { return m_covers.setCover(file); }
    // Normalises the image off the main thread and sets it as the cover, or shows the cover error.
    // `source` names where the bytes came from in the log.
    QFuture<void> setCover(const QByteArray &imageData, const QString &source)
    {
        return m_covers.setCover(imageData, source);
    }
    // The note under the cover well for an accepted cover.
    static QString coverNote(const CoverProcessor::Result &result) { return CoverWorkflow::note(result); }

    // Checks the book and the output folder and shows the review card; asks for the folder first
    // when none is stored. Completes when the card is shown or the question was cancelled.
    Q_INVOKABLE QFuture<void> bind() { return m_build.bind(); }
    // Starts the build the review card allows. Completes after the build's outcome was shown and
    // the finished book was handed to the library.
    Q_INVOKABLE QFuture<void> startBuild() { return m_build.startBuild(); }
    // Stops the scans, analyses, cover loads and library copies under way, for the application is
    // ending: none of them finishes or reports.
    void stopBackgroundWork();

    // Asks the running build to stop; its end changes the phase.
    Q_INVOKABLE void cancelBuild() { m_build.cancelBuild(); }
    // Closes the review, result or failure card; ignored while building.
    Q_INVOKABLE void dismissBuildSheet();

    // Which units a build would copy and which it would re-encode; none until every chapter is
    // analysed ready.
    std::optional<BuildPlanner::Plan> buildPlan(const EncodingSettings &settings) const;
    // Bytes of the book a build with this plan would write.
    qint64 estimatedSize(const BuildPlanner::Plan &plan, const EncodingSettings &settings) const;

Q_SIGNALS:
    void bookChanged();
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
    // No file manager could show the files that showInFinder was given.
    void showInFolderFailed(const QList<QUrl> &files);

private:
    template <typename T>
    using Field = Observed<AppState, T>;
    using Signal = HeldSignals<AppState>::Signal;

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

    // Stores `value` and makes the field's signal due, unless it equals the stored value.
    template <typename T>
    bool assign(Field<T> &field, std::type_identity_t<T> value)
    {
        Q_ASSERT(m_changeDepth > 0);
        return field.assign(std::move(value), m_due);
    }
    // Assigns the whole book and makes due the signals of the details, cover and chapters that differ.
    void assignBook(Audiobook book);
    void editMetadata(const std::function<void(BookMetadata &)> &edit);
    // Changes the book in place, which always notifies the book and `part`.
    void editBook(Signal part, const std::function<void(Audiobook &)> &edit);
    void editChapters(const std::function<void(QList<Chapter> &)> &edit);
    // Brings the chapter list and the derived values up to date, then emits the held-back signals.
    void publish();
    void updateDerived();
    void reset();

    // One flag per chapter: whether it is selected.
    QList<bool> selectionFlags() const;
    // The position of the first chapter with the id, or -1.
    qsizetype chapterIndex(const QUuid &id) const;

    // What the import changes.
    void addChapters(const QList<Chapter> &chapters, const std::optional<QString> &note) override;
    void setAnalysis(const QList<QUuid> &ids, const Chapter::Analysis &analysis) override;
    void replaceChapter(const QUuid &id, const QList<Chapter> &pieces) override;
    void fillEmptyDetails(const BookMetadata &suggestion) override;
    // What the covers change.
    void acceptCover(const Cover &cover, const QString &note) override;
    void showCoverError(const QString &message) override;
    // What the build changes.
    void showReview(const std::optional<QString> &language, const BindValidator::Report &report) override;
    void buildStarted(const BuildProgress &progress, const QDateTime &at) override;
    void buildSucceeded(const Audiobook &snapshot, const BuildResult &result) override;
    void setLibraryStatus(const LibraryStatus &status) override;
    void buildTaskEnded() override;

    const AppEnvironment m_environment;
    const std::shared_ptr<const FFmpegTools> m_tools;
    ChapterListModel *const m_chapterModel;
    BookDetails *const m_details;

    int m_changeDepth = 0;
    HeldSignals<AppState> m_due;
    // The details whose change is held back with the signals, in the order they became due.
    QList<BookDetails::Key> m_dueDetails;

    Field<Audiobook> m_book{&AppState::bookChanged};
    Field<QSet<QUuid>> m_selection{&AppState::selectionChanged};
    Field<std::optional<QUuid>> m_editingChapterID{&AppState::editingChapterIDChanged};
    Field<std::optional<QString>> m_importNote{&AppState::importNoteChanged};
    Field<std::optional<QString>> m_coverNote{&AppState::coverNoteChanged};
    Field<bool> m_coverNoteIsError{&AppState::coverNoteIsErrorChanged, false};
    Field<BuildPhase> m_buildPhase{&AppState::buildPhaseChanged};
    Field<LibraryStatus> m_libraryStatus{&AppState::libraryStatusChanged};
    Field<std::optional<QDateTime>> m_buildStartedAt{&AppState::buildStartedAtChanged};
    std::optional<Audiobook> m_savedBook;
    std::function<void()> m_onBuildSucceeded;

    Field<bool> m_wasBound{&AppState::wasBoundChanged, false};
    Field<bool> m_canBind{&AppState::canBindChanged, false};
    Field<int> m_analyzingCount{&AppState::analyzingCountChanged, 0};
    Field<int> m_failedCount{&AppState::failedCountChanged, 0};
    Field<bool> m_canMoveSelectionUp{&AppState::canMoveSelectionUpChanged, false};
    Field<bool> m_canMoveSelectionDown{&AppState::canMoveSelectionDownChanged, false};

    // Last, so that they stop their threads before the fields their results would reach go.
    CoverWorkflow m_covers{m_environment, *this};
    ImportWorkflow m_import{m_environment, m_tools, *this, m_covers};
    BuildWorkflow m_build{m_environment, m_tools, *this};
};
