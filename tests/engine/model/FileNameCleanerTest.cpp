/*
 * Checks how a chapter title is made from a file name, and when a title tag may replace it. The
 * first table covers the name alone: the extension goes, one leading number with an optional word
 * before it goes, and the rest is tidied and composed. The second passes the current title, the
 * file name and the tag, and the tag wins only over a title that is still the one made from the
 * name and has no letters.
 */
#include "model/FileNameCleaner.h"

#include <QTest>

class FileNameCleanerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void titleFromFileName_data();
    void titleFromFileName();
    void titleWithTag_data();
    void titleWithTag();
};

void FileNameCleanerTest::titleFromFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    const auto row = [](const char *name, const QString &fileName, const QString &title) {
        QTest::newRow(name) << fileName << title;
    };
    row("number and hyphen", QStringLiteral("01 - Intro.mp3"), QStringLiteral("Intro"));
    // Underscores become spaces here because the name has no space; the later row my_file name
    // keeps its underscore.
    row("word with underscores", QStringLiteral("Track_03_The_Beginning.mp3"),
        QStringLiteral("The Beginning"));
    row("upper-case word and colon", QStringLiteral("CHAPTER 5: The Storm.m4a"),
        QStringLiteral("The Storm"));
    row("cyrillic word", QStringLiteral("Глава 2. Начало.mp3"), QStringLiteral("Начало"));
    row("lower-case cyrillic word", QStringLiteral("часть_4_Конец.mp3"), QStringLiteral("Конец"));
    // The separators after the number are dropped, but an opening parenthesis belongs to the
    // title.
    row("parenthesis after the number", QStringLiteral("Part 1 (Disc 2).mp3"),
        QStringLiteral("(Disc 2)"));
    row("number and space", QStringLiteral("12 Monkeys.mp3"), QStringLiteral("Monkeys"));
    row("word and number alone", QStringLiteral("Chapter 1.mp3"), QStringLiteral("Chapter 1"));
    row("number alone", QStringLiteral("07.mp3"), QStringLiteral("07"));
    row("four digits", QStringLiteral("1984.mp3"), QStringLiteral("1984"));
    // Four digits are taken as part of the title, not as a track number.
    row("four digits and text", QStringLiteral("2001 A Space Odyssey.mp3"),
        QStringLiteral("2001 A Space Odyssey"));
    // The prefix 01. is removed once; the 02 left in front is not stripped again.
    row("only one prefix", QStringLiteral("01.02 Intro.mp3"), QStringLiteral("02 Intro"));
    row("underscores stay with a space", QStringLiteral("my_file name.mp3"),
        QStringLiteral("my_file name"));
    // Removing the number and separators leaves nothing, so the base name comes back whole.
    row("empty result keeps the base", QStringLiteral("01 _.mp3"), QStringLiteral("01 _"));
    row("dashes and brackets", QStringLiteral("3 —] Finale.flac"), QStringLiteral("Finale"));
    row("en dash", QStringLiteral("04–Outro.mp3"), QStringLiteral("Outro"));
    row("unicode digits", QStringLiteral("\u0661\u0662 - Intro.mp3"), QStringLiteral("Intro"));
    // The no-break space U+00A0 counts as white space and folds with its neighbours into one
    // space.
    row("white space folded", QStringLiteral("  05 -  A \u00A0 Tale\t .mp3"),
        QStringLiteral("A Tale"));
    row("decomposed becomes composed", QStringLiteral("01 - Cafe\u0301.mp3"),
        QStringLiteral("Caf\u00E9"));
    row("decomposed base is composed too", QStringLiteral("Cafe\u0301 _.mp3"),
        QStringLiteral("Caf\u00E9 _"));
    // A leading dot starts the name, not an extension, so nothing is cut off.
    row("hidden file", QStringLiteral(".hidden"), QStringLiteral(".hidden"));
    row("extension only dot", QStringLiteral(".mp3"), QStringLiteral(".mp3"));
    row("empty", QString(), QString());
}

void FileNameCleanerTest::titleFromFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(FileNameCleaner::chapterTitle(fileName), title);
}

void FileNameCleanerTest::titleWithTag_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<std::optional<QString>>("titleTag");
    QTest::addColumn<QString>("title");
    const QString seven = QStringLiteral("07");
    const QString sevenFile = QStringLiteral("07.mp3");
    QTest::newRow("tag trimmed") << seven << sevenFile
                                 << std::optional(QStringLiteral(" \n The Storm\u2028\t")) << QStringLiteral("The Storm");
    QTest::newRow("tag composed") << seven << sevenFile << std::optional(QStringLiteral("Cafe\u0301"))
                                  << QStringLiteral("Caf\u00E9");
    QTest::newRow("tag only spaces") << seven << sevenFile << std::optional(QStringLiteral("   "))
                                     << seven;
    // A tag of digits alone says no more than 07, so the current title stays.
    QTest::newRow("tag without letters") << seven << sevenFile << std::optional(QStringLiteral("2"))
                                         << seven;
    QTest::newRow("no tag") << seven << sevenFile << std::optional<QString>() << seven;
    // Letters in the current title are enough to keep it, although it still equals the title made
    // from the file name.
    QTest::newRow("current has letters") << QStringLiteral("Intro") << QStringLiteral("01 - Intro.mp3")
                                         << std::optional(QStringLiteral("Something"))
                                         << QStringLiteral("Intro");
    // 5 has no letters either, but 07.mp3 gives 07, so this title is no longer the derived one and
    // is kept.
    QTest::newRow("current was changed") << QStringLiteral("5") << sevenFile
                                         << std::optional(QStringLiteral("The Storm"))
                                         << QStringLiteral("5");
}

void FileNameCleanerTest::titleWithTag()
{
    QFETCH(QString, current);
    QFETCH(QString, fileName);
    QFETCH(std::optional<QString>, titleTag);
    QFETCH(QString, title);
    QCOMPARE(FileNameCleaner::chapterTitle(current, fileName, titleTag), title);
}

QTEST_GUILESS_MAIN(FileNameCleanerTest)
#include "FileNameCleanerTest.moc"
