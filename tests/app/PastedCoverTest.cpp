/*
 * Checks how PastedCover::read() picks one result from an offer: a local file, encoded image bytes
 * with their type, or nothing. The data rows set one choice against another, and a second test
 * covers images that Qt holds decoded. No clipboard is involved, as the offers are built directly
 * as QMimeData.
 */
#include "PastedCover.h"

#include <QImage>
#include <QMimeData>
#include <QTest>

namespace {

struct Offer
{
    QString type;
    QByteArray bytes;
};

} // namespace

class PastedCoverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty expectedFile means that no file should be chosen; if expectedType is empty too, the
    // result must hold nothing.
    void read_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("expectedFile");
        QTest::addColumn<QString>("expectedType");
        const QList<QUrl> none;
        QTest::newRow("file before image data")
            << QList<QUrl>{QUrl::fromLocalFile("/p/cover.jpg")} << QStringList{"image/png"} << "/p/cover.jpg" << "";
        // Of the three addresses the web one is skipped and /p/b.png wins over /p/c.png, as it
        // comes first.
        QTest::newRow("first local file")
            << QList<QUrl>{QUrl("https://example.org/a.jpg"), QUrl::fromLocalFile("/p/b.png"),
                           QUrl::fromLocalFile("/p/c.png")}
            << QStringList{} << "/p/b.png" << "";
        QTest::newRow("web address only, then data")
            << QList<QUrl>{QUrl("https://example.org/a.jpg")} << QStringList{"image/jpeg"} << "" << "image/jpeg";
        // This row and the three after it offer the preferred type last, so a reader that took the
        // first offered type would fail. Together they pin the order PNG, JPEG, HEIC, WebP, TIFF.
        QTest::newRow("png before jpeg") << none << QStringList{"image/jpeg", "image/png"} << "" << "image/png";
        QTest::newRow("jpeg before heic") << none << QStringList{"image/heic", "image/jpeg"} << "" << "image/jpeg";
        QTest::newRow("heic before webp") << none << QStringList{"image/webp", "image/heic"} << "" << "image/heic";
        QTest::newRow("webp before tiff") << none << QStringList{"image/tiff", "image/webp"} << "" << "image/webp";
        QTest::newRow("tiff") << none << QStringList{"image/tiff", "image/gif"} << "" << "image/tiff";
        // GIF alone gives nothing, although it is an image type.
        QTest::newRow("other image type") << none << QStringList{"image/gif"} << "" << "";
        QTest::newRow("text") << none << QStringList{"text/plain"} << "" << "";
        QTest::newRow("empty") << none << QStringList{} << "" << "";
    }

    void read()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, types);
        QFETCH(QString, expectedFile);
        QFETCH(QString, expectedType);
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        // Each type gets its own bytes, such as "image/png bytes", so a result that pairs one type
        // with another's data is caught.
        for (const QString &type : types)
            data.setData(type, type.toUtf8() + " bytes");
        const PastedCover::Content content = PastedCover::read(data);
        if (!expectedFile.isEmpty()) {
            QVERIFY(std::holds_alternative<QUrl>(content));
            QCOMPARE(std::get<QUrl>(content), QUrl::fromLocalFile(expectedFile));
        } else if (!expectedType.isEmpty()) {
            QVERIFY(std::holds_alternative<PastedCover::ImageData>(content));
            // The outer parentheses keep the comma inside the braces from splitting the macro's
            // arguments.
            QCOMPARE(std::get<PastedCover::ImageData>(content),
                     (PastedCover::ImageData{expectedType.toUtf8() + " bytes", expectedType}));
        } else {
            QVERIFY(std::holds_alternative<std::monostate>(content));
        }
    }

    // Qt offers a decoded image under its own type; it must not stand in for the encoded bytes.
    void ignoresQtImage()
    {
        QMimeData data;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        data.setImageData(image);
        // Makes sure that the decoded image really is on offer; without it the next check would
        // pass for an empty offer.
        QVERIFY(data.hasImage());
        QVERIFY(std::holds_alternative<std::monostate>(PastedCover::read(data)));
        // The decoded image stays in place, so this shows that it does not hide encoded bytes
        // offered beside it.
        data.setData(QStringLiteral("image/webp"), "webp bytes");
        QCOMPARE(std::get<PastedCover::ImageData>(PastedCover::read(data)).type, QStringLiteral("image/webp"));
    }
};

QTEST_MAIN(PastedCoverTest)
#include "PastedCoverTest.moc"
