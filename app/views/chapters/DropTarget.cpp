/*
 * Judges what a drag carries and turns a usable drop into one typed signal. Enter and move events
 * ask offersSomething, which depends on the kind, and accept the proposed action only if it
 * agrees. The drop reads the data afresh through fileUrls or imageItem and emits the signal that
 * fits the result.
 */
#include "DropTarget.h"

#include "desktop/LocalFileURL.h"

#include <QMimeData>
#include <array>

namespace {

// Qt's own application/x-qt-image stands for any of these; naming them keeps the order fixed.
constexpr std::array preferredImageTypes{"image/png", "image/jpeg", "image/heic", "image/webp",
                                         "image/tiff"};

} // namespace

DropTarget::DropTarget(QQuickItem *parent) : QQuickItem(parent)
{
    // Qt Quick delivers drag events only to items that carry this flag.
    setFlag(ItemAcceptsDrops, true);
}

void DropTarget::setKind(Kind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
}

QList<QUrl> DropTarget::fileUrls(const QMimeData &data)
{
    return LocalFileURL::in(data.urls());
}

DropTarget::ImageItem DropTarget::imageItem(const QMimeData &data)
{
    // URLs take precedence over image bytes: a picture dragged along with its web address is
    // judged by the address alone and offers nothing.
    if (data.hasUrls()) {
        const QList<QUrl> urls = data.urls();
        // A drag can announce URLs and still yield an empty list, so front() is called only after
        // the check.
        if (const std::optional<QUrl> file = urls.isEmpty() ? std::nullopt : LocalFileURL::of(urls.front()))
            return ImageFile{*file};
        return {};
    }
    for (const char *type : preferredImageTypes) {
        // The order of the list decides, not that of the drag: with both JPEG and PNG present, PNG
        // is taken.
        if (data.hasFormat(QLatin1String(type)))
            return ImageData{data.data(QLatin1String(type))};
    }
    for (const QString &format : data.formats()) {
        if (format.startsWith(QLatin1String("image/")))
            return ImageData{data.data(format)};
    }
    return {};
}

bool DropTarget::offersSomething(const QMimeData &data) const
{
    // The chapter list shows its highlight for any URL drag and decides at the drop.
    if (m_kind == Kind::Files)
        return data.hasUrls();
    return !std::holds_alternative<std::monostate>(imageItem(data));
}

void DropTarget::setContainsDrag(bool containsDrag)
{
    if (containsDrag == m_containsDrag)
        return;
    m_containsDrag = containsDrag;
    Q_EMIT containsDragChanged();
}

void DropTarget::dragEnterEvent(QDragEnterEvent *event)
{
    const bool offered = event->mimeData() != nullptr && offersSomething(*event->mimeData());
    event->setAccepted(offered);
    if (offered)
        event->acceptProposedAction();
    // Also set when the drag is refused, so the highlight never shows for data this kind cannot
    // use.
    setContainsDrag(offered);
}

void DropTarget::dragMoveEvent(QDragMoveEvent *event)
{
    const bool offered = event->mimeData() != nullptr && offersSomething(*event->mimeData());
    event->setAccepted(offered);
    if (offered)
        event->acceptProposedAction();
}

void DropTarget::dragLeaveEvent(QDragLeaveEvent *event)
{
    setContainsDrag(false);
    event->accept();
}

void DropTarget::dropEvent(QDropEvent *event)
{
    setContainsDrag(false);
    // Refusing first means that each path finding nothing usable leaves the drop refused. A web
    // link over the chapter list, for instance, is highlighted while hovering but ends here
    // without a signal.
    event->ignore();
    if (event->mimeData() == nullptr)
        return;
    const QMimeData &data = *event->mimeData();
    if (m_kind == Kind::Files) {
        const QList<QUrl> files = fileUrls(data);
        if (files.isEmpty())
            return;
        event->acceptProposedAction();
        Q_EMIT filesDropped(files);
        return;
    }
    const ImageItem item = imageItem(data);
    if (const auto *file = std::get_if<ImageFile>(&item)) {
        event->acceptProposedAction();
        Q_EMIT imageFileDropped(file->url);
    } else if (const auto *image = std::get_if<ImageData>(&item)) {
        event->acceptProposedAction();
        Q_EMIT imageDataDropped(image->bytes);
    }
}
