/*
 * Pins down how a map of audio tags, a folder URL or a list of titles becomes suggested book
 * metadata, and how a suggestion is merged into a book that already has values. Qt Test runs a
 * slot once for each row added by the slot of the same name plus _data. A row's values are fetched
 * by column name, so names and types must agree in both slots. The tests share no state, so they
 * may run in any order. Language detection is tested first with a fake recogniser passed in, then
 * without passing one.
 */
#include "model/MetadataSuggester.h"

#include <QTest>

using Tags = QMap<QString, QString>;

// Qt Test finds the tests through the private slots, so a new test has to be declared here to run.
// A slot ending in _data is not a test itself; it runs before its partner and fills the table.
class MetadataSuggesterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completeProposal();
    void title_data();
    void title();
    void authorAndNarrator_data();
    void authorAndNarrator();
    void description_data();
    void description();
    void seriesNumber_data();
    void seriesNumber();
    void year_data();
    void year();
    void language_data();
    void language();
    void fillEmptyFields();
    void fillEmptyFieldsLanguage_data();
    void fillEmptyFieldsLanguage();
    void titleForFolder_data();
    void titleForFolder();
    void detectLanguageThreshold_data();
    void detectLanguageThreshold();
    void detectLanguageWithTheRecogniser_data();
    void detectLanguageWithTheRecogniser();
};

// Compares the whole struct, so a field that picks up an unexpected value fails too, not just the
// fields a single-field test looks at.
void MetadataSuggesterTest::completeProposal()
{
    // One tag for each source the suggestion reads, several in a form that must be changed: the
    // album carries a disc marker, the date a month and day, the synopsis a Windows line end and
    // the language an upper-case two-letter code.
    const Tags tags{
        {"album", "The Storm (Disc 1 of 2)"},   {"artist", "Jane Roe"},
        {"narrator", "John Doe"},               {"date", "2021-03-04"},
        {"label", "Press"},                     {"copyright", "\u00A9 2021 Press"},
        {"movementname", "Weather"},            {"movement", "4"},
        {"synopsis", "Rain.\r\nThen wind."},    {"language", "DE"},
        {"genre", "Fiction"},
    };
    BookMetadata expected;
    expected.title = QStringLiteral("The Storm");
    expected.author = QStringLiteral("Jane Roe");
    expected.narrator = QStringLiteral("John Doe");
    expected.year = 2021;
    expected.publisher = QStringLiteral("Press");
    expected.copyright = QStringLiteral("\u00A9 2021 Press");
    expected.series = QStringLiteral("Weather");
    expected.seriesNumber = 4;
    expected.description = QStringLiteral("Rain.\nThen wind.");
    expected.language = QStringLiteral("deu");
    // The genre tag says "Fiction", yet no genre is expected: genre tags are not taken over into
    // the suggestion.
    expected.genre = QString();
    // The fallback title "Folder" is passed as well, so this also checks that it does not displace
    // a usable album tag.
    QCOMPARE(MetadataSuggester::suggest(tags, QStringLiteral("Folder")), expected);

    // Language and genre are cleared by hand, so the comparison does not depend on what a fresh
    // BookMetadata puts there. With no tags, a suggestion must leave both empty rather than offer
    // a default as if it had been found.
    BookMetadata empty;
    empty.language = QString();
    empty.genre = QString();
    QCOMPARE(MetadataSuggester::suggest({}), empty);
}

// The marker rows vary one thing at a time: the separator, the word, its letter case and the
// number. A marker is cut only at the end of the album, together with the separator before it, and
// only if some title is left.
void MetadataSuggesterTest::title_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<std::optional<QString>>("fallback");
    QTest::addColumn<QString>("title");
    // A typed empty optional, because a test row checks each value's type against its column and
    // std::nullopt has a type of its own.
    const std::optional<QString> none;
    // Decodes as UTF-8, which the Cyrillic row with its em dash needs.
    const auto album = [](const char *name) { return Tags{{"album", QString::fromUtf8(name)}}; };
    QTest::newRow("dash and CD") << album("My Book - CD 2") << none << "My Book";
    QTest::newRow("disc of in parentheses") << album("My Book (Disc 1 of 3)") << none << "My Book";
    QTest::newRow("brackets without space") << album("My Book [cd3]") << none << "My Book";
    QTest::newRow("comma and disk") << album("My Book, DISK 12 ") << none << "My Book";
    QTest::newRow("em dash and cyrillic") << album("Книга — Диск 1") << none << "Книга";
    QTest::newRow("colon and tab") << album("My Book\t: Disc 2") << none << "My Book";
    // Cutting the marker would leave nothing, so the album stays whole.
    QTest::newRow("only a disc marker") << album("CD 1") << none << "CD 1";
    // Four digits are no disc number: "CD 12" would be cut, while "CD 1234" belongs to the title.
    QTest::newRow("four digits") << album("My Book CD 1234") << none << "My Book CD 1234";
    QTest::newRow("marker not at the end") << album("Disc 2 Story") << none << "Disc 2 Story";
    QTest::newRow("album wins over fallback") << album("Album") << std::optional(QStringLiteral("Folder"))
                                              << "Album";
    // The title tag names a chapter, not the book. It is passed over for the fallback even though
    // there is no album.
    QTest::newRow("fallback") << Tags{{"title", "Chapter"}} << std::optional(QStringLiteral("Folder"))
                              << "Folder";
    // An empty album counts as a missing one; it must not win with an empty title.
    QTest::newRow("empty album uses fallback") << album("") << std::optional(QStringLiteral("Folder"))
                                               << "Folder";
    // The expected "" also matches a null QString, since QString compares the two as equal.
    QTest::newRow("nothing") << Tags{} << none << "";
}

void MetadataSuggesterTest::title()
{
    // The alias is needed here: the comma in QMap<QString, QString> would split the macro's
    // argument in two.
    QFETCH(Tags, tags);
    QFETCH(std::optional<QString>, fallback);
    QFETCH(QString, title);
    QCOMPARE(MetadataSuggester::suggest(tags, fallback).title, title);
}

// The hard case is a file with both artist and album_artist. If neither name holds the other, the
// artist is the author and the album artist the narrator. If one holds the other, ignoring case,
// the album artist is the author and no narrator is suggested.
void MetadataSuggesterTest::authorAndNarrator_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("narrator");
    // "John Doe" and "Jane Roe" have nothing in common, so they are taken for two roles.
    QTest::newRow("album artist reads")
        << Tags{{"album", "My Book - CD 2"}, {"artist", "Jane Roe"}, {"album_artist", "John Doe"}}
        << "Jane Roe" << "John Doe";
    // The album artist repeats the artist in another case and adds a name. It is taken whole as
    // the author, in its own spelling, and is not split to find a narrator.
    QTest::newRow("album artist holds the artist")
        << Tags{{"artist", "Jane Roe"}, {"album_artist", "jane roe & John Doe"}}
        << "jane roe & John Doe" << "";
    // The same rule the other way round: the shorter album artist is found inside the artist, and
    // the author is again the album artist.
    QTest::newRow("artist holds the album artist")
        << Tags{{"artist", "Jane Roe & John Doe"}, {"album_artist", "JANE ROE"}} << "JANE ROE" << "";
    QTest::newRow("narrator tag") << Tags{{"narrator", "John Doe"}, {"artist", "Jane Roe"}}
                                  << "Jane Roe" << "John Doe";
    // Once a narrator tag settles the narrator, a differing album artist is no longer read as one
    // and becomes the author ahead of the artist.
    QTest::newRow("narrator tag and album artist")
        << Tags{{"narrator", "John Doe"}, {"artist", "Jane Roe"}, {"album_artist", "Ann Poe"}}
        << "Ann Poe" << "John Doe";
    // Three narrator keys compete here and narratedby wins. The next row leaves it out, and
    // composer then beats performer.
    QTest::newRow("narrator keys in order")
        << Tags{{"performer", "P"}, {"composer", "C"}, {"narratedby", "N"}, {"author", "A"}}
        << "A" << "N";
    QTest::newRow("composer") << Tags{{"composer", "C"}, {"performer", "P"}} << "" << "C";
    QTest::newRow("artist alone") << Tags{{"artist", "Jane Roe"}} << "Jane Roe" << "";
    QTest::newRow("artist before the author key")
        << Tags{{"artist", "Jane Roe"}, {"author", "Ann Poe"}} << "Jane Roe" << "";
    // With no artist to compare it with, an album artist is the author, not the narrator.
    QTest::newRow("album artist alone") << Tags{{"album_artist", "Ann Poe"}} << "Ann Poe" << "";
    QTest::newRow("author key alone") << Tags{{"author", "Ann Poe"}} << "Ann Poe" << "";
    QTest::newRow("nothing") << Tags{} << "" << "";
}

void MetadataSuggesterTest::authorAndNarrator()
{
    QFETCH(Tags, tags);
    QFETCH(QString, author);
    QFETCH(QString, narrator);
    const BookMetadata suggestion = MetadataSuggester::suggest(tags);
    QCOMPARE(suggestion.author, author);
    QCOMPARE(suggestion.narrator, narrator);
}

// A description key is taken as it is, however short. A comment is a last resort and has to look
// like prose: at least forty characters, a space, and no web link.
void MetadataSuggesterTest::description_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("description");
    const QString forty = QStringLiteral("A comment of exactly forty characters!!!");
    // Guards the limit rows below. If the sample were edited to another length, they would no
    // longer test the edge between 39 and 40.
    QCOMPARE(forty.size(), 40);
    // Forty user-perceived characters in sixty UTF-16 units, and thirty-nine in fifty-eight.
    const QString accented = QStringLiteral("e\u0301").repeated(19) + QLatin1Char(' ')
        + QStringLiteral("e\u0301").repeated(20);
    // Each accented letter is an e plus a combining accent, two units. Cutting two units therefore
    // drops one whole character: 19 letters, the space and 19 letters remain, which makes 39. The
    // space survives, so only the length can rule this comment out.
    const QString accentedShort = accented.left(accented.size() - 2);
    QTest::newRow("description") << Tags{{"description", "Short."}} << "Short.";
    // Each "\r\n" and each lone "\r" becomes one "\n". In "\n\r" the two characters are separate
    // line ends, hence the empty line before "Four".
    QTest::newRow("line ends")
        << Tags{{"description", "One\r\nTwo\rThree\n\rFour"}} << "One\nTwo\nThree\n\nFour";
    // The order is description, synopsis, long_description. The map's own key order cannot decide
    // it, because long_description sorts before synopsis.
    QTest::newRow("description keys in order")
        << Tags{{"long_description", "L"}, {"synopsis", "S"}, {"description", "D"}} << "D";
    QTest::newRow("synopsis") << Tags{{"long_description", "L"}, {"synopsis", "S"}} << "S";
    // The comment would qualify by itself, but even a one-letter synopsis goes before it.
    QTest::newRow("description beats the comment")
        << Tags{{"synopsis", "S"}, {"comment", forty}} << "S";
    QTest::newRow("comment of forty") << Tags{{"comment", forty}} << forty;
    QTest::newRow("comment of thirty-nine") << Tags{{"comment", forty.left(39)}} << "";
    // Counted in UTF-16 units, both accented comments would pass the limit of forty; the next row
    // fails only if user-perceived characters are counted.
    QTest::newRow("forty accented characters") << Tags{{"comment", accented}} << accented;
    QTest::newRow("thirty-nine accented characters") << Tags{{"comment", accentedShort}} << "";
    // 45 characters pass the length test, so the missing space is what rules this one out.
    QTest::newRow("comment without a space")
        << Tags{{"comment", QString(45, QLatin1Char('x'))}} << "";
    // Long enough at 44 characters and with spaces, so the link alone rules it out. The upper-case
    // scheme checks that case is ignored.
    QTest::newRow("comment with a web link")
        << Tags{{"comment", "HTTPS://example.org/books/the-storm and more"}} << "";
    QTest::newRow("comment with line ends")
        << Tags{{"comment", "A comment long enough to be used,\r\nwith two lines"}}
        << "A comment long enough to be used,\nwith two lines";
}

void MetadataSuggesterTest::description()
{
    QFETCH(Tags, tags);
    QFETCH(QString, description);
    QCOMPARE(MetadataSuggester::suggest(tags).description, description);
}

// The number is the run of digits 0 to 9 at the very start. A full stop or a space may end it, so
// "3.5" and "3 of 7" both give 3, but text or a sign before it gives no number.
void MetadataSuggesterTest::seriesNumber_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<std::optional<qint64>>("number");
    const auto part = [](const char *value) { return Tags{{"series-part", QString::fromUtf8(value)}}; };
    const std::optional<qint64> none;
    QTest::newRow("integer") << part("3") << std::optional<qint64>(3);
    QTest::newRow("two digits") << part("12") << std::optional<qint64>(12);
    QTest::newRow("decimal") << part("3.5") << std::optional<qint64>(3);
    QTest::newRow("of seven") << part("3 of 7") << std::optional<qint64>(3);
    QTest::newRow("leading zeros") << part("007") << std::optional<qint64>(7);
    // This is 2^63 - 1, the most a qint64 holds. The twenty digits of the next row exceed it and
    // must give no number rather than a wrapped or clamped one.
    QTest::newRow("largest") << part("9223372036854775807")
                             << std::optional<qint64>(9223372036854775807);
    QTest::newRow("twenty digits") << part("12345678901234567890") << none;
    QTest::newRow("half") << part("½") << none;
    // The fraction sign is a number character but not a digit. Directly after the 3 it makes the
    // whole value unusable, where stopping at the digits would give 3.
    QTest::newRow("digit and half") << part("3½") << none;
    // QChar::isDigit() accepts this character, so the row fails if the check is widened from 0 to
    // 9 to Unicode digits.
    QTest::newRow("arabic-indic digit") << part("٣") << none;
    QTest::newRow("word first") << part("Book 3") << none;
    QTest::newRow("sign") << part("-3") << none;
    // The map holds its keys sorted, with movement first, so the 1 shows that series-part is
    // looked up by precedence and not found by walking the map.
    QTest::newRow("keys in order")
        << Tags{{"movement", "4"}, {"seriespart", "3"}, {"series_part", "2"}, {"series-part", "1"}}
        << std::optional<qint64>(1);
    QTest::newRow("movement") << Tags{{"movement", "4"}} << std::optional<qint64>(4);
    QTest::newRow("nothing") << Tags{} << none;
}

void MetadataSuggesterTest::seriesNumber()
{
    QFETCH(Tags, tags);
    QFETCH(std::optional<qint64>, number);
    QCOMPARE(MetadataSuggester::suggest(tags).seriesNumber, number);
}

// A year is four digits standing alone, from 1000 to 2099, and the first one in the text counts.
// The refused rows sit just outside: 0999 and 2100 by value, 19999 by length and ab1987 by the
// letters touching it.
void MetadataSuggesterTest::year_data()
{
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<std::optional<qint64>>("year");
    const auto date = [](const char *value) { return Tags{{"date", QString::fromUtf8(value)}}; };
    const std::optional<qint64> none;
    QTest::newRow("full date") << date("2019-05-01") << std::optional<qint64>(2019);
    QTest::newRow("first of two") << date("1999/2000") << std::optional<qint64>(1999);
    QTest::newRow("circa") << date("c. 1987") << std::optional<qint64>(1987);
    QTest::newRow("first year") << date("1000") << std::optional<qint64>(1000);
    QTest::newRow("last year") << date("2099") << std::optional<qint64>(2099);
    QTest::newRow("past the range") << date("2100") << none;
    QTest::newRow("leading zero") << date("0999") << none;
    QTest::newRow("five digits") << date("19999") << none;
    QTest::newRow("inside a word") << date("ab1987") << none;
    QTest::newRow("no year") << date("unknown") << none;
    QTest::newRow("keys in order")
        << Tags{{"originaldate", "1950"}, {"year", "1960"}, {"date", "1970"}} << std::optional<qint64>(1970);
    QTest::newRow("original date") << Tags{{"originaldate", "1950"}} << std::optional<qint64>(1950);
    // The first key that is present decides, even if its text holds no year: "unknown" under date
    // hides the 1960 under year.
    QTest::newRow("first key without a year")
        << Tags{{"date", "unknown"}, {"year", "1960"}} << none;
}

void MetadataSuggesterTest::year()
{
    QFETCH(Tags, tags);
    QFETCH(std::optional<qint64>, year);
    QCOMPARE(MetadataSuggester::suggest(tags).year, year);
}

// Codes come out as three lower-case letters, with any region dropped. A value that is not a known
// code, or is the code for an undetermined language, gives an empty string and not the raw tag.
void MetadataSuggesterTest::language_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("language");
    QTest::newRow("two letters") << "fr" << "fra";
    QTest::newRow("upper case") << "FR" << "fra";
    QTest::newRow("three letters") << "fra" << "fra";
    QTest::newRow("with a region") << "en-US" << "eng";
    QTest::newRow("undetermined") << "und" << "";
    QTest::newRow("unknown") << "xx" << "";
    QTest::newRow("a name") << "Klingon" << "";
}

void MetadataSuggesterTest::language()
{
    QFETCH(QString, tag);
    QFETCH(QString, language);
    // The outer braces are the map and the inner ones its single entry.
    QCOMPARE(MetadataSuggester::suggest({{QStringLiteral("language"), tag}}).language, language);
}

// The book covers the three states a field can be in: filled, blank and missing. Filled fields
// must come through unchanged, down to the spaces around the author.
void MetadataSuggesterTest::fillEmptyFields()
{
    BookMetadata book;
    // White space alone counts as empty for title and narrator, the no-break space included. The
    // description is treated differently: its lone line break is kept, as the expected value below
    // shows.
    book.title = QStringLiteral("  ");
    book.author = QStringLiteral(" Jane Roe ");
    book.narrator = QStringLiteral("\t\u00A0");
    book.description = QStringLiteral("\n");
    book.year = 1999;
    book.genre = QStringLiteral("Mystery");

    BookMetadata suggestion;
    suggestion.title = QString();
    suggestion.author = QStringLiteral("Ann Poe");
    suggestion.narrator = QStringLiteral("John Doe");
    suggestion.publisher = QStringLiteral("Press");
    suggestion.copyright = QStringLiteral("\u00A9 Press");
    suggestion.description = QStringLiteral("Rain.");
    suggestion.series = QStringLiteral("Weather");
    suggestion.seriesNumber = 2;
    suggestion.year = 2021;
    suggestion.genre = QString();

    // Copied before the call, because fillEmptyFields changes the book in place. The lines after
    // it name the fields that may change; year, genre, author and description keep the book's
    // values.
    BookMetadata expected = book;
    // The title was blank and the suggestion has none, so the blanks are replaced by an empty
    // title.
    expected.title = QString();
    expected.narrator = QStringLiteral("John Doe");
    expected.publisher = QStringLiteral("Press");
    expected.copyright = QStringLiteral("\u00A9 Press");
    expected.series = QStringLiteral("Weather");
    expected.seriesNumber = 2;

    MetadataSuggester::fillEmptyFields(book, suggestion);
    QCOMPARE(book, expected);

    // A fresh book has no year and takes the suggested one. The suggested genre is empty, so the
    // default genre has to stay.
    BookMetadata noYear;
    MetadataSuggester::fillEmptyFields(noYear, suggestion);
    QCOMPARE(noYear.year, std::optional<qint64>(2021));
    QCOMPARE(noYear.genre, BookMetadata::defaultGenre);
}

// A book whose language equals the system's is treated as one whose language nobody has chosen, so
// a suggestion replaces it. Another language is kept.
void MetadataSuggesterTest::fillEmptyFieldsLanguage_data()
{
    QTest::addColumn<QString>("bookLanguage");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("result");
    const QString system = BookMetadata::systemLanguageCode();
    // The kept language must differ from the system's, or the row would test replacement instead.
    // On a system set to jpn, kor takes its place.
    const QString other = system == QLatin1String("jpn") ? QStringLiteral("kor") : QStringLiteral("jpn");
    QTest::newRow("system default replaced") << system << "fra" << "fra";
    QTest::newRow("chosen language kept") << other << "fra" << other;
    QTest::newRow("empty suggestion ignored") << system << "" << system;
}

void MetadataSuggesterTest::fillEmptyFieldsLanguage()
{
    QFETCH(QString, bookLanguage);
    QFETCH(QString, suggested);
    QFETCH(QString, result);
    BookMetadata book;
    book.language = bookLanguage;
    BookMetadata suggestion;
    suggestion.language = suggested;
    MetadataSuggester::fillEmptyFields(book, suggestion);
    QCOMPARE(book.language, result);
}

// Starts at the last part of the path and climbs past each folder that is wholly a disc or part
// marker. The first other folder gives the title, unless it has a generic name or the root is
// reached; then there is none.
void MetadataSuggesterTest::titleForFolder_data()
{
    QTest::addColumn<QUrl>("folder");
    QTest::addColumn<std::optional<QString>>("title");
    const auto folder = [](const char *path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    const auto name = [](const char *text) { return std::optional(QString::fromUtf8(text)); };
    const std::optional<QString> none;
    QTest::newRow("plain folder") << folder("/books/The Storm") << name("The Storm");
    QTest::newRow("past CD 1") << folder("/books/Title/CD 1") << name("Title");
    // Two markers in a row, with "_" and "-" between word and number, are both climbed past.
    QTest::newRow("past two levels") << folder("/books/Title/Disc_2/part-3") << name("Title");
    QTest::newRow("past cyrillic part") << folder("/books/Книга/Часть 2") << name("Книга");
    // Built from a URL string to keep the slash at the end, which must not be read as an empty
    // last folder name.
    QTest::newRow("trailing slash") << QUrl(QStringLiteral("file:///books/Title/CD1/")) << name("Title");
    // After the disc folder the climb stops at Downloads. A generic name ends the search; it does
    // not pass it on to "u" above.
    QTest::newRow("generic above a disc") << folder("/home/u/Downloads/Disc 2") << none;
    QTest::newRow("generic in another case") << folder("/home/u/МУЗЫКА") << none;
    QTest::newRow("generic with a space") << folder("/home/u/Рабочий стол") << none;
    QTest::newRow("part under the root") << folder("/Part 3") << none;
    QTest::newRow("root") << folder("/") << none;
    // A marker followed by more text is a name, and so is one with four digits. Likewise, a
    // generic word counts only when it is the whole name.
    QTest::newRow("not a whole match") << folder("/books/CD 1 extra") << name("CD 1 extra");
    QTest::newRow("four digits") << folder("/books/CD 1000") << name("CD 1000");
    QTest::newRow("generic word inside a name") << folder("/books/Music of Time") << name("Music of Time");
    // The path spells the accent as a separate character; the title must have it joined to its
    // letter.
    QTest::newRow("composed") << folder("/books/Cafe\u0301") << name("Caf\u00E9");
}

void MetadataSuggesterTest::titleForFolder()
{
    QFETCH(QUrl, folder);
    QFETCH(std::optional<QString>, title);
    QCOMPARE(MetadataSuggester::title(folder), title);
}

// Two limits are tested: at least twelve characters before the recogniser is asked, and a
// probability of at least 0.6 before its answer is used.
void MetadataSuggesterTest::detectLanguageThreshold_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("recognised");
    QTest::addColumn<double>("probability");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<std::optional<QString>>("language");
    // Joined with ". ", the two titles make 5 + 2 + 5 = 12 characters, just enough to ask.
    const QStringList titles{QStringLiteral("abcde"), QStringLiteral("fghij")};
    const std::optional<QString> none;
    QTest::newRow("sure") << titles << "fr" << 0.6 << true << std::optional(QStringLiteral("fra"));
    QTest::newRow("unsure") << titles << "fr" << 0.59 << true << none;
    QTest::newRow("unreliable") << titles << "fr" << 0.0 << true << none;
    // A sure answer is still dropped if its language has no three-letter code.
    QTest::newRow("language without a code") << titles << "xx-Latn" << 0.9 << true << none;
    QTest::newRow("no hypothesis") << titles << "" << 0.9 << true << none;
    QTest::newRow("eleven characters") << QStringList{QStringLiteral("abcdefghijk")} << "fr" << 1.0
                                       << false << none;
    // The separator counts towards the length: 4 + 2 + 5 = 11, one short.
    QTest::newRow("eleven characters joined")
        << QStringList{QStringLiteral("abcd"), QStringLiteral("efghi")} << "fr" << 1.0 << false << none;
    QTest::newRow("twelve accented characters")
        << QStringList{QStringLiteral("e\u0301").repeated(12)} << "fr" << 1.0 << true
        << std::optional(QStringLiteral("fra"));
    QTest::newRow("nothing") << QStringList{} << "fr" << 1.0 << false << none;
}

void MetadataSuggesterTest::detectLanguageThreshold()
{
    QFETCH(QStringList, texts);
    QFETCH(QString, recognised);
    QFETCH(double, probability);
    QFETCH(bool, asked);
    QFETCH(std::optional<QString>, language);
    // Records each text the fake receives. Comparing the whole list below proves that the
    // recogniser was asked once with the joined titles, or not at all.
    QStringList seen;
    // The return type is spelled out because the two return statements have different types, which
    // a lambda cannot reconcile by itself.
    const auto fake = [&](const QString &text) -> std::optional<LanguageRecognizer::Hypothesis> {
        seen.append(text);
        if (recognised.isEmpty())
            return std::nullopt;
        return LanguageRecognizer::Hypothesis{recognised, probability};
    };
    QCOMPARE(MetadataSuggester::detectLanguage(texts, fake), language);
    QCOMPARE(seen, asked ? QStringList{texts.join(QLatin1String(". "))} : QStringList{});
}

// Uses real French titles because the outcome depends on the recogniser's own judgement; the
// limits around it are covered above with the fake.
void MetadataSuggesterTest::detectLanguageWithTheRecogniser_data()
{
    QTest::addColumn<QStringList>("titles");
    const QStringList french{
        QStringLiteral("Le Comte de Monte-Cristo"), QStringLiteral("Chapitre premier : Marseille, l'arrivée"),
        QStringLiteral("Le père et le fils"),        QStringLiteral("Les Catalans"),
        QStringLiteral("Le complot"),                QStringLiteral("Le repas des fiançailles"),
        QStringLiteral("Le substitut du procureur du roi"), QStringLiteral("Le château d'If"),
    };
    QTest::newRow("french titles") << french;
    // Control characters and noncharacters are not valid input for the recogniser.
    QStringList damaged = french;
    // Appended to one title in the middle, so the bad characters end up inside the joined text.
    // They must neither stop the recognition nor change its result.
    damaged[1].append(QChar(0x0001)).append(QChar(0xFFFF)).append(QChar(0xFDD0));
    QTest::newRow("with control characters") << damaged;
}

void MetadataSuggesterTest::detectLanguageWithTheRecogniser()
{
    QFETCH(QStringList, titles);
    QCOMPARE(MetadataSuggester::detectLanguage(titles), std::optional(QStringLiteral("fra")));
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the meta-object code, which a Q_OBJECT class defined in a source file requires.
QTEST_GUILESS_MAIN(MetadataSuggesterTest)
#include "MetadataSuggesterTest.moc"
