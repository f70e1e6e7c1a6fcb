#pragma once

#include "plan/BuildProgress.h"
#include "plan/BuildResult.h"
#include "state/Preferences.h"
#include "model/Audiobook.h"
#include "model/EncodingSettings.h"
#include "model/FileScanner.h"
#include "model/LibraryTarget.h"
#include "model/AudioAnalysisOutcome.h"
#include "model/CoverProcessing.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// Where ffmpeg and ffprobe are: the engine's, which the state never looks into.
class FFmpegTools;

// Everything the application state reaches outside itself, handed in when it is made: the
// application gives it the desktop and the engine, the tests give it fakes.
struct AppEnvironment
{
    // Questions to the user. Each answers later, on the main thread, through its callback; the
    // callback may never run when the question is dropped.
    // The output folder is asked for through Preferences::FolderChooser::chooseFolder.
    class Prompts : public Preferences::FolderChooser
    {
    public:
        // True when the user chose to clear the current book.
        virtual void confirmNewAudiobook(std::function<void(bool confirmed)> answer) = 0;
        // Empty when the user cancelled.
        virtual void chooseAudioFiles(std::function<void(const QList<QUrl> &files)> answer) = 0;
        // Empty when the user cancelled.
        virtual void chooseAudioFolders(std::function<void(const QList<QUrl> &folders)> answer) = 0;
        virtual void chooseCoverFile(std::function<void(const std::optional<QUrl> &file)> answer) = 0;
    };

    class Clipboard
    {
    public:
        virtual ~Clipboard() = default;
        virtual QList<QUrl> fileUrls() const = 0;
        // The data of the first image type present, in the order PNG, JPEG, HEIC, WebP, TIFF.
        virtual std::optional<QByteArray> imageData() const = 0;
    };

    class Beep
    {
    public:
        virtual ~Beep() = default;
        virtual void beep() = 0;
    };

    class FileRevealer
    {
    public:
        virtual ~FileRevealer() = default;
        // Shows the files selected in the desktop's file manager; calls `failed` on the calling
        // thread, later or at once, when nothing on the desktop could show them.
        virtual void reveal(const QList<QUrl> &files, std::function<void()> failed) = 0;
    };

    // The stored preferences the state reads, and the output folder it stores.
    class Settings
    {
    public:
        virtual ~Settings() = default;
        // The stored output folder while it still resolves.
        virtual std::optional<QUrl> destinationFolder() = 0;
        // Asks the user for the output folder and stores it; `done` gets true when a folder was
        // chosen, which is the output folder from then on even when it could not be stored.
        virtual void chooseDestinationFolder(const QString &message, std::function<void(bool chosen)> done) = 0;
        virtual EncodingSettings encodingSettings() const = 0;
        virtual LibraryTarget libraryTarget() const = 0;
        virtual bool sortWhenAdding() const = 0;
    };

    // Hands a finished book to the library application.
    class Library
    {
    public:
        struct Failure
        {
            // The user's words.
            QString message;
            // The error as the log writes it.
            QString description;
            bool operator==(const Failure &) const = default;
        };

        virtual ~Library() = default;
        // Answers on the main thread: nothing on success, else the failure.
        virtual void add(const QUrl &file, LibraryTarget target,
                         std::function<void(const std::optional<Failure> &failure)> answer) = 0;
        // Stops the hand-offs under way soon: a copy ends and leaves nothing behind. Their answers
        // may never come.
        virtual void stop() = 0;
    };

    // The engine's file analysis. Blocking: call it off the main thread.
    class Analyzer
    {
    public:
        virtual ~Analyzer() = default;
        virtual void analyze(const FFmpegTools &tools, const QList<QUrl> &files, int maxConcurrent,
                             const AudioAnalysisHandler &onResult, std::stop_token stop) = 0;
    };

    // The engine's build. Blocking: the state calls it on the build's own thread.
    class BuildRunner
    {
    public:
        using ProgressHandler = std::function<void(const BuildProgress &)>;

        virtual ~BuildRunner() = default;
        // Throws what M4BBuilder::build throws.
        virtual BuildResult build(const FFmpegTools &tools, const QUrl &workspaceRoot, const Audiobook &book,
                                  const EncodingSettings &settings, const QUrl &destinationFolder,
                                  const ProgressHandler &progress, std::stop_token stop) = 0;
    };

    // The engine's cover normalising. Blocking: call it off the main thread.
    class CoverNormaliser
    {
    public:
        virtual ~CoverNormaliser() = default;
        // Throws CoverProcessor::ProcessingError, or CancellationError once `stop` is requested.
        virtual CoverProcessor::Result normalize(const QByteArray &imageData, int maxSide, std::stop_token stop) = 0;
    };

    // The engine's reading of the files and folders a drop names. Blocking: call it off the main
    // thread.
    class FolderScanner
    {
    public:
        virtual ~FolderScanner() = default;
        // The audio files and the other files the URLs hold; FileScanner::scan says how.
        virtual FileScanner::Result scan(const QList<QUrl> &urls, std::stop_token stop) = 0;
    };

    // A picture read for the cover, or why there is none: no data, no rejection and no error when
    // the file holds no picture.
    struct Picture
    {
        std::optional<QByteArray> imageData;
        // Plainly no image the covers take, in the words the log writes.
        std::optional<QString> rejection;
        // The file could not be read, as the log writes it.
        std::optional<QString> error;
    };

    // The engine's reading of a cover's bytes from a file. Blocking: call it off the main thread.
    class CoverReader
    {
    public:
        virtual ~CoverReader() = default;
        // The picture an audio file holds, extracted with ffmpeg.
        virtual Picture embeddedPicture(const FFmpegTools &tools, const QUrl &audioFile, std::stop_token stop) = 0;
        // A file chosen, dropped or pasted as a cover; its start is looked at before the rest is read.
        virtual Picture coverFile(const QString &path) = 0;
    };

    // What earlier runs left behind, and the tools' own word, looked at when the state is made.
    // Blocking: call it off the main thread. Each logs what it found.
    class Housekeeping
    {
    public:
        virtual ~Housekeeping() = default;
        // Removes the workspaces of builds that ended without cleaning up, under `workspaceRoot` and
        // the private fallback root, and the partial books left in `destinationFolder`.
        virtual void removeLeftovers(const QUrl &workspaceRoot, const std::optional<QUrl> &destinationFolder) = 0;
        // Logs the version ffmpeg reports, or why it did not start.
        virtual void logToolsVersion(const FFmpegTools &tools) = 0;
    };

    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual QDateTime now() const = 0;
    };

    std::shared_ptr<Prompts> prompts;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Beep> beep;
    std::shared_ptr<FileRevealer> fileRevealer;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<Library> library;
    std::shared_ptr<Analyzer> analyzer;
    std::shared_ptr<BuildRunner> buildRunner;
    std::shared_ptr<CoverNormaliser> coverNormaliser;
    std::shared_ptr<FolderScanner> folderScanner;
    std::shared_ptr<CoverReader> coverReader;
    std::shared_ptr<Housekeeping> housekeeping;
    std::shared_ptr<Clock> clock;
    // Finds ffmpeg and ffprobe once, when the state is made. Throws FFmpegTools::LocateError. The
    // state only holds the tools and hands them back to the engine behind this seam.
    std::function<std::shared_ptr<const FFmpegTools>()> locateTools;
    // Where builds make their workspaces and the start-up sweep looks; read on each use.
    std::function<QUrl()> workspaceRoot;
};
