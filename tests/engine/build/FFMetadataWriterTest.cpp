/*
 * Checks how a book's details and chapters are handed to ffmpeg, partly as an ffmetadata document
 * and partly as arguments. document() writes the values it can hold in the file, and
 * muxArguments() passes on those that end in a backslash, so the two have to be used together. The
 * first tests pin the text, the tags, the escaping and the chapter markers without running
 * anything on them. The round trip then writes a real file with ffmpeg and reads it back with
 * ffprobe. It uses a clip that initTestCase() makes once for all rows.
 */
#include "build/FFMetadataWriter.h"

#include "TestSupport.h"
#include "tools/FFArgument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace FFMetadataWriter;

using Tags = QList<Tag>;
using Markers = QList<ChapterMarker>;

class FFMetadataWriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void titleOnlyDocument();
    void tags_data();
    void tags();
    void escaping_data();
    void escaping();
    void documentWithChapters();
    void trailingBackslashGoesToArguments();
    void normalizedLineBreaks_data();
    void normalizedLineBreaks();
    void markers_data();
    void markers();
    void roundTripThroughFFmpeg_data();
    void roundTripThroughFFmpeg();

private:
    // Lives as long as the test object, so the clip stays available to each round trip row. The
    // metadata file and the outputs go here too.
    QTemporaryDir m_directory;
    QString m_clip;
};

namespace {

// The whole literal, NULs included.
template<qsizetype N>
QString withNul(const char (&text)[N])
{
    // N counts the NUL that ends the literal, hence the minus one. Passing the length keeps
    // fromUtf8 from stopping at the first NUL inside the text.
    return QString::fromUtf8(text, N - 1);
}

// The language is set, yet it is in none of the expected tags: BuildArguments::package() writes it
// on the audio stream instead.
BookMetadata titled(const QString &title)
{
    BookMetadata metadata;
    metadata.title = title;
    metadata.language = QStringLiteral("eng");
    return metadata;
}

// These close each expected tag list, in this order. The lists are compared element by element, so
// order counts.
Tags fixedTags()
{
    return {{QStringLiteral("media_type"), QStringLiteral("2")},
            {QStringLiteral("track"), QStringLiteral("1/1")},
            {QStringLiteral("disc"), QStringLiteral("1/1")}};
}

// The default middle part is what a book without a genre gets. The title is given twice, as title
// and as album.
Tags bookTags(const QString &title, const Tags &middle = {{QStringLiteral("genre"), QStringLiteral("Audiobook")}})
{
    return Tags{{QStringLiteral("title"), title}, {QStringLiteral("album"), title}} + middle + fixedTags();
}

// A text of about 5 kB with line breaks of every kind.
QString longText()
{
    QString text;
    // The breaks cycle through CRLF, LF and CR. Each line also holds the characters that need
    // escaping, and the whole is far longer than the 255 characters a description may have.
    for (int i = 0; i < 100; ++i)
        text += QStringLiteral("Line %1 of a long description, with = ; # \\ inside.").arg(i)
            + (i % 3 == 0 ? QStringLiteral("\r\n") : i % 3 == 1 ? QStringLiteral("\n") : QStringLiteral("\r"));
    return text + QStringLiteral("The end.");
}

} // namespace

// Runs once before the other tests, and Qt Test runs none of them if it fails. The clip lasts 2
// seconds, the length that the round trip divides among its chapters.
void FFMetadataWriterTest::initTestCase()
{
    QVERIFY(m_directory.isValid());
    m_clip = m_directory.filePath(QStringLiteral("clip.m4a"));
    QString error;
    QVERIFY2(TestSupport::makeSine(m_clip, 2, {QStringLiteral("-c:a"), QStringLiteral("aac")}, &error),
             qPrintable(error));
}

void FFMetadataWriterTest::titleOnlyDocument()
{
    QCOMPARE(document(titled(QStringLiteral("Book")), {}),
             QStringLiteral(";FFMETADATA1\ntitle=Book\nalbum=Book\ngenre=Audiobook\nmedia_type=2\n"
                            "track=1/1\ndisc=1/1\n"));
    // No value ends in a backslash, so the document carries everything and no argument is added.
    QVERIFY(muxArguments(titled(QStringLiteral("Book")), {}).isEmpty());
}

void FFMetadataWriterTest::tags_data()
{
    QTest::addColumn<BookMetadata>("metadata");
    QTest::addColumn<Tags>("expected");

    // The white space around the title is trimmed. The author fills both artist and album_artist,
    // the description also becomes the synopsis, and series and number are joined as "Saga #3".
    BookMetadata full = titled(QStringLiteral(" \n Book \t"));
    full.author = QStringLiteral("Jane Roe");
    full.narrator = QStringLiteral("Sam Poe");
    full.series = QStringLiteral("Saga");
    full.seriesNumber = 3;
    full.year = 1999;
    full.genre = QStringLiteral("Fantasy");
    full.publisher = QStringLiteral("House");
    full.copyright = QStringLiteral("© 1999");
    full.description = QStringLiteral("First.\r\nSecond.");
    QTest::newRow("every field")
        << full
        << bookTags(QStringLiteral("Book"),
                    {{QStringLiteral("artist"), QStringLiteral("Jane Roe")},
                     {QStringLiteral("album_artist"), QStringLiteral("Jane Roe")},
                     {QStringLiteral("composer"), QStringLiteral("Sam Poe")},
                     {QStringLiteral("genre"), QStringLiteral("Fantasy")},
                     {QStringLiteral("date"), QStringLiteral("1999")},
                     {QStringLiteral("copyright"), QStringLiteral("© 1999")},
                     {QStringLiteral("description"), QStringLiteral("First.\nSecond.")},
                     {QStringLiteral("synopsis"), QStringLiteral("First.\nSecond.")},
                     {QStringLiteral("grouping"), QStringLiteral("Saga #3")}});

    BookMetadata series = titled(QStringLiteral("B"));
    series.series = QStringLiteral(" Saga ");
    QTest::newRow("series without number")
        << series
        << bookTags(QStringLiteral("B"), {{QStringLiteral("genre"), QStringLiteral("Audiobook")},
                                          {QStringLiteral("grouping"), QStringLiteral("Saga")}});
    // A series of spaces counts as missing, and a number alone gives no grouping.
    BookMetadata number = titled(QStringLiteral("B"));
    number.seriesNumber = 3;
    number.series = QStringLiteral("  ");
    QTest::newRow("number without series") << number << bookTags(QStringLiteral("B"));

    // A genre that is blank after trimming falls back to "Audiobook", just like one that was not
    // set.
    BookMetadata blankGenre = titled(QStringLiteral("B"));
    blankGenre.genre = QStringLiteral(" \n ");
    QTest::newRow("blank genre") << blankGenre << bookTags(QStringLiteral("B"));

    BookMetadata longDescription = titled(QStringLiteral("B"));
    // "é" as e and a combining accent: two code units, one character.
    longDescription.description = QString(299, QLatin1Char('x')) + QStringLiteral("e\u0301");
    // Only the description is cut. The synopsis keeps the full text.
    QTest::newRow("description cut to 255 characters")
        << longDescription
        << bookTags(QStringLiteral("B"), {{QStringLiteral("genre"), QStringLiteral("Audiobook")},
                                          {QStringLiteral("description"), QString(255, QLatin1Char('x'))},
                                          {QStringLiteral("synopsis"), longDescription.description}});
    // 254 letters and the accented e make 255 characters but 256 code units. The limit counts
    // characters, so the accent stays with its letter and "yz" is dropped.
    BookMetadata graphemes = titled(QStringLiteral("B"));
    graphemes.description = QString(254, QLatin1Char('x')) + QStringLiteral("e\u0301yz");
    QTest::newRow("cut keeps whole characters")
        << graphemes
        << bookTags(QStringLiteral("B"),
                    {{QStringLiteral("genre"), QStringLiteral("Audiobook")},
                     {QStringLiteral("description"), QString(254, QLatin1Char('x')) + QStringLiteral("e\u0301")},
                     {QStringLiteral("synopsis"), graphemes.description}});

    BookMetadata lineBreaks = titled(QStringLiteral("One\r\nTwo\rThree"));
    lineBreaks.author = QStringLiteral("A\rB");
    QTest::newRow("carriage returns become line feeds")
        << lineBreaks
        << bookTags(QStringLiteral("One\nTwo\nThree"), {{QStringLiteral("artist"), QStringLiteral("A\nB")},
                                                        {QStringLiteral("album_artist"), QStringLiteral("A\nB")},
                                                        {QStringLiteral("genre"), QStringLiteral("Audiobook")}});
    // A NUL would end the value where ffmpeg reads it.
    BookMetadata nul = titled(withNul("Bo\0ok\0"));
    // A genre made of one NUL is empty once that is dropped, so the default applies here as well.
    nul.genre = QString(1, QChar::Null);
    QTest::newRow("NUL dropped") << nul << bookTags(QStringLiteral("Book"));
    // Without a title, both title and album are left out instead of being written empty.
    QTest::newRow("no title") << titled(QString()) << Tags{{QStringLiteral("genre"), QStringLiteral("Audiobook")}}
                                                            + fixedTags();
}

void FFMetadataWriterTest::tags()
{
    QFETCH(BookMetadata, metadata);
    QFETCH(Tags, expected);
    QCOMPARE(FFMetadataWriter::tags(metadata), expected);
}

void FFMetadataWriterTest::escaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("specials") << QStringLiteral("A;B=C#D\\E") << QStringLiteral("A\\;B\\=C\\#D\\\\E");
    // A line feed stays in the value as a backslash followed by a real line break, not as the
    // letters "\n".
    QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a\\\nb");
    QTest::newRow("CRLF is one break") << QStringLiteral("a\r\nb") << QStringLiteral("a\\\nb");
    QTest::newRow("CR") << QStringLiteral("a\rb") << QStringLiteral("a\\\nb");
    // The first CR is a break by itself, and the CRLF after it is one more, so two escaped breaks
    // come out and not three.
    QTest::newRow("CR CR LF") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\\\n\\\nb");
    // Brackets need no escape: the value follows "title=" on its line, so it cannot be taken for a
    // section header.
    QTest::newRow("section name") << QStringLiteral("[CHAPTER]") << QStringLiteral("[CHAPTER]");
    QTest::newRow("non-ASCII") << QStringLiteral("Ünïcødé 漢字 🎧") << QStringLiteral("Ünïcødé 漢字 🎧");
}

void FFMetadataWriterTest::escaping()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(escape(text), escaped);
}

void FFMetadataWriterTest::documentWithChapters()
{
    // Unlike the book title, a chapter title keeps its leading spaces. Start and end are in
    // milliseconds, which matches the TIMEBASE of 1/1000 in the document.
    const Markers chapters{{QStringLiteral("  One; two"), 0, 2063}, {QStringLiteral("Two\r\n#2"), 2063, 3063}};
    QCOMPARE(document(titled(QStringLiteral("  A;B=C#D\\E  ")), chapters),
             QStringLiteral(";FFMETADATA1\ntitle=A\\;B\\=C\\#D\\\\E\nalbum=A\\;B\\=C\\#D\\\\E\ngenre=Audiobook\n"
                            "media_type=2\ntrack=1/1\ndisc=1/1\n"
                            "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2063\ntitle=  One\\; two\n"
                            "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2063\nEND=3063\ntitle=Two\\\n\\#2\n"));
}

void FFMetadataWriterTest::trailingBackslashGoesToArguments()
{
    // The check for a final backslash has to come after trimming: the author ends in a space here,
    // and "Roe\" is what remains.
    BookMetadata metadata = titled(QStringLiteral("Back\\"));
    metadata.author = QStringLiteral("Jane\r\nRoe\\ ");
    const Markers chapters{{QStringLiteral("One\\"), 0, 1000}, {QStringLiteral("Two"), 1000, 2000},
                           {QStringLiteral("Three\r\\"), 2000, 3000}};
    // Title and album are missing because both end in a backslash. Chapters one and three keep
    // their sections without a title line, so the chapter count and times still come from the
    // document.
    QCOMPARE(document(metadata, chapters),
             QStringLiteral(";FFMETADATA1\ngenre=Audiobook\nmedia_type=2\ntrack=1/1\ndisc=1/1\n"
                            "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\n"
                            "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=Two\n"
                            "\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\n"));
    // Arguments are not escaped, as no metadata file parser reads them, but their line breaks are
    // normalised. The number after "c:" is the chapter's position in the whole list, so the second
    // chapter, whose title is in the document, leaves a gap between 0 and 2.
    QCOMPARE(muxArguments(metadata, chapters),
             QStringList({QStringLiteral("-metadata"), QStringLiteral("title=Back\\"),
                          QStringLiteral("-metadata"), QStringLiteral("album=Back\\"),
                          QStringLiteral("-metadata"), QStringLiteral("artist=Jane\nRoe\\"),
                          QStringLiteral("-metadata"), QStringLiteral("album_artist=Jane\nRoe\\"),
                          QStringLiteral("-metadata:c:0"), QStringLiteral("title=One\\"),
                          QStringLiteral("-metadata:c:2"), QStringLiteral("title=Three\n\\")}));
}

void FFMetadataWriterTest::normalizedLineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("CRLF") << QStringLiteral("a\r\nb") << QStringLiteral("a\nb");
    QTest::newRow("CR") << QStringLiteral("a\rb\r") << QStringLiteral("a\nb\n");
    // Only CR followed by LF counts as one break. In the reverse order they are two.
    QTest::newRow("LF CR") << QStringLiteral("a\n\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("CR CRLF") << QStringLiteral("\r\r\n") << QStringLiteral("\n\n");
}

void FFMetadataWriterTest::normalizedLineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QCOMPARE(FFMetadataWriter::normalizedLineBreaks(text), normalized);
}

void FFMetadataWriterTest::markers_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<double>>("durations");
    QTest::addColumn<Markers>("expected");
    const QStringList titles{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    // 2.0625 seconds are 2062.5 milliseconds, which become 2063. There are three titles but two
    // durations, and only two markers come out.
    QTest::newRow("halves round up") << titles << QList<double>{2.0625, 1.0}
                                     << Markers{{QStringLiteral("A"), 0, 2063}, {QStringLiteral("B"), 2063, 3063}};
    // 0.4 milliseconds round to 0, so the first chapter has no length but is still listed.
    QTest::newRow("below half a millisecond")
        << titles << QList<double>{0.0004, 1.0}
        << Markers{{QStringLiteral("A"), 0, 0}, {QStringLiteral("B"), 0, 1000}};
    // The running total is rounded, not each duration: 333.4, 666.8 and 1000.2 give 333, 667 and
    // 1000. Adding rounded durations would end at 999 and drift further with each chapter. Each
    // end equals the next start, so there are no gaps.
    QTest::newRow("cumulative rounding")
        << titles << QList<double>{0.3334, 0.3334, 0.3334}
        << Markers{{QStringLiteral("A"), 0, 333}, {QStringLiteral("B"), 333, 667}, {QStringLiteral("C"), 667, 1000}};
    QTest::newRow("none") << titles << QList<double>() << Markers();
    // The mux keeps 16 bits of a title's length: 65,535 bytes at most, never half a character.
    const QString fits = QString(maxChapterTitleBytes - 2, QLatin1Char('x')) + QStringLiteral("\u00e9");
    // One byte over: 65,534 letters and a two-byte character. The whole character goes, which
    // leaves the title one byte below the limit.
    const QString over = QString(maxChapterTitleBytes - 1, QLatin1Char('x')) + QStringLiteral("\u00e9");
    // The emoji takes four bytes in UTF-8 and two code units in a QString. Three bytes are free,
    // so both units must go together.
    const QString emoji = QString(maxChapterTitleBytes - 3, QLatin1Char('x')) + QStringLiteral("\U0001F3A7");
    QTest::newRow("NUL dropped, long titles cut between characters")
        << QStringList{withNul("One\0\n[CHAPTER]\0"), fits, over, emoji}
        << QList<double>{1.0, 1.0, 1.0, 1.0}
        << Markers{{QStringLiteral("One\n[CHAPTER]"), 0, 1000},
                   {fits, 1000, 2000},
                   {over.left(maxChapterTitleBytes - 1), 2000, 3000},
                   {emoji.left(maxChapterTitleBytes - 3), 3000, 4000}};
}

void FFMetadataWriterTest::markers()
{
    QFETCH(QStringList, titles);
    QFETCH(QList<double>, durations);
    QFETCH(Markers, expected);
    QCOMPARE(FFMetadataWriter::markers(titles, durations), expected);
}

void FFMetadataWriterTest::roundTripThroughFFmpeg_data()
{
    QTest::addColumn<BookMetadata>("metadata");
    QTest::addColumn<QStringList>("titles");

    // Special characters stand at the start of values as well as inside them, where they could
    // pass for a comment or a section header. The long text serves as description and as a chapter
    // title.
    BookMetadata specials = titled(QStringLiteral("A;B=C#D\\E"));
    specials.author = QStringLiteral("#Author");
    specials.narrator = QStringLiteral(";Narrator");
    specials.copyright = QStringLiteral("[CHAPTER]");
    specials.genre = QStringLiteral("Ünïcødé 漢字 🎧");
    specials.series = QStringLiteral("=Saga");
    specials.seriesNumber = 7;
    specials.year = 2001;
    specials.description = longText();
    QTest::newRow("escaped characters")
        << specials
        << QStringList{QStringLiteral("A;B=C#D\\E"), QStringLiteral("#lead"), QStringLiteral(";lead"),
                       QStringLiteral("[CHAPTER]"), QStringLiteral("  leading spaces"),
                       QStringLiteral("Ünïcødé 漢字 🎧"), QStringLiteral("CR\r\nLF\rend\r\n"), longText()};

    BookMetadata backslashes = titled(QStringLiteral("Back\\"));
    backslashes.author = QStringLiteral("Jane\\\\");
    backslashes.narrator = QStringLiteral("mid\\dle");
    backslashes.copyright = QStringLiteral("line\\\nbreak\\");
    backslashes.description = longText() + QStringLiteral("\\");
    backslashes.series = QStringLiteral("Saga\\");
    QTest::newRow("trailing backslashes")
        << backslashes
        << QStringList{QStringLiteral("Back\\"), QStringLiteral("Two\\\\"), QStringLiteral("Three"),
                       QStringLiteral("\\"), QStringLiteral("Five\\\r\n\\")};

    BookMetadata lineBreaks = titled(QStringLiteral("Line\r\nbreak"));
    lineBreaks.author = QStringLiteral("Jane\rRoe");
    BookMetadata nul = titled(withNul("Book\0[CHAPTER]"));
    nul.author = withNul("\0Jane");
    // The titles go through markers() first, so the file is expected to hold them already
    // shortened and without NULs.
    QTest::newRow("NUL and over-long titles")
        << nul
        << QStringList{withNul("One\0[CHAPTER]"), QString(maxChapterTitleBytes, QLatin1Char('x')),
                       QString(maxChapterTitleBytes, QLatin1Char('y')) + QStringLiteral("\u00e9"),
                       QString(70000, QLatin1Char('z'))};
    QTest::newRow("carriage returns") << lineBreaks << QStringList{QStringLiteral("\r\nOne"), QStringLiteral("Two")};
}

void FFMetadataWriterTest::roundTripThroughFFmpeg()
{
    QFETCH(BookMetadata, metadata);
    QFETCH(QStringList, titles);
    // The chapters share the 2 seconds of the clip equally, so the eight titles of the first row
    // get 0.25 seconds each.
    const QList<double> durations(titles.size(), 2.0 / titles.size());
    const Markers chapters = FFMetadataWriter::markers(titles, durations);

    const QString metadataPath = m_directory.filePath(QStringLiteral("metadata.txt"));
    // The row's name becomes the file name, so each row writes an output of its own.
    const QString outputPath = m_directory.filePath(QStringLiteral("%1.m4b").arg(QTest::currentDataTag()));
    QVERIFY(TestSupport::writeFileContents(metadataPath, document(metadata, chapters).toUtf8()));
    const FFmpegTools tools = TestSupport::tools();
    // The clip is input 0 and the metadata file input 1, which is why tags and chapters are mapped
    // from 1. The extra arguments must stand after the inputs and before the output path to apply
    // to the output, where they add the values that the document leaves out.
    const QStringList mux = QStringList{QStringLiteral("-i"), FFArgument::path(QUrl::fromLocalFile(m_clip)),
                                        QStringLiteral("-i"), FFArgument::path(QUrl::fromLocalFile(metadataPath)),
                                        QStringLiteral("-map"), QStringLiteral("0:a"),
                                        QStringLiteral("-map_metadata"), QStringLiteral("1"),
                                        QStringLiteral("-map_chapters"), QStringLiteral("1")}
                            + muxArguments(metadata, chapters)
                            + QStringList{QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                                          QStringLiteral("ipod"), FFArgument::path(QUrl::fromLocalFile(outputPath))};
    tools.ffmpeg(mux)->run();
    const QByteArray probe = tools.ffprobe({QStringLiteral("-of"), QStringLiteral("json"),
                                            QStringLiteral("-show_format"), QStringLiteral("-show_chapters"),
                                            FFArgument::path(QUrl::fromLocalFile(outputPath))})
                                 ->run()
                                 .standardOutput;
    const QJsonObject result = QJsonDocument::fromJson(probe).object();

    const QJsonObject tags = result[QStringLiteral("format")][QStringLiteral("tags")].toObject();
    // The expected values come from tags(), so this shows that both routes together deliver each
    // tag. The exact contents of that list are pinned in the tags() test.
    for (const auto &[key, value] : FFMetadataWriter::tags(metadata))
        QCOMPARE(tags[key].toString(), value);
    const QJsonArray read = result[QStringLiteral("chapters")].toArray();
    // A different count ends the test here, before the loop reads chapters by index.
    QCOMPARE(read.size(), chapters.size());
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const QJsonObject chapter = read[i].toObject();
        // document() and muxArguments() turn CRLF and CR into LF, so the expected title needs the
        // same treatment before the comparison.
        QCOMPARE(chapter[QStringLiteral("tags")][QStringLiteral("title")].toString(),
                 FFMetadataWriter::normalizedLineBreaks(chapters[i].title));
        // ffprobe gives times as text in seconds. Rounding after the multiplication, as with
        // "0.250000" to 250, keeps a tiny floating-point error from losing a millisecond.
        QCOMPARE(std::llround(chapter[QStringLiteral("start_time")].toString().toDouble() * 1000), chapters[i].start);
        QCOMPARE(std::llround(chapter[QStringLiteral("end_time")].toString().toDouble() * 1000), chapters[i].end);
    }
}

QTEST_GUILESS_MAIN(FFMetadataWriterTest)
#include "FFMetadataWriterTest.moc"
