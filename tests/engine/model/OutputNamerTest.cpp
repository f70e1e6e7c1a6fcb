/*
 * Checks how an author and a title become a file name of at most 200 UTF-8 bytes, and how that
 * name is made unique in a folder. The first table covers cleaning and cutting the text, the
 * second the numbers added when a name is taken. Each uniqueness row gets a temporary folder of
 * its own, filled with real files, folders and links, because the answer depends on what is on
 * disk.
 */
#include "model/OutputNamer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class OutputNamerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void baseName_data();
    void baseName();
    void uniqueURL_data();
    void uniqueURL();
};

namespace {

// A flag: two regional indicators, 8 UTF-8 bytes, one character. (An emoji joined by zero-width
// joiners would not do: the joiner is a format character and becomes a space.)
const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");

// One byte per letter in UTF-8, so the count is also the length in bytes.
QString letters(qsizetype count)
{
    return QString(count, QLatin1Char('a'));
}

} // namespace

// Text is cleaned before it is cut: separators become hyphens, control and format characters
// become spaces, and runs of white space shrink to one. The cut counts UTF-8 bytes but falls
// between whole characters.
void OutputNamerTest::baseName_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    const auto row = [](const char *name, const QString &author, const QString &title,
                        const QString &expected) { QTest::newRow(name) << author << title << expected; };
    row("both empty", QString(), QString(), QStringLiteral("Audiobook"));
    // Author and title are both left empty by the cleaning, so the default name is used, with no
    // stray " - ".
    row("only full stops and spaces", QStringLiteral(" . "), QStringLiteral(". ."),
        QStringLiteral("Audiobook"));
    row("author and title", QStringLiteral("Jane Roe"), QStringLiteral("Book"),
        QStringLiteral("Jane Roe - Book"));
    row("only the title", QString(), QStringLiteral("Book"), QStringLiteral("Book"));
    row("only the author", QStringLiteral("Jane Roe"), QStringLiteral("\t"), QStringLiteral("Jane Roe"));
    row("slash and colons", QStringLiteral("Jane Roe"), QStringLiteral("AC/DC: Live"),
        QStringLiteral("Jane Roe - AC-DC- Live"));
    row("backslash", QString(), QStringLiteral("a\\b"), QStringLiteral("a-b"));
    row("line break and tabs", QString(), QStringLiteral("One\n\t\tTwo"), QStringLiteral("One Two"));
    // Full stops go from the start, where they would hide the file, but the one at the end stays.
    row("leading full stops", QString(), QStringLiteral("...Book."), QStringLiteral("Book."));
    row("full stop, space, full stop", QString(), QStringLiteral(". .Book"), QStringLiteral("Book"));
    row("format and control characters", QString(),
        QStringLiteral("a\u200Bb\u0007c\u200Ed\u0085e"), QStringLiteral("a b c d e"));
    row("decomposed becomes composed", QString(), QStringLiteral("Cafe\u0301"),
        QStringLiteral("Caf\u00E9"));
    row("199 bytes unchanged", QString(), letters(199), letters(199));
    row("200 bytes unchanged", QString(), letters(200), letters(200));
    row("201 bytes cut to 200", QString(), letters(201), letters(200));
    // The euro sign takes three bytes: 66 of them make 198, and a 67th would end at 201.
    row("three-byte characters cut whole", QString(), QString(100, QChar(0x20AC)),
        QString(66, QChar(0x20AC)));
    row("emoji of two scalars fits at 200", QString(), letters(192) + flag, letters(192) + flag);
    // 196 + 8 = 204 bytes. The flag's first half would fit exactly at 200, but half a flag is a
    // different character, so both halves go.
    row("emoji of two scalars goes whole", QString(), letters(196) + flag, letters(196));
    // The full name is 198 letters plus " - Book". The cut at 200 keeps the space and the hyphen.
    row("cut leaves a trailing hyphen", letters(198), QStringLiteral("Book"),
        letters(198) + QStringLiteral(" -"));
    // Here the 200th byte is the space before the hyphen, and a name must not end in a space.
    row("cut trims a trailing space", letters(199), QStringLiteral("Book"), letters(199));
    // One letter with 110 accents is a single character. Even with the first accent joined to the
    // letter it takes 2 + 109 * 2 = 220 bytes, so nothing fits and the default name is used.
    row("first character beyond the limit", QString(),
        QStringLiteral("e") + QString(110, QChar(0x0301)), QStringLiteral("Audiobook"));
}

void OutputNamerTest::baseName()
{
    QFETCH(QString, author);
    QFETCH(QString, title);
    QFETCH(QString, name);
    BookMetadata metadata;
    metadata.author = author;
    metadata.title = title;
    const QString result = OutputNamer::baseName(metadata);
    QCOMPARE(result, name);
    // Measured in bytes because size() on the QString would count UTF-16 units.
    QVERIFY(result.toUtf8().size() <= 200);
}

// Numbering starts at 2 and takes the first free name. Whatever occupies a name counts, but only
// with the same extension.
void OutputNamerTest::uniqueURL_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("danglingLinks");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty folder") << QStringList() << QStringList() << QStringList()
                                  << QStringLiteral("Jane Roe - Book.m4b");
    QTest::newRow("two files taken")
        << QStringList{QStringLiteral("Jane Roe - Book.m4b"), QStringLiteral("Jane Roe - Book 2.m4b")}
        << QStringList() << QStringList() << QStringLiteral("Jane Roe - Book 3.m4b");
    QTest::newRow("a folder and a dangling link in the way")
        << QStringList() << QStringList{QStringLiteral("Jane Roe - Book.m4b")}
        << QStringList{QStringLiteral("Jane Roe - Book 2.m4b")} << QStringLiteral("Jane Roe - Book 3.m4b");
    QTest::newRow("a gap is used")
        << QStringList{QStringLiteral("Jane Roe - Book.m4b"), QStringLiteral("Jane Roe - Book 3.m4b")}
        << QStringList() << QStringList() << QStringLiteral("Jane Roe - Book 2.m4b");
    QTest::newRow("other extension does not count")
        << QStringList{QStringLiteral("Jane Roe - Book.mp3")} << QStringList() << QStringList()
        << QStringLiteral("Jane Roe - Book.m4b");
}

void OutputNamerTest::uniqueURL()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, danglingLinks);
    QFETCH(QString, expected);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir folder(temporary.path());
    // Opening for writing creates the file, and the destructor closes it at the end of each pass.
    for (const QString &name : files) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const QString &name : folders)
        QVERIFY(folder.mkdir(name));
    // QFile::exists() reports false for a link whose target is missing, so a check built on it
    // alone would wrongly call this name free.
    for (const QString &name : danglingLinks)
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("missing target")), folder.filePath(name)));

    // The folder's URL may or may not end in a slash; both forms must give the same result.
    const QUrl withoutSlash = QUrl::fromLocalFile(temporary.path());
    const QUrl withSlash = QUrl::fromLocalFile(temporary.path() + QLatin1Char('/'));
    const QUrl expectedURL = QUrl::fromLocalFile(folder.filePath(expected));
    const QString base = QStringLiteral("Jane Roe - Book");
    QCOMPARE(OutputNamer::uniqueURL(withoutSlash, base, QStringLiteral("m4b")), expectedURL);
    QCOMPARE(OutputNamer::uniqueURL(withSlash, base, QStringLiteral("m4b")), expectedURL);
}

QTEST_GUILESS_MAIN(OutputNamerTest)
#include "OutputNamerTest.moc"
