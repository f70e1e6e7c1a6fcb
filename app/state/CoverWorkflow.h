#pragma once

#include "state/AppEnvironment.h"
#include "state/BackgroundWork.h"
#include "model/Audiobook.h"
#include "model/CoverProcessing.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

// Every cover's road to the book: chosen, pasted, read from a file or found by an import, it is read
// and normalised on the workflow's own threads and set on the main thread, unless the book was
// replaced meanwhile.
class CoverWorkflow : public QObject
{
    Q_OBJECT

public:
    // What the workflow changes. Each call is one change of the book.
    class Book
    {
    public:
        virtual ~Book() = default;
        // Sets the cover and the note under the cover well.
        virtual void acceptCover(const Cover &cover, const QString &note) = 0;
        // Shows the cover error under the cover well; the cover stays.
        virtual void showCoverError(const QString &message) = 0;
    };

    CoverWorkflow(AppEnvironment environment, Book &book, QObject *parent = nullptr);

    void presentChoosePanel();
    // A file named on the clipboard, else its image data, becomes the cover; nothing usable beeps.
    void paste();
    // Reads the image file off the main thread and sets it as the cover, or shows the cover error.
    QFuture<void> setCover(const QUrl &file);
    // Normalises the image off the main thread and sets it as the cover, or shows the cover error.
    // `source` names where the bytes came from in the log.
    QFuture<void> setCover(const QByteArray &imageData, const QString &source);
    // Logs why the image from `source` is no cover and shows the cover error.
    void reject(const QString &source, const QString &reason);

    // A new book: the covers still on their way are dropped.
    void startOver() { m_work.startOver(); }
    // The application is ending: no cover load finishes or reports.
    void stop() { m_work.stop(); }

    // The note under the cover well for an accepted cover.
    static QString note(const CoverProcessor::Result &result);

private:
    void accept(const CoverProcessor::Result &result, const QString &source);
    void showError();

    const AppEnvironment m_environment;
    Book &m_book;
    BackgroundWork m_work;
};
