/*
 * Takes a cover from a panel, the clipboard, a file or raw bytes through reading and normalising
 * to the book. The entry points converge on the setCover that takes bytes, which ends in accept or
 * reject. Background steps get copies of what they need and hand back plain values; the book is
 * touched only in the continuations passed to m_work.run. Failures reach the user as one fixed
 * message, while the particular reason goes to the log.
 */
#include "CoverWorkflow.h"

#include "model/AppLogger.h"

#include <QPointer>

namespace {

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
    return {};
}

// A normalised cover, or the reason it was rejected.
struct NormalisedCover
{
    // Empty when normalising threw; `rejection` then holds the exception's text.
    std::optional<CoverProcessor::Result> result;
    QString rejection;
};

} // namespace

CoverWorkflow::CoverWorkflow(AppEnvironment environment, Book &book, QObject *parent)
    : QObject(parent), m_environment(std::move(environment)), m_book(book), m_work(this, 4)
{
}

void CoverWorkflow::presentChoosePanel()
{
    // The answer may come after the workflow is gone, so the callback holds a QPointer instead of
    // a bare `this`. No file chosen means no change.
    m_environment.prompts->chooseCoverFile([self = QPointer(this)](const std::optional<QUrl> &file) {
        if (self && file)
            self->setCover(*file);
    });
}

void CoverWorkflow::paste()
{
    // Files win over image data, and only the first file counts, even if it turns out not to be an
    // image.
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

QFuture<void> CoverWorkflow::setCover(const QUrl &file)
{
    const QString path = file.toLocalFile();
    // Captures the reader and the path by value and not `this`, since it runs away from the main
    // thread.
    const auto read = [reader = m_environment.coverReader, path] { return reader->coverFile(path); };
    return m_work.run(read, [this, path](const AppEnvironment::Picture &content) {
        if (content.error) {
            AppLogger::shared().warning(QStringLiteral("Cannot read cover file ") + path + QStringLiteral(": ")
                                        + *content.error);
            showError();
            return QtFuture::makeReadyFuture();
        }
        // An error means the file could not be read, a rejection that its content was refused.
        // Both show the same message but are logged differently.
        if (content.rejection) {
            reject(path, *content.rejection);
            return QtFuture::makeReadyFuture();
        }
        // The returned future covers the second stage as well, so a caller that waits on it waits
        // for normalising too. Missing data goes on as an empty array, which leaves the verdict to
        // the normaliser.
        return setCover(content.imageData.value_or(QByteArray()), path);
    });
}

QFuture<void> CoverWorkflow::setCover(const QByteArray &imageData, const QString &source)
{
    const auto normalise = [normaliser = m_environment.coverNormaliser, imageData, stop = m_work.stopToken()] {
        NormalisedCover normalised;
        // The exception becomes a value here, so the continuation can log the reason and show the
        // cover error.
        try {
            normalised.result = normaliser->normalize(imageData, CoverProcessor::maxSide, stop);
        } catch (const std::exception &error) {
            normalised.rejection = QString::fromUtf8(error.what());
        }
        return normalised;
    };
    return m_work.run(normalise, [this, source](const NormalisedCover &normalised) {
        if (normalised.result)
            accept(*normalised.result, source);
        else
            reject(source, normalised.rejection);
        return QtFuture::makeReadyFuture();
    });
}

void CoverWorkflow::reject(const QString &source, const QString &reason)
{
    AppLogger::shared().warning(QStringLiteral("Cover from ") + source + QStringLiteral(" rejected: ") + reason);
    showError();
}

void CoverWorkflow::accept(const CoverProcessor::Result &result, const QString &source)
{
    m_book.acceptCover(result.cover, note(result));
    AppLogger::shared().info(QStringLiteral("Cover from ") + source + QStringLiteral(": ")
                             + QString::number(result.originalWidth) + QStringLiteral("×")
                             + QString::number(result.originalHeight) + QStringLiteral(" → ")
                             + QString::number(result.cover.pixelWidth) + QStringLiteral("², ")
                             + adjustmentName(result.adjustment));
}

void CoverWorkflow::showError()
{
    m_book.showCoverError(tr("This file can’t be used as a cover image."));
}

QString CoverWorkflow::note(const CoverProcessor::Result &result)
{
    // The cover is square by now, so its width stands for both sides.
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
    // The hint starts below 600, not below the recommended 1400: a 1000 px cover gets none. A
    // cropped 500 px cover gets three lines: its size, the crop and this hint.
    if (side < 600)
        lines.append(tr("Low resolution: 1400 × 1400 is recommended"));
    return lines.join(QLatin1Char('\n'));
}
