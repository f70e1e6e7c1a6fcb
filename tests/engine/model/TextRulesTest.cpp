/*
 * Pins down the string rules of TextRules: white space, characters as a reader counts them, UTF-8
 * byte limits, path names and letters. Qt Test runs a slot that has a `_data` twin once for each
 * row the twin adds. Each value streamed into a row is fetched again by column name with QFETCH,
 * so names, types and order must agree between the two. The tests share only the constant `family`
 * string, so each test or row can be run alone.
 */
#include "model/TextRules.h"

#include <QTest>

// Qt Test finds the tests through the meta-object: a new one must be declared under the private
// slots, and its table must have the same name plus `_data` to be picked up.
class TextRulesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void normalizedComposes();
    void foldWhiteSpace_data();
    void foldWhiteSpace();
    void trims_data();
    void trims();
    void graphemes_data();
    void graphemes();
    void truncatedToUtf8Bytes_data();
    void truncatedToUtf8Bytes();
    void removingPathExtension_data();
    void removingPathExtension();
    void pathExtension_data();
    void pathExtension();
    void lastPathComponent_data();
    void lastPathComponent();
    void pathComponents_data();
    void pathComponents();
    void containsLetter_data();
    void containsLetter();
    void unicodeRegularExpressionUsesUnicodeClasses();
};

namespace {

// A family of four joined by zero-width joiners: seven scalars, 25 UTF-8 bytes, one character.
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                         "\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");

} // namespace

// QString equality compares code units, so the two spellings of the word differ until composed: e
// plus U+0301 takes two units, U+00E9 takes one, and the text goes from five units to four.
void TextRulesTest::normalizedComposes()
{
    const QString decomposed = QStringLiteral("Cafe\u0301");
    QCOMPARE(TextRules::normalized(decomposed), QStringLiteral("Caf\u00E9"));
}

void TextRulesTest::foldWhiteSpace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("empty") << QString() << QString();
    // Runs at the ends vanish instead of becoming one space, so text made only of white space
    // folds to empty.
    QTest::newRow("only white space") << QStringLiteral(" \t\n\u2028 ") << QString();
    QTest::newRow("ends and inner runs") << QStringLiteral("  a \t\n b  ") << QStringLiteral("a b");
    QTest::newRow("unicode spaces and breaks")
        << QStringLiteral("a\u00A0\u3000b\u0085c\u2029d\r\ne\u000Bf") << QStringLiteral("a b c d e f");
    // U+200B must be neither replaced nor dropped, even though it shows as nothing.
    QTest::newRow("zero-width space is not white space")
        << QStringLiteral("a\u200Bb") << QStringLiteral("a\u200Bb");
}

void TextRulesTest::foldWhiteSpace()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(TextRules::foldWhiteSpace(text), folded);
}

// Each text has two expected results because both trimming functions are run on it.
void TextRulesTest::trims_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("spacesAndTabs");
    QTest::addColumn<QString>("whiteSpace");
    QTest::newRow("plain") << QStringLiteral("a b") << QStringLiteral("a b") << QStringLiteral("a b");
    // Despite its name, trimSpacesAndTabs also takes off other Unicode spaces, here U+00A0 and
    // U+2003.
    QTest::newRow("tabs and no-break spaces")
        << QStringLiteral("\t\u00A0a b\u2003\t") << QStringLiteral("a b") << QStringLiteral("a b");
    // The outer spaces go, then trimSpacesAndTabs stops at the line breaks, while trimWhiteSpace
    // carries on to the letter.
    QTest::newRow("line breaks stay for spaces and tabs")
        << QStringLiteral(" \na\r ") << QStringLiteral("\na\r") << QStringLiteral("a");
    // QCOMPARE treats a null and an empty QString as equal, so these rows don't fix which of the
    // two comes back.
    QTest::newRow("all blank") << QStringLiteral(" \t ") << QString() << QString();
}

void TextRulesTest::trims()
{
    QFETCH(QString, text);
    QFETCH(QString, spacesAndTabs);
    QFETCH(QString, whiteSpace);
    QCOMPARE(TextRules::trimSpacesAndTabs(text).toString(), spacesAndTabs);
    QCOMPARE(TextRules::trimWhiteSpace(text).toString(), whiteSpace);
}

void TextRulesTest::graphemes_data()
{
    QTest::addColumn<QString>("text");
    // The column type has to match QFETCH exactly, hence the qsizetype(...) around each plain
    // number in the rows.
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("firstTwo");
    QTest::newRow("empty") << QString() << qsizetype(0) << QString();
    QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3) << QStringLiteral("ab");
    // Five code units make three characters, and the first two of them take up four units.
    QTest::newRow("combining marks") << QStringLiteral("e\u0301e\u0301x") << qsizetype(3)
                                     << QStringLiteral("e\u0301e\u0301");
    // No joiner stands between the two families, so they count as two characters, not one.
    QTest::newRow("joined emoji") << (family + family + QStringLiteral("a")) << qsizetype(3)
                                  << (family + family);
    // The emoji is two UTF-16 units but one character, so the count is 2 where size() would give
    // 3.
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600a") << qsizetype(2)
                                    << QStringLiteral("\U0001F600a");
    QTest::newRow("carriage return and line feed")
        << QStringLiteral("\r\nab") << qsizetype(3) << QStringLiteral("\r\na");
}

void TextRulesTest::graphemes()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, count);
    QFETCH(QString, firstTwo);
    QCOMPARE(TextRules::graphemeCount(text), count);
    QCOMPARE(TextRules::leftGraphemes(text, 2), firstTwo);
    // Asking for more than there is returns the text unchanged: "abc" with 8 stays "abc". Asking
    // for none gives an empty string.
    QCOMPARE(TextRules::leftGraphemes(text, count + 5), text);
    QCOMPARE(TextRules::leftGraphemes(text, 0), QString());
}

void TextRulesTest::truncatedToUtf8Bytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QString>("truncated");
    const QString euros = QString(4, QChar(0x20AC)); // three bytes each
    QTest::newRow("fits exactly") << euros << qsizetype(12) << euros;
    // Three signs use 9 of the 11 bytes; the 2 left over can't hold a fourth and stay unused.
    QTest::newRow("never a partial character") << euros << qsizetype(11) << QString(3, QChar(0x20AC));
    // The two letters and the 25 bytes of the family make exactly 27.
    QTest::newRow("joined emoji stays whole") << (QStringLiteral("ab") + family) << qsizetype(27)
                                              << (QStringLiteral("ab") + family);
    // One byte short, the whole family goes; it must not shrink to a smaller family cut at a
    // joiner.
    QTest::newRow("joined emoji goes whole") << (QStringLiteral("ab") + family) << qsizetype(26)
                                             << QStringLiteral("ab");
    // The b would still fit in the 4 bytes left, but the result must be a prefix of the text, so
    // nothing after the family is taken.
    QTest::newRow("stops at the first character too long")
        << (QStringLiteral("a") + family + QStringLiteral("b")) << qsizetype(5) << QStringLiteral("a");
    // The accented letter needs 1 + 2 bytes, 5 in all. A bare e would fit in 4 but would be a
    // different character.
    QTest::newRow("accent stays with its letter")
        << QStringLiteral("abe\u0301") << qsizetype(4) << QStringLiteral("ab");
    QTest::newRow("zero") << QStringLiteral("a") << qsizetype(0) << QString();
}

void TextRulesTest::truncatedToUtf8Bytes()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QString, truncated);
    QCOMPARE(TextRules::truncatedToUtf8Bytes(text, maxBytes), truncated);
}

void TextRulesTest::removingPathExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("base");
    QTest::newRow("simple") << QStringLiteral("01 - Intro.mp3") << QStringLiteral("01 - Intro");
    QTest::newRow("last extension only") << QStringLiteral("a.b.m4a") << QStringLiteral("a.b");
    // A dot that opens the name belongs to the name and doesn't start an extension.
    QTest::newRow("hidden file") << QStringLiteral(".hidden") << QStringLiteral(".hidden");
    QTest::newRow("hidden file with extension") << QStringLiteral(".hidden.mp3")
                                                << QStringLiteral(".hidden");
    QTest::newRow("no extension") << QStringLiteral("Intro") << QStringLiteral("Intro");
    // Only a dot after the last slash counts; cutting at the last dot of the whole string would
    // leave "disc".
    QTest::newRow("dot in a folder name") << QStringLiteral("disc.1/Intro")
                                          << QStringLiteral("disc.1/Intro");
    QTest::newRow("hidden file in a folder") << QStringLiteral("a/.hidden")
                                             << QStringLiteral("a/.hidden");
    QTest::newRow("empty") << QString() << QString();
}

void TextRulesTest::removingPathExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, base);
    QCOMPARE(TextRules::removingPathExtension(name), base);
}

void TextRulesTest::pathExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    // The extension comes back without its dot and in its original case, so a caller that compares
    // it must allow for "MP3".
    QTest::newRow("simple") << QStringLiteral("01 - Intro.MP3") << QStringLiteral("MP3");
    QTest::newRow("last extension only") << QStringLiteral("a.b.m4a") << QStringLiteral("m4a");
    QTest::newRow("hidden file") << QStringLiteral(".mp3") << QString();
    QTest::newRow("hidden file with extension") << QStringLiteral(".hidden.mp3")
                                                << QStringLiteral("mp3");
    QTest::newRow("no extension") << QStringLiteral("Intro") << QString();
    QTest::newRow("trailing full stop") << QStringLiteral("Intro.") << QString();
    QTest::newRow("dot in a folder name") << QStringLiteral("disc.1/Intro") << QString();
}

void TextRulesTest::pathExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QCOMPARE(TextRules::pathExtension(name), extension);
}

void TextRulesTest::lastPathComponent_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("component");
    // fromLocalFile takes the path literally, so the %20 here is three characters of the file name
    // and must not be decoded to a space.
    QTest::newRow("file") << QUrl::fromLocalFile(QStringLiteral("/books/a b/01 %20.mp3"))
                          << QStringLiteral("01 %20.mp3");
    QTest::newRow("folder with trailing slash") << QUrl(QStringLiteral("file:///books/disc/"))
                                                << QStringLiteral("disc");
    // The root has no name of its own and yields "/" rather than an empty string.
    QTest::newRow("root") << QUrl(QStringLiteral("file:///")) << QStringLiteral("/");
}

void TextRulesTest::lastPathComponent()
{
    QFETCH(QUrl, url);
    QFETCH(QString, component);
    QCOMPARE(TextRules::lastPathComponent(url), component);
}

void TextRulesTest::pathComponents_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QStringList>("components");
    // Takes plain paths, whereas the rows that build a QUrl directly pass an already encoded URL.
    const auto file = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    QTest::newRow("file") << file("/books/a b/01.mp3")
                          << QStringList{"/", "books", "a b", "01.mp3"};
    // The ".." cancels x, the "." disappears, %20 is decoded to a space, and the closing slash
    // adds no empty component.
    QTest::newRow("dots resolved") << QUrl(QStringLiteral("file:///books/./x/../CD%201/"))
                                   << QStringList{"/", "books", "CD 1"};
    QTest::newRow("doubled slashes") << file("/books//x") << QStringList{"/", "books", "x"};
    // A ".." at the root has nothing to remove and is dropped.
    QTest::newRow("above the root") << file("/../../x") << QStringList{"/", "x"};
    QTest::newRow("root") << QUrl(QStringLiteral("file:///")) << QStringList{"/"};
}

void TextRulesTest::pathComponents()
{
    QFETCH(QUrl, url);
    QFETCH(QStringList, components);
    QCOMPARE(TextRules::pathComponents(url), components);
}

void TextRulesTest::containsLetter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasLetter");
    QTest::newRow("digits and punctuation") << QStringLiteral("07 - (2)!") << false;
    QTest::newRow("latin") << QStringLiteral("07a") << true;
    QTest::newRow("cyrillic") << QStringLiteral("\u0416") << true;
    QTest::newRow("han") << QStringLiteral("\u4E2D") << true;
    // This letter is a surrogate pair, and neither half is a letter by itself, so the test must
    // look at whole code points.
    QTest::newRow("letter outside the basic plane") << QStringLiteral("\U00010400") << true;
    // Also a surrogate pair, which shows that being outside the basic plane isn't enough to count
    // as a letter.
    QTest::newRow("emoji") << QStringLiteral("\U0001F600") << false;
    QTest::newRow("empty") << QString() << false;
}

void TextRulesTest::containsLetter()
{
    QFETCH(QString, text);
    QFETCH(bool, hasLetter);
    QCOMPARE(TextRules::containsLetter(text), hasLetter);
}

void TextRulesTest::unicodeRegularExpressionUsesUnicodeClasses()
{
    // By default \d and \w match only ASCII in QRegularExpression, so this pattern matches the
    // text below only if the helper turns on Unicode properties.
    const QRegularExpression digits = TextRules::unicodeRegularExpression(QStringLiteral(R"(^\d+\s\w+$)"));
    QVERIFY(digits.isValid());
    // Arabic-Indic digits, a no-break space and a Cyrillic word.
    QVERIFY(digits.match(QStringLiteral("\u0661\u0662\u00A0\u0441\u043B\u043E\u0432\u043E")).hasMatch());

    // Options given by the caller must take effect too: the lower-case pattern has to match the
    // upper-case word.
    const QRegularExpression word = TextRules::unicodeRegularExpression(
        QStringLiteral("^глава$"), QRegularExpression::CaseInsensitiveOption);
    QVERIFY(word.match(QStringLiteral("ГЛАВА")).hasMatch());
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TextRulesTest)
#include "TextRulesTest.moc"
