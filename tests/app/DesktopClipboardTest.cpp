/*
 * Puts made-up offers on the real clipboard and checks which file addresses and which image bytes
 * DesktopClipboard reports. Each data row lists what is offered and what must come back, and the
 * test runs once per row. Text is offered every time, so it must never show up as a file or an
 * image.
 */
#include "DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

// QTest columns hold their values as meta types, so the optional has to be declared before it can
// be one.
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
        // The web address is dropped from the files, and the image is still reported beside the
        // file.
        QTest::newRow("a file and PNG data") << QList<QUrl>{web, file} << QStringList{"image/png"} << QList<QUrl>{file}
                                             << std::optional<QByteArray>("image/png");
        // TIFF is offered first yet JPEG is expected, so the reader's own order decides.
        QTest::newRow("JPEG before TIFF") << QList<QUrl>{} << QStringList{"image/tiff", "image/jpeg"} << QList<QUrl>{}
                                          << std::optional<QByteArray>("image/jpeg");
        QTest::newRow("WebP") << QList<QUrl>{} << QStringList{"image/webp"} << QList<QUrl>{}
                              << std::optional<QByteArray>("image/webp");
        QTest::newRow("an unknown image type") << QList<QUrl>{} << QStringList{"image/x-unknown"} << QList<QUrl>{}
                                               << std::optional<QByteArray>();
        QTest::newRow("text only") << QList<QUrl>{} << QStringList{} << QList<QUrl>{} << std::optional<QByteArray>();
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
        // The bytes are the type's own name, so the image that comes back tells which type was
        // chosen.
        for (const QString &type : types)
            data->setData(type, type.toLatin1());
        // The clipboard takes ownership of `data`, so it is neither given a parent nor deleted
        // here.
        QGuiApplication::clipboard()->setMimeData(data);
        const DesktopClipboard clipboard;
        QCOMPARE(clipboard.fileUrls(), files);
        QCOMPARE(clipboard.imageData(), image);
    }
};

QTEST_MAIN(DesktopClipboardTest)
#include "DesktopClipboardTest.moc"
