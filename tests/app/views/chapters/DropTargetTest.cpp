/*
 * Checks what a drop target takes from dragged data, first through its static functions and then
 * with drag events sent to a real window. The static tests cover which URLs count as local files
 * and which single item would become a cover. The window tests send enter, move and drop in turn
 * and look at the highlight, whether the drop was accepted, and the signals that carry its
 * contents. By default the target takes files; set to the image kind it hands on one image, as a
 * file or as bytes.
 */
#include "DropTarget.h"
#include "QmlWarnings.h"

#include <QMimeData>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// Lets the type be used as a column of test data.
Q_DECLARE_METATYPE(DropTarget::ImageItem)

namespace {

// The caller owns the result. Without URIs no URL list is set, so the data holds the given formats
// alone.
QMimeData *mimeData(const QStringList &uris, const QMap<QString, QByteArray> &formats = {})
{
    auto *data = new QMimeData;
    if (!uris.isEmpty()) {
        QList<QUrl> urls;
        for (const QString &uri : uris)
            urls << QUrl(uri);
        data->setUrls(urls);
    }
    for (auto it = formats.begin(); it != formats.end(); ++it)
        data->setData(it.key(), it.value());
    return data;
}

// Drags `data` into the middle of `window` and drops it; true when the drop was accepted.
bool dragAndDrop(QQuickWindow &window, const QMimeData &data, bool *highlighted = nullptr)
{
    const QPointF centre(window.width() / 2.0, window.height() / 2.0);
    // The events are sent directly and handled before the next line runs, so `data` needs to live
    // just as long as this call. Enter and move come before the drop, as in a real drag.
    QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(centre.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    // Read between move and drop, while the drag is still over the window. The target must be the
    // first child of the content item, or another item's property would be read.
    if (highlighted != nullptr)
        *highlighted = window.contentItem()->childItems().front()->property("containsDrag").toBool();
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

} // namespace

class DropTargetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheFileUrlsInOrder_data()
    {
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QStringList>("files");

        QTest::newRow("two files") << QStringList{"file:///b/2.mp3", "file:///a/1.mp3"}
                                   << QStringList{"file:///b/2.mp3", "file:///a/1.mp3"};
        QTest::newRow("a web link and a file") << QStringList{"https://example.org/x.mp3", "file:///a/1.mp3"}
                                               << QStringList{"file:///a/1.mp3"};
        QTest::newRow("web links only") << QStringList{"https://example.org/x.mp3", "ftp://example.org/y"}
                                        << QStringList{};
        QTest::newRow("no urls") << QStringList{} << QStringList{};
        // The host "localhost" means this machine and is dropped from the URL; a file on "server"
        // is left out. The %20 appears as a space because the URL is compared in its readable text
        // form.
        QTest::newRow("localhost, another host") << QStringList{"file://localhost/a/1%20b.mp3", "file://server/b/2.mp3"}
                                                 << QStringList{"file:///a/1 b.mp3"};
    }

    void keepsTheFileUrlsInOrder()
    {
        QFETCH(QStringList, uris);
        QFETCH(QStringList, files);

        const std::unique_ptr<QMimeData> data(mimeData(uris));
        QStringList found;
        for (const QUrl &url : DropTarget::fileUrls(*data))
            found << url.toString();
        QCOMPARE(found, files);
    }

    void readsTheUriListAsSent()
    {
        QMimeData data;
        // Set as raw bytes and not through setUrls, so the comment line, the CRLF line ends and
        // the escaped space have to be dealt with on reading.
        data.setData(QStringLiteral("text/uri-list"),
                     "# a comment line\r\nfile:///a/One%20Two.mp3\r\nhttps://example.org/\r\nfile:///b/3.mp3\r\n");
        const QList<QUrl> files = DropTarget::fileUrls(data);
        QCOMPARE(files, (QList<QUrl>{QUrl::fromLocalFile("/a/One Two.mp3"), QUrl::fromLocalFile("/b/3.mp3")}));
    }

    void takesTheFirstItemAsTheCover_data()
    {
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<DropTarget::ImageItem>("item");

        QTest::newRow("two image files") << QStringList{"file:///a/1.png", "file:///a/2.png"} << QStringList{}
                                         << DropTarget::ImageItem(DropTarget::ImageFile{QUrl("file:///a/1.png")});
        // The first URL decides: as it is not a local file there is no cover, although an image
        // file and image data are also on offer.
        QTest::newRow("a web link first") << QStringList{"https://example.org/1.png", "file:///a/2.png"}
                                          << QStringList{"image/png"} << DropTarget::ImageItem();
        QTest::newRow("image data") << QStringList{} << QStringList{"image/png"}
                                    << DropTarget::ImageItem(DropTarget::ImageData{"image/png"});
        // The formats pass through a map sorted by name, so BMP is added before JPEG. Taking the
        // first one found would give the wrong answer.
        QTest::newRow("JPEG before other images") << QStringList{} << QStringList{"image/bmp", "image/jpeg"}
                                                  << DropTarget::ImageItem(DropTarget::ImageData{"image/jpeg"});
        QTest::newRow("an unlisted image type") << QStringList{} << QStringList{"image/bmp"}
                                                << DropTarget::ImageItem(DropTarget::ImageData{"image/bmp"});
        QTest::newRow("text only") << QStringList{} << QStringList{"text/plain"} << DropTarget::ImageItem();
        QTest::newRow("a file on localhost") << QStringList{"file://localhost/a/1.png"} << QStringList{}
                                             << DropTarget::ImageItem(DropTarget::ImageFile{QUrl("file:///a/1.png")});
        // Image data does not make up for a first URL that cannot be used.
        QTest::newRow("a file on another host") << QStringList{"file://server/a/1.png"} << QStringList{"image/png"}
                                                << DropTarget::ImageItem();
    }

    void takesTheFirstItemAsTheCover()
    {
        QFETCH(QStringList, uris);
        QFETCH(QStringList, formats);
        QFETCH(DropTarget::ImageItem, item);

        QMap<QString, QByteArray> data;
        for (const QString &format : formats)
            data.insert(format, format.toUtf8()); // each format's bytes name it, to see which was taken
        const std::unique_ptr<QMimeData> mime(mimeData(uris, data));
        QCOMPARE(DropTarget::imageItem(*mime), item);
    }

    void hasDropsOfFilesOnly()
    {
        QQuickWindow window;
        window.resize(200, 200);
        // Declared after the window, so it is destroyed before its parent item. It fills the
        // window, which puts the middle, where the events go, inside it.
        DropTarget target(window.contentItem());
        target.setSize(QSizeF(200, 200));
        QSignalSpy dropped(&target, &DropTarget::filesDropped);

        const std::unique_ptr<QMimeData> links(mimeData({"https://example.org/a.mp3"}));
        bool highlighted = false;
        QVERIFY(!dragAndDrop(window, *links, &highlighted));
        // Web links alone light up the target during the drag, yet the drop is refused, the
        // highlight ends and no signal is sent.
        QVERIFY(highlighted);
        QVERIFY(!target.containsDrag());
        QCOMPARE(dropped.count(), 0);

        const std::unique_ptr<QMimeData> files(
            mimeData({"file:///a/1.mp3", "https://example.org/a.mp3", "file:///a/2.mp3"}));
        QVERIFY(dragAndDrop(window, *files));
        // One drop gives one signal with both files in their order, without the web link between
        // them.
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.front().front().value<QList<QUrl>>(),
                 (QList<QUrl>{QUrl("file:///a/1.mp3"), QUrl("file:///a/2.mp3")}));
    }

    void handsOnOneCover()
    {
        QQuickWindow window;
        window.resize(200, 200);
        DropTarget target(window.contentItem());
        target.setKind(DropTarget::Kind::Image);
        target.setSize(QSizeF(200, 200));
        QSignalSpy files(&target, &DropTarget::imageFileDropped);
        QSignalSpy data(&target, &DropTarget::imageDataDropped);

        const std::unique_ptr<QMimeData> text(mimeData({}, {{"text/plain", "hello"}}));
        // Starts as true, so the false expected below must have been read from the target.
        bool highlighted = true;
        QVERIFY(!dragAndDrop(window, *text, &highlighted));
        QVERIFY(!highlighted);

        const std::unique_ptr<QMimeData> two(mimeData({"file:///a/1.png", "file:///a/2.png"}));
        QVERIFY(dragAndDrop(window, *two, &highlighted));
        QVERIFY(highlighted);
        // Of two files just the first is handed on.
        QCOMPARE(files.count(), 1);
        QCOMPARE(files.front().front().toUrl(), QUrl("file:///a/1.png"));

        const std::unique_ptr<QMimeData> png(mimeData({}, {{"image/png", "PNG bytes"}}));
        QVERIFY(dragAndDrop(window, *png));
        QCOMPARE(data.count(), 1);
        // The bytes arrive as they were sent; they are no real PNG, so nothing on the way may
        // depend on decoding them.
        QCOMPARE(data.front().front().toByteArray(), QByteArray("PNG bytes"));
        // Still the one from the earlier drop: image data is not reported as a file as well.
        QCOMPARE(files.count(), 1);
    }
};

MARLOWEN_VIEW_TEST_MAIN(DropTargetTest)
#include "DropTargetTest.moc"
