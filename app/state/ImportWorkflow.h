#pragma once

#include "state/AppEnvironment.h"
#include "state/BackgroundWork.h"
#include "model/Audiobook.h"
#include "model/FileScanner.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <optional>

class CoverWorkflow;

// The road of dropped files into the book: scanning, the new pending chapters, their analysis,
// splitting at embedded marks, and the details and cover of a book's first import. The slow steps
// run on the workflow's own threads; each result is applied on the main thread unless the book was
// replaced meanwhile.
class ImportWorkflow : public QObject
{
    Q_OBJECT

public:
    // What the workflow reads and changes. Each change is one change of the book.
    class Book
    {
    public:
        virtual ~Book() = default;
        virtual const Audiobook &book() const = 0;
        // Appends the chapters and shows the note under the chapter list.
        virtual void addChapters(const QList<Chapter> &chapters, const std::optional<QString> &note) = 0;
        virtual void setAnalysis(const QList<QUuid> &ids, const Chapter::Analysis &analysis) = 0;
        // Puts `pieces` in place of the chapter with the id.
        virtual void replaceChapter(const QUuid &id, const QList<Chapter> &pieces) = 0;
        virtual void fillEmptyDetails(const BookMetadata &suggestion) = 0;
    };

    // Without tools every chapter fails its analysis.
    ImportWorkflow(AppEnvironment environment, std::shared_ptr<const FFmpegTools> tools, Book &book, CoverWorkflow &covers,
                   QObject *parent = nullptr);

    // Adds files and folders to the book; images among them set the cover. Completes once the
    // import's analyses and automatic details are done.
    QFuture<void> import(const QList<QUrl> &urls);

    // A new book: the scans, analyses and extractions under way stop and their results are dropped.
    void startOver() { m_work.startOver(); }
    // The application is ending: none of them finishes or reports.
    void stop() { m_work.stop(); }

    // The note under the chapter list for an import's counts; no value when there is nothing to say.
    static std::optional<QString> note(qsizetype skipped, qsizetype duplicates, qsizetype added, qsizetype misnamed = 0);

private:
    QFuture<void> addScanned(const FileScanner::Result &scan, const QList<QUrl> &droppedURLs);
    QFuture<void> analyze(const QList<Chapter> &chapters);
    void applyAnalysis(const AudioAnalysisOutcome &outcome, const QUuid &id, const QUrl &url);
    QFuture<void> autofill(const QList<QUuid> &ids, const QList<QUrl> &droppedURLs, const QList<QUrl> &otherFiles);
    void fillDetails(const AudioFileInfo &first, qsizetype idCount, const QList<QUrl> &droppedURLs);
    QFuture<void> autofillCover(const std::optional<AudioFileInfo> &withArtwork, const QList<QUrl> &otherFiles);
    void setCoverFromImageBesideAudio(const QList<QUrl> &otherFiles);

    const AppEnvironment m_environment;
    const std::shared_ptr<const FFmpegTools> m_tools;
    Book &m_book;
    CoverWorkflow &m_covers;
    // Each import holds a thread for the whole of its analysis, which mostly waits for ffprobe.
    BackgroundWork m_work{this, 16};
};
