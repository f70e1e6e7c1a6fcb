/*
 * Checks which URLs LocalFileURL accepts as files of this machine and in what form it returns
 * them. The table runs of() over single URLs, where an empty path means no value is expected. The
 * last test passes a list to in(), which drops what is not local.
 */
#include "desktop/LocalFileURL.h"

#include <QTest>

class LocalFileURLTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheLocalFile_data()
    {
        QTest::addColumn<QString>("url");
        // Empty where the URL names no local file.
        QTest::addColumn<QString>("path");

        QTest::newRow("no host") << "file:///books/One.mp3" << "/books/One.mp3";
        QTest::newRow("no authority") << "file:/books/One.mp3" << "/books/One.mp3";
        QTest::newRow("localhost") << "file://localhost/books/One.mp3" << "/books/One.mp3";
        QTest::newRow("localhost in capitals") << "file://LocalHost/books/One.mp3" << "/books/One.mp3";
        QTest::newRow("scheme in capitals") << "FILE://localhost/books/One.mp3" << "/books/One.mp3";
        // Each escape is decoded once: %20 is a space, %23 is #, %3F is ? and %25 is %.
        QTest::newRow("encoded") << "file://localhost/books/One%20%23%3F%25.mp3" << "/books/One #?%.mp3";
        QTest::newRow("letters beyond ASCII") << "file:///books/%C3%89t%C3%A9.mp3"
                                                    << QString::fromUtf8("/books/Été.mp3");
        QTest::newRow("a folder") << "file://localhost/books/" << "/books/";
        // Must not become /share/One.mp3, which would name a different file on this machine.
        QTest::newRow("another host") << "file://server/share/One.mp3" << "";
        QTest::newRow("a web address") << "https://example.org/One.mp3" << "";
        QTest::newRow("no scheme") << "/books/One.mp3" << "";
        QTest::newRow("a relative path") << "file:One.mp3" << "";
        QTest::newRow("no path") << "file://localhost" << "";
    }

    void namesTheLocalFile()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        const std::optional<QUrl> file = LocalFileURL::of(QUrl(url));
        QCOMPARE(file.has_value(), !path.isEmpty());
        // A missing value was expected here, and there is nothing to dereference.
        if (!file)
            return;
        // Comparing whole URLs shows that a localhost host is gone, which the path alone would not
        // tell.
        QCOMPARE(*file, QUrl::fromLocalFile(path));
        QCOMPARE(file->toLocalFile(), path);
    }

    void keepsTheLocalFilesInOrder()
    {
        const QList<QUrl> urls{QUrl(QStringLiteral("file://localhost/b/2.mp3")),
                               QUrl(QStringLiteral("https://example.org/x.mp3")),
                               QUrl(QStringLiteral("file:///a/1.mp3"))};
        // 2.mp3 stays ahead of 1.mp3, so the list is filtered but not sorted.
        QCOMPARE(LocalFileURL::in(urls),
                 (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/b/2.mp3")), QUrl::fromLocalFile(QStringLiteral("/a/1.mp3"))}));
    }
};

QTEST_GUILESS_MAIN(LocalFileURLTest)
#include "LocalFileURLTest.moc"
