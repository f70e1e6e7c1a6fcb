// The book's cover: choosing, pasting, removing, and the one path every cover takes to the book.
#include "AppState.h"

#include "CoverFile.h"
#include "model/AppLogger.h"

#include <QPointer>

namespace {

// Names for the log, left untranslated on purpose of staying uniform there; the text for the user
// comes from coverNote.
QString adjustmentName(CoverProcessor::Adjustment adjustment)
{
    switch (adjustment) {
    case CoverProcessor::Adjustment::none:
        return QStringLiteral("none");
    case CoverProcessor::Adjustment::cropped:
        return QStringLiteral("cropped");
    case CoverProcessor::Adjustment::letterboxed:
        return QStringLiteral("letterboxed");
    }
    // Reached only by a value outside the enumeration. Without a default case in the switch,
    // compilers can warn when a new adjustment has no name.
    return {};
}

// A cover file's bytes, or why it was not read: the file itself failed, or it is plainly no image.
struct CoverFileContent
{
    // Meaningful only when both texts below are empty, since a failed read leaves it empty.
    QByteArray bytes;
    // Kept apart from the rejection so the log can tell an unreadable file from an unusable
    // picture; the user sees the same note for both.
    std::optional<QString> readError;
    std::optional<QString> rejection;
};

// A normalised cover, or the reason it was rejected.
struct NormalisedCover
{
    std::optional<CoverProcessor::Result> result;
    // Read only when there is no result.
    QString rejection;
};

} // namespace

void AppState::presentChooseCoverPanel()
{
    // The answer may come after the AppState is gone, hence the QPointer. Without a file the
    // present cover and its note stay.
    m_environment.prompts->chooseCoverFile([self = QPointer(this)](const std::optional<QUrl> &file) {
        if (self && file)
            self->setCover(*file);
    });
}

// Files come before image data, and only the first file counts. If that file turns out to be no
// usable image, the error note appears and the image data is not tried. The beep is for a
// clipboard that offers neither.
void AppState::pasteCover()
{
    const QList<QUrl> files = m_environment.clipboard->fileUrls();
    if (!files.isEmpty()) {
        setCover(files.first());
        return;
    }
    if (const std::optional<QByteArray> data = m_environment.clipboard->imageData()) {
        setCover(*data, QStringLiteral("clipboard"));
        return;
    }
    m_environment.beep->beep();
}

void AppState::removeCover()
{
    const Change change(*this);
    editBook(Field::cover, [](Audiobook &book) { book.cover.reset(); });
    // The note describes the cover just removed, or a failed attempt at one, so it goes too.
    assign(m_coverNote, std::optional<QString>(), Field::coverNote);
}

// First of two background steps: this one reads the file, the overload for bytes normalises it.
// Returning the second step's future from the continuation lets callers wait for both. A failure
// leaves the book's cover alone and shows the note.
QFuture<void> AppState::setCover(const QUrl &file)
{
    const QString path = file.toLocalFile();
    // Captures just the path, so the read does not touch the AppState from another thread. Errors
    // come back as text in the result for the continuation to log and show.
    const auto read = [path] {
        CoverFileContent content;
        try {
            content.bytes = CoverFile::read(path);
        } catch (const CoverFile::ReadError &error) {
            content.readError = error.description();
        } catch (const CoverProcessor::ProcessingError &error) {
            content.rejection = QString::fromUtf8(error.what());
        }
        return content;
    };
    return inBackground(read, [this, path](const CoverFileContent &content) {
        AppLogger &log = AppLogger::shared();
        if (content.readError) {
            log.warning(QStringLiteral("Cannot read cover file ") + path + QStringLiteral(": ") + *content.readError);
            showCoverError();
            return QtFuture::makeReadyFuture();
        }
        if (content.rejection) {
            log.warning(QStringLiteral("Cover from ") + path + QStringLiteral(" rejected: ") + *content.rejection);
            showCoverError();
            return QtFuture::makeReadyFuture();
        }
        return setCover(content.bytes, path);
    });
}

// Takes a cover from a file, the clipboard or embedded artwork alike, so they all pass the same
// normalisation. The source is used only to name the origin in the log.
QFuture<void> AppState::setCover(const QByteArray &imageData, const QString &source)
{
    // Copies everything the work needs, including the stop token that lets the destructor cut a
    // long normalisation short.
    const auto normalise = [normaliser = m_environment.coverNormaliser, imageData, stop = m_importStop.get_token()] {
        NormalisedCover normalised;
        try {
            normalised.result = normaliser->normalize(imageData, CoverProcessor::maxSide, stop);
        } catch (const std::exception &error) {
            normalised.rejection = QString::fromUtf8(error.what());
        }
        return normalised;
    };
    return inBackground(normalise, [this, source](const NormalisedCover &normalised) {
        if (normalised.result) {
            acceptCover(*normalised.result, source);
        } else {
            AppLogger::shared().warning(QStringLiteral("Cover from ") + source + QStringLiteral(" rejected: ")
                                        + normalised.rejection);
            showCoverError();
        }
        return QtFuture::makeReadyFuture();
    });
}

void AppState::acceptCover(const CoverProcessor::Result &result, const QString &source)
{
    const Change change(*this);
    // The cover, its note and the error flag change under one Change, so the note belongs to the
    // cover shown.
    editBook(Field::cover, [&](Audiobook &book) { book.cover = result.cover; });
    assign(m_coverNote, std::optional(coverNote(result)), Field::coverNote);
    // An earlier failed attempt may have left the flag set, which would show this note as an
    // error.
    assign(m_coverNoteIsError, false, Field::coverNoteIsError);
    // The cover is square, so one side is enough: a 1600×1400 picture cropped to 1400 is logged as
    // 1600×1400 → 1400², cropped.
    AppLogger::shared().info(QStringLiteral("Cover from ") + source + QStringLiteral(": ")
                             + QString::number(result.originalWidth) + QStringLiteral("×")
                             + QString::number(result.originalHeight) + QStringLiteral(" → ")
                             + QString::number(result.cover.pixelWidth) + QStringLiteral("², ")
                             + adjustmentName(result.adjustment));
}

// Touches only the note and its flag, so a cover the book already has survives a failed
// replacement.
void AppState::showCoverError()
{
    const Change change(*this);
    assign(m_coverNote, std::optional(tr("This file can’t be used as a cover image.")), Field::coverNote);
    assign(m_coverNoteIsError, true, Field::coverNoteIsError);
}

// Builds the note one line at a time. A 500 × 300 picture fitted to a side of 500 gives three: 500
// × 500 px, then Fitted to a square from 500 × 300, then the low resolution hint.
QString AppState::coverNote(const CoverProcessor::Result &result)
{
    const int side = result.cover.pixelWidth;
    QStringList lines{QString::number(side) + QStringLiteral(" × ") + QString::number(side) + QStringLiteral(" px")};
    switch (result.adjustment) {
    case CoverProcessor::Adjustment::none:
        break;
    case CoverProcessor::Adjustment::cropped:
        lines.append(tr("Cropped to a square"));
        break;
    case CoverProcessor::Adjustment::letterboxed:
        lines.append(tr("Fitted to a square from %1 × %2")
                         .arg(QString::number(result.originalWidth), QString::number(result.originalHeight)));
        break;
    }
    // The hint starts below 600 although it recommends 1400: a side of 599 gets it, while 600 does
    // not.
    if (side < 600)
        lines.append(tr("Low resolution: 1400 × 1400 is recommended"));
    return lines.join(QLatin1Char('\n'));
}
