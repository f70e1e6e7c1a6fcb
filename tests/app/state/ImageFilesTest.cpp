/*
 * Checks how files are recognised as images by name and which of a folder's files is offered as
 * the cover. The paths are made up and nothing is created on disk, so the answers rest on the URLs
 * alone. A cover candidate is an image whose name starts with a known word, or else the first
 * image in the list.
 */
#include "state/ImageFiles.h"

#include <QTest>

class ImageFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        // The extension is matched without regard to letter case.
        QTest::newRow("jpeg") << "/d/Cover.JPG" << true;
        QTest::newRow("png") << "/d/folder.png" << true;
        QTest::newRow("webp") << "/d/a.webp" << true;
        QTest::newRow("heic") << "/d/a.heic" << true;
        QTest::newRow("tiff") << "/d/a.tif" << true;
        QTest::newRow("mp3") << "/d/cover.mp3" << false;
        QTest::newRow("text") << "/d/cover.txt" << false;
        QTest::newRow("pdf") << "/d/booklet.pdf" << false;
        QTest::newRow("no extension") << "/d/cover" << false;
        // QUrl::fileName() is empty for a path ending in a slash, yet the folder's name is still
        // expected to count.
        QTest::newRow("folder named like an image") << "/d/cover.jpg/" << true;
    }

    void isImage()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        QCOMPARE(ImageFiles::isImage(QUrl::fromLocalFile(path)), expected);
    }

    void coverCandidate_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        // a.png stands first in this and the following name cases, so the expected file can win by
        // its name but not by its place.
        QTest::newRow("upper-case cover") << QStringList{"a.png", "Cover.JPG"} << "Cover.JPG";
        QTest::newRow("folder") << QStringList{"a.png", "folder.png"} << "folder.png";
        QTest::newRow("album art with a space") << QStringList{"a.png", "album art.jpg"} << "album art.jpg";
        QTest::newRow("albumart") << QStringList{"a.png", "albumart.jpg"} << "albumart.jpg";
        QTest::newRow("front") << QStringList{"a.png", "Front-1.jpg"} << "Front-1.jpg";
        QTest::newRow("artwork") << QStringList{"a.png", "artwork.webp"} << "artwork.webp";
        // The capital О has to match in Cyrillic too, which folding ASCII letters alone would
        // miss.
        QTest::newRow("russian, upper-case") << QStringList{"a.png", "Обложка.jpg"} << "Обложка.jpg";
        // The word has to begin the name; "my cover.jpg" merely contains it, so the choice falls
        // back to the first image.
        QTest::newRow("not at the start") << QStringList{"a.png", "my cover.jpg"} << "a.png";
        QTest::newRow("first image") << QStringList{"notes.txt", "booklet.png", "scan.jpg"} << "booklet.png";
        // Being an image comes before the name: cover.txt is passed over although its name fits.
        QTest::newRow("named cover but no image") << QStringList{"cover.txt", "scan.jpg"} << "scan.jpg";
        // An empty expectation means that no candidate is returned.
        QTest::newRow("no image") << QStringList{"notes.txt", "cover.pdf"} << "";
        QTest::newRow("nothing") << QStringList{} << "";
    }

    void coverCandidate()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QList<QUrl> files;
        // The list keeps the order of the names, which the fallback to the first image depends on.
        for (const QString &name : names)
            files.append(QUrl::fromLocalFile(QStringLiteral("/book/") + name));
        const std::optional<QUrl> picked = ImageFiles::coverCandidate(files);
        // Checked first because a failed comparison leaves the function, so below this a picked
        // file always has an expected name.
        QCOMPARE(picked.has_value(), !expected.isEmpty());
        if (picked)
            QCOMPARE(*picked, QUrl::fromLocalFile(QStringLiteral("/book/") + expected));
    }
};

QTEST_GUILESS_MAIN(ImageFilesTest)
#include "ImageFilesTest.moc"
