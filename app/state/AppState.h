#pragma once

#include "state/AppEnvironment.h"
#include "state/BookDetails.h"
#include "state/BuildSession.h"
#include "state/ChapterEditing.h"
#include "state/ChapterListModel.h"
#include "state/CoverWorkflow.h"
#include "state/ImportWorkflow.h"
#include "state/StateChanges.h"
#include "model/Audiobook.h"
#include "model/CoverProcessing.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The application's one state object, on the main thread: the book being edited, with its
// chapter editing and its build session, which the views and commands reach through it. The
// import, the covers and the build are workflows of their own that change it back.
//
// Every observed field notifies through its own signal, and only when its value really changed.
// The signals of one operation, whichever of the three objects it touches, are held back until it
// ends, so a slot never sees a state that is half-way through a change. The book reaches the views
// as its keyed details and as the chapter list model.
class AppState : public QObject,
                 private ImportWorkflow::Book,
                 private CoverWorkflow::Book,
                 private ChapterEditing::Book,
                 private BuildSession::Book
{
    Q_OBJECT

    // The book's details, by key.
    Q_PROPERTY(BookDetails *details READ details CONSTANT)
    Q_PROPERTY(bool hasCover READ hasCover NOTIFY coverChanged)
    Q_PROPERTY(QByteArray coverData READ coverData NOTIFY coverChanged)
    Q_PROPERTY(ChapterListModel *chapters READ chapters CONSTANT)
    Q_PROPERTY(ChapterEditing *chapterEditing READ chapterEditing CONSTANT)
    Q_PROPERTY(BuildSession *buildSession READ buildSession CONSTANT)

    // Empty while there is no note.
    Q_PROPERTY(QString importNote READ importNote NOTIFY importNoteChanged)
    Q_PROPERTY(QString coverNote READ coverNote NOTIFY coverNoteChanged)
    Q_PROPERTY(bool coverNoteIsError READ coverNoteIsError NOTIFY coverNoteIsErrorChanged)
    Q_PROPERTY(int analyzingCount READ analyzingCount NOTIFY analyzingCountChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY failedCountChanged)

public:
    // Locates the tools at once; their absence is logged and lasts for the life of the object.
    explicit AppState(AppEnvironment environment, QObject *parent = nullptr);
    // Stops a running build and the import work, and waits for their threads.
    ~AppState() override;

    const Audiobook &book() const override { return *m_book; }
    // Assigns the whole book: observers hear of the details, cover and chapters that differ.
    void setBook(const Audiobook &book);
    ChapterListModel *chapters() const { return m_chapterModel; }
    ChapterEditing *chapterEditing() const { return m_editing.get(); }
    BuildSession *buildSession() const { return m_session.get(); }

    BookDetails *details() const { return m_details; }
    bool hasCover() const { return m_book->cover.has_value(); }
    QByteArray coverData() const { return m_book->cover ? m_book->cover->imageData : QByteArray(); }

    QString importNote() const { return m_importNote->value_or(QString()); }
    QString coverNote() const { return m_coverNote->value_or(QString()); }
    bool coverNoteIsError() const { return *m_coverNoteIsError; }
    int analyzingCount() const { return *m_analyzingCount; }
    int failedCount() const { return *m_failedCount; }

    // Absent when the helpers folder lacks a tool.
    const std::shared_ptr<const FFmpegTools> &tools() const { return m_tools; }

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

    // Stops the scans, analyses, cover loads and library copies under way, for the application is
    // ending: none of them finishes or reports.
    void stopBackgroundWork();

Q_SIGNALS:
    void bookChanged();
    void coverChanged();
    void chaptersChanged();
    void importNoteChanged();
    void coverNoteChanged();
    void coverNoteIsErrorChanged();
    void analyzingCountChanged();
    void failedCountChanged();

private:
    template <typename T>
    using Field = HeldFields<AppState>::Field<T>;
    using Signal = HeldFields<AppState>::Signal;

    // Assigns the whole book and makes due the signals of the details, cover and chapters that differ.
    void assignBook(Audiobook book);
    void editMetadata(const std::function<void(BookMetadata &)> &edit);
    // Changes the book in place, which always notifies the book and `part`.
    void editBook(Signal part, const std::function<void(Audiobook &)> &edit);
    // Brings the chapter list and the derived values up to date, then emits the held-back signals.
    void publish();
    void updateDerived();
    void reset();

    // What the import and the chapter editing change.
    void editChapters(const std::function<void(QList<Chapter> &)> &edit) override;
    void addChapters(const QList<Chapter> &chapters, const std::optional<QString> &note) override;
    void setAnalysis(const QList<QUuid> &ids, const Chapter::Analysis &analysis) override;
    void replaceChapter(const QUuid &id, const QList<Chapter> &pieces) override;
    void fillEmptyDetails(const BookMetadata &suggestion) override;
    // What the covers change.
    void acceptCover(const Cover &cover, const QString &note) override;
    void showCoverError(const QString &message) override;
    // What the build's review changes.
    void setLanguage(const QString &language) override;

    const AppEnvironment m_environment;
    const std::shared_ptr<const FFmpegTools> m_tools;
    ChapterListModel *const m_chapterModel;
    BookDetails *const m_details;

    StateChanges m_changes{[this] { publish(); }};
    HeldFields<AppState> m_fields{m_changes};
    // The details whose change is held back with the signals, in the order they became due.
    QList<BookDetails::Key> m_dueDetails;

    Field<Audiobook> m_book{&AppState::bookChanged};
    Field<std::optional<QString>> m_importNote{&AppState::importNoteChanged};
    Field<std::optional<QString>> m_coverNote{&AppState::coverNoteChanged};
    Field<bool> m_coverNoteIsError{&AppState::coverNoteIsErrorChanged, false};
    Field<int> m_analyzingCount{&AppState::analyzingCountChanged, 0};
    Field<int> m_failedCount{&AppState::failedCountChanged, 0};

    const std::unique_ptr<ChapterEditing> m_editing = std::make_unique<ChapterEditing>(
        m_environment, m_changes, static_cast<ChapterEditing::Book &>(*this));
    // Last with the workflows, so that they stop their threads before the fields their results
    // would reach go.
    const std::unique_ptr<BuildSession> m_session =
        std::make_unique<BuildSession>(
        m_environment, m_tools, m_changes, static_cast<BuildSession::Book &>(*this));
    CoverWorkflow m_covers{m_environment, *this};
    ImportWorkflow m_import{m_environment, m_tools, *this, m_covers};
};
