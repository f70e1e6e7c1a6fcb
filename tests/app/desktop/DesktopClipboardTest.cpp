/*
 * Puts data on the application's clipboard and checks which file addresses and which encoded image
 * DesktopClipboard reads back. The table test fixes the rules: files and image are read
 * independently, and one order of preference decides among several image types. The last test
 * follows the whole path, from a pasted file address through AppState to the book's cover. The
 * tests share one system clipboard, so each sets its own contents before it reads.
 */
#include "desktop/DesktopClipboard.h"
#include "EditingFakes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

// The image column has this type, and QTest handles columns through the meta-type system, so it is
// declared before its first use.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class DesktopClipboardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsFilesFirstThenImagesInOrder_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QList<QUrl>>("files");
        QTest::addColumn<std::optional<QByteArray>>("image");
        const QUrl file = QUrl::fromLocalFile(QStringLiteral("/pictures/cover.jpg"));
        const QUrl web = QUrl(QStringLiteral("https://example.org/cover.jpg"));
        // The web address comes first and is dropped. The file does not hide the image: both
        // readers give a result.
        QTest::newRow("a file and PNG data") << QList<QUrl>{web, file} << QStringList{"image/png"} << QList<QUrl>{file}
                                             << std::optional<QByteArray>("image/png");
        QTest::newRow("JPEG before TIFF") << QList<QUrl>{} << QStringList{"image/tiff", "image/jpeg"} << QList<QUrl>{}
                                          << std::optional<QByteArray>("image/jpeg");
        QTest::newRow("PNG before JPEG") << QList<QUrl>{} << QStringList{"image/jpeg", "image/png"} << QList<QUrl>{}
                                         << std::optional<QByteArray>("image/png");
        QTest::newRow("HEIC before WebP") << QList<QUrl>{} << QStringList{"image/webp", "image/heic"} << QList<QUrl>{}
                                          << std::optional<QByteArray>("image/heic");
        QTest::newRow("WebP") << QList<QUrl>{} << QStringList{"image/webp"} << QList<QUrl>{}
                              << std::optional<QByteArray>("image/webp");
        QTest::newRow("web addresses only") << QList<QUrl>{web} << QStringList{} << QList<QUrl>{}
                                            << std::optional<QByteArray>();
        QTest::newRow("an unknown image type") << QList<QUrl>{} << QStringList{"image/x-unknown"} << QList<QUrl>{}
                                               << std::optional<QByteArray>();
        QTest::newRow("text only") << QList<QUrl>{} << QStringList{} << QList<QUrl>{} << std::optional<QByteArray>();
        QTest::newRow("a file on localhost")
            << QList<QUrl>{QUrl(QStringLiteral("file://localhost/pictures/cover.jpg"))} << QStringList{}
            << QList<QUrl>{file} << std::optional<QByteArray>();
        // The same path on the host "server" is no local file, yet the image beside it is still
        // read.
        QTest::newRow("a file on another host")
            << QList<QUrl>{QUrl(QStringLiteral("file://server/pictures/cover.jpg"))} << QStringList{"image/png"}
            << QList<QUrl>{} << std::optional<QByteArray>("image/png");
    }

    void readsFilesFirstThenImagesInOrder()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, types);
        QFETCH(QList<QUrl>, files);
        QFETCH(std::optional<QByteArray>, image);
        auto *data = new QMimeData;
        data->setText(QStringLiteral("some text"));
        if (!urls.isEmpty())
            data->setUrls(urls);
        // The bytes of a type are its own name, so the result tells which type was picked: WebP
        // and HEIC together must give "image/heic".
        for (const QString &type : types)
            data->setData(type, type.toLatin1());
        QGuiApplication::clipboard()->setMimeData(data);
        const DesktopClipboard clipboard;
        QCOMPARE(clipboard.fileUrls(), files);
        QCOMPARE(clipboard.imageData(), image);
    }

    // Qt offers a decoded image under a type of its own; it must not stand in for encoded bytes.
    void ignoresQtsOwnImage()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        auto *data = new QMimeData;
        data->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(data);
        const DesktopClipboard clipboard;
        // Shows that the image did reach the clipboard; otherwise the empty result below would
        // prove nothing.
        QVERIFY(QGuiApplication::clipboard()->mimeData()->hasImage());
        QCOMPARE(clipboard.imageData(), std::optional<QByteArray>());

        data = new QMimeData;
        data->setImageData(image);
        data->setData(QStringLiteral("image/tiff"), "image/tiff");
        QGuiApplication::clipboard()->setMimeData(data);
        // The same DesktopClipboard sees the new contents, so it must not keep what it read
        // before.
        QCOMPARE(clipboard.imageData(), std::optional<QByteArray>("image/tiff"));
    }

    // A file manager that names the host of a local file: the pasted file itself becomes the cover.
    void aPastedFileOnLocalhostBecomesTheCover()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("cover art.png"));
        QImage image(700, 700, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(path));
        auto *data = new QMimeData;
        // The encoded path turns the space into %20, so the address ends in "cover%20art.png" and
        // has to be decoded to find the file.
        data->setUrls({QUrl(QStringLiteral("file://localhost") + QUrl::fromLocalFile(path).path(QUrl::FullyEncoded))});
        QGuiApplication::clipboard()->setMimeData(data);

        const EditingFakes::Environment fakes;
        AppEnvironment environment = fakes.make();
        // The real clipboard goes in before AppState is built from the environment.
        environment.clipboard = std::make_shared<DesktopClipboard>();
        AppState state(environment);
        state.pasteCover();
        // The note marks the end of the paste. The cover is looked at only after it, and only if
        // it is no error.
        QTRY_VERIFY_WITH_TIMEOUT(!state.coverNote().isEmpty(), 30000);
        QVERIFY(!state.coverNoteIsError());
        QCOMPARE(state.book().cover->pixelWidth, 700);
        QCOMPARE(fakes.beep->count, 0);
    }
};

QTEST_MAIN(DesktopClipboardTest)
#include "DesktopClipboardTest.moc"
