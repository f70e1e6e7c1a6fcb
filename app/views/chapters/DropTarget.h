#pragma once

#include <QByteArray>
#include <QList>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <variant>

class QMimeData;

// An area that takes drops from other applications: audio files and folders for the chapter list,
// one image for the cover well. It decides what a drop carries and hands only that on, so the
// views never read the dragged data themselves.
class DropTarget : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(bool containsDrag READ containsDrag NOTIFY containsDragChanged)

public:
    enum class Kind { Files, Image };
    Q_ENUM(Kind)

    struct ImageFile
    {
        QUrl url;
        bool operator==(const ImageFile &) const = default;
    };
    struct ImageData
    {
        QByteArray bytes;
        bool operator==(const ImageData &) const = default;
    };
    using ImageItem = std::variant<std::monostate, ImageFile, ImageData>;

    explicit DropTarget(QQuickItem *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    bool containsDrag() const { return m_containsDrag; }

    // The local files among the dragged URLs (text/uri-list), in their order.
    static QList<QUrl> fileUrls(const QMimeData &data);
    // What the first dragged item offers as a cover: a URL item counts only when it is a local file;
    // without URLs, the first image format found (PNG, JPEG, HEIC, WebP, TIFF, then any other).
    static ImageItem imageItem(const QMimeData &data);

Q_SIGNALS:
    void kindChanged();
    void containsDragChanged();
    void filesDropped(const QList<QUrl> &urls);
    void imageFileDropped(const QUrl &url);
    void imageDataDropped(const QByteArray &bytes);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool offersSomething(const QMimeData &data) const;
    void setContainsDrag(bool containsDrag);

    Kind m_kind = Kind::Files;
    bool m_containsDrag = false;
};
