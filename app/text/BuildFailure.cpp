/*
 * Translates a failed build's exception into a title, a message and technical details. The
 * exception's type is tested first, then the kind of a BuildError picks the words. Errors without
 * words of their own end in the same generic title and message, with what() as details.
 */
#include "BuildFailure.h"

#include "model/BuildError.h"
#include "model/TempWorkspace.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder's last path component; the root folder's is "/" itself.
QString folderName(const QUrl &folder)
{
    // cleanPath() drops a trailing slash, which would otherwise leave fileName() empty:
    // "/books/out/" gives "out". A URL that is not a local file is judged by its path part.
    const QString path = QDir::cleanPath(folder.isLocalFile() ? folder.toLocalFile() : folder.path());
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

} // namespace

BuildFailure BuildFailure::from(const std::exception &error, const QUrl &destination)
{
    // Each folder tried for the build's files, and why it could not be used.
    if (const auto *noRoot = dynamic_cast<const TempWorkspace::NoRootError *>(&error))
        return {tr("The audiobook could not be created."), tr("No working folder could be made for the build."),
                noRoot->reasons().join(u'\n')};
    const auto *buildError = dynamic_cast<const BuildError *>(&error);
    // Covers exceptions of unrelated types. Bytes of what() that are not valid UTF-8 become
    // replacement characters, so the conversion itself cannot fail.
    if (!buildError)
        return {tr("The audiobook could not be created."), tr("An unexpected error occurred."),
                QString::fromUtf8(error.what())};

    switch (buildError->kind()) {
    // Named by the chapter's title, while a decoding failure names the file. The details stay
    // empty here because the message already says what to do.
    case BuildError::Kind::chapterNotReady:
        return {tr("“%1” is not ready.").arg(buildError->title()),
                tr("Wait until all files are analyzed, or remove the files that cannot be read."), QString()};
    case BuildError::Kind::decodingFailed:
        return {tr("Unable to process “%1”.").arg(buildError->fileName()),
                tr("The audio file could not be decoded. Remove it or replace it with a working copy."),
                buildError->details()};
    case BuildError::Kind::encodingFailed:
        return {tr("The audiobook could not be encoded."), tr("Try a different sample rate or bitrate in Settings."),
                buildError->details()};
    case BuildError::Kind::packagingFailed:
        return {tr("The audiobook file could not be assembled."),
                tr("The chapters, tags or cover could not be written into the M4B file."), buildError->details()};
    // The one case that uses `destination`; the title shows just the folder's name, not its full
    // path.
    case BuildError::Kind::destinationNotWritable:
        return {tr("The audiobook could not be saved to “%1”.").arg(folderName(destination)),
                tr("Check that the folder exists and is writable, or choose another folder in Settings."),
                buildError->details()};
    case BuildError::Kind::verificationFailed:
        return {tr("Audiobook creation failed verification."),
                tr("The file did not pass the final checks and was not saved. Show Details lists what failed."),
                buildError->details()};
    // Falls to the generic words below. With no default label, a compiler can point out a kind
    // that was added but not handled.
    case BuildError::Kind::nothingToBuild:
        break;
    }
    return {tr("The audiobook could not be created."), tr("An unexpected error occurred."),
            QString::fromUtf8(error.what())};
}
