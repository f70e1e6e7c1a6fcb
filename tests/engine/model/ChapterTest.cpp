/*
 * Tests how a chapter follows the analysis of its file and how a book sums up its chapters. The
 * helpers build chapters in the pending or ready state on one shared URL, and splitting turns a
 * chapter and its file's info into one or more ready chapters. The rest covers durations,
 * completeness and the comparison of the value types, where a difference in a single nested field
 * must make two objects unequal.
 */
#include "model/Audiobook.h"

#include <QTest>

class ChapterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileInfoTakesItsFilenameFromTheURL();
    void splittingWithoutMarksKeepsOneChapter_data();
    void splittingWithoutMarksKeepsOneChapter();
    void splittingByMarks();
    void durationAndInfoFollowTheAnalysis();
    void bookDurationAndCompleteness();
    void equalityComparesEveryField();
};

namespace {

using Tags = QMap<QString, QString>;

const QUrl sourceURL = QUrl::fromLocalFile(QStringLiteral("/books/Jane/07.mp3"));

AudioFileInfo fileInfo(double duration, const QList<EmbeddedChapter> &marks = {},
                       const Tags &tags = {})
{
    return AudioFileInfo(sourceURL, duration, AudioFormat{AudioFormat::Mp3{}}, QStringLiteral("mp3"),
                         std::nullopt, 44100, 2, 128000, tags, false, marks);
}

// The analysis is left at its default, which is the pending state. Each call makes a new id, so
// two chapters built with the same title still differ.
Chapter pendingChapter(const QString &title, std::optional<Chapter::Segment> segment = {})
{
    return Chapter{QUuid::createUuid(), sourceURL, title, {}, segment};
}

// Starts as a pending chapter and then receives a result. fileDuration is the length of the whole
// file, even when a segment covers only part of it.
Chapter readyChapter(double fileDuration, std::optional<Chapter::Segment> segment = {})
{
    Chapter chapter = pendingChapter(QStringLiteral("07"), segment);
    chapter.analysis.value = Chapter::Analysis::Ready{fileInfo(fileDuration)};
    return chapter;
}

// Passed to splitting as the callback that names parts without a title. The index counts from one:
// the second part becomes "Chapter 2".
QString numbered(qsizetype index)
{
    return QStringLiteral("Chapter %1").arg(index);
}

} // namespace

void ChapterTest::fileInfoTakesItsFilenameFromTheURL()
{
    const AudioFileInfo info = fileInfo(10);
    QCOMPARE(info.filename, QStringLiteral("07.mp3"));
    QCOMPARE(pendingChapter(QStringLiteral("x")).filename(), QStringLiteral("07.mp3"));
}

void ChapterTest::splittingWithoutMarksKeepsOneChapter_data()
{
    QTest::addColumn<QList<EmbeddedChapter>>("marks");
    QTest::addColumn<Tags>("tags");
    QTest::addColumn<QString>("title");
    // The spaces around the title are there to be trimmed.
    const Tags titled{{QStringLiteral("title"), QStringLiteral(" The Storm ")}};
    // A single mark does not split the file, and its title "Only" must not replace the title tag.
    const QList<EmbeddedChapter> oneMark{{QStringLiteral("Only"), 0, 100}};
    QTest::newRow("no marks, title tag") << QList<EmbeddedChapter>() << titled
                                         << QStringLiteral("The Storm");
    QTest::newRow("one mark, title tag") << oneMark << titled << QStringLiteral("The Storm");
    // Without a title tag the chapter keeps the title it had, here "07".
    QTest::newRow("no title tag") << QList<EmbeddedChapter>() << Tags()
                                  << QStringLiteral("07");
    QTest::newRow("other tags only") << QList<EmbeddedChapter>()
                                     << Tags{{QStringLiteral("album"), QStringLiteral("Book")}}
                                     << QStringLiteral("07");
}

void ChapterTest::splittingWithoutMarksKeepsOneChapter()
{
    QFETCH(QList<EmbeddedChapter>, marks);
    QFETCH(Tags, tags);
    QFETCH(QString, title);
    // The segment differs from both the whole file and the single mark from 0 to 100, so the test
    // notices if splitting replaces it.
    const Chapter chapter = pendingChapter(QStringLiteral("07"), Chapter::Segment{5, 9});
    const AudioFileInfo info = fileInfo(100, marks, tags);

    const QList<Chapter> result = chapter.splitting(info, numbered);

    QCOMPARE(result.size(), 1);
    const Chapter &only = result.first();
    QCOMPARE(only.id, chapter.id);
    QCOMPARE(only.sourceURL, chapter.sourceURL);
    QCOMPARE(only.segment, chapter.segment);
    QCOMPARE(only.title, title);
    QCOMPARE(only.info(), std::optional(info));
}

void ChapterTest::splittingByMarks()
{
    // This title appears in none of the parts, since the marks supply the names once there are
    // several.
    const Chapter chapter = pendingChapter(QStringLiteral("My own title"));
    const QList<EmbeddedChapter> marks{
        {QStringLiteral(" Opening "), 0, 12.5},
        {QString(), 12.5, 30},
        {QStringLiteral("End"), 30, 42},
    };
    const AudioFileInfo info = fileInfo(42, marks);

    const QList<Chapter> parts = chapter.splitting(info, numbered);

    QCOMPARE(parts.size(), 3);
    // The first part keeps the id of the chapter that was split, and the others get new ids that
    // differ from it and from each other.
    QCOMPARE(parts[0].id, chapter.id);
    QVERIFY(!parts[1].id.isNull() && parts[1].id != chapter.id);
    QVERIFY(!parts[2].id.isNull() && parts[2].id != chapter.id && parts[2].id != parts[1].id);
    QCOMPARE(parts[0].title, QStringLiteral(" Opening ")); // a mark's title is used as given
    // The mark has an empty title, so the callback names the part by its position.
    QCOMPARE(parts[1].title, QStringLiteral("Chapter 2"));
    QCOMPARE(parts[2].title, QStringLiteral("End"));
    for (qsizetype k = 0; k < parts.size(); ++k) {
        QCOMPARE(parts[k].sourceURL, chapter.sourceURL);
        // Every part carries the info of the whole file; only the segment tells the parts apart.
        QCOMPARE(parts[k].info(), std::optional(info));
        QCOMPARE(parts[k].segment, std::optional(Chapter::Segment{marks[k].start, marks[k].end}));
    }
    // The second mark runs from 12.5 to 30, which gives 17.5.
    QCOMPARE(parts[1].duration(), std::optional(17.5));
}

void ChapterTest::durationAndInfoFollowTheAnalysis()
{
    // A segment takes precedence over the file's length: 25 - 10 = 15, although the file lasts
    // 100. Without a segment the full 100 counts.
    QCOMPARE(readyChapter(100, Chapter::Segment{10, 25}).duration(), std::optional(15.0));
    QCOMPARE(readyChapter(100).duration(), std::optional(100.0));

    Chapter failed = pendingChapter(QStringLiteral("x"));
    failed.analysis.value = Chapter::Analysis::Failed{QStringLiteral("Unreadable")};
    // A failed chapter has no duration at all, just like a pending one, which is different from a
    // duration of zero.
    QCOMPARE(failed.duration(), std::nullopt);
    QCOMPARE(failed.info(), std::nullopt);
    QCOMPARE(pendingChapter(QStringLiteral("x")).duration(), std::nullopt);
}

void ChapterTest::bookDurationAndCompleteness()
{
    const Audiobook empty;
    QCOMPARE(empty.knownDuration(), 0.0);
    // With no chapters there is nothing left to analyse, so an empty book counts as complete.
    QVERIFY(empty.isAnalysisComplete());

    Audiobook pending;
    pending.chapters = {pendingChapter(QStringLiteral("a")), pendingChapter(QStringLiteral("b"))};
    QCOMPARE(pending.knownDuration(), 0.0);
    QVERIFY(!pending.isAnalysisComplete());

    Chapter failed = pendingChapter(QStringLiteral("c"));
    failed.analysis.value = Chapter::Analysis::Failed{QStringLiteral("Unreadable")};
    Audiobook mixed;
    mixed.chapters = {readyChapter(100, Chapter::Segment{10, 25}), readyChapter(100), failed};
    // The sum is 15 for the segment plus 100 for the whole file. The failed chapter adds nothing,
    // yet it counts as analysed, so the book is complete.
    QCOMPARE(mixed.knownDuration(), 115.0);
    QVERIFY(mixed.isAnalysisComplete());
    mixed.chapters.append(pendingChapter(QStringLiteral("d")));
    // A pending chapter leaves the sum as it is and only makes the book incomplete, so
    // knownDuration may still grow when isAnalysisComplete is false.
    QCOMPARE(mixed.knownDuration(), 115.0);
    QVERIFY(!mixed.isAnalysisComplete());
}

void ChapterTest::equalityComparesEveryField()
{
    Audiobook first;
    first.chapters = {pendingChapter(QStringLiteral("a"))};
    // The copy keeps the chapter's id, which is why the two books start out equal.
    Audiobook second = first;
    QCOMPARE(second, first);
    second.chapters[0].analysis.value = Chapter::Analysis::Ready{fileInfo(10)};
    QVERIFY(second != first);

    const QByteArray bytes("image");
    // The outer parentheses are needed because the preprocessor would take the commas inside the
    // braces as separating macro arguments.
    QVERIFY((Cover{bytes, 10, 10}) != (Cover{bytes, 10, 20}));
    QVERIFY((Cover{bytes, 10, 10}).isSquare());
    QVERIFY(!(Cover{bytes, 10, 20}).isSquare());

    QCOMPARE((AudioFormat{AudioFormat::Other{QStringLiteral("dts")}}),
             (AudioFormat{AudioFormat::Other{QStringLiteral("dts")}}));
    // Two formats of the kind Other are equal only when the names they hold are equal too.
    QVERIFY((AudioFormat{AudioFormat::Other{QStringLiteral("dts")}})
            != (AudioFormat{AudioFormat::Other{QStringLiteral("ac3")}}));
    QVERIFY((AudioFormat{AudioFormat::Mp3{}}) != (AudioFormat{AudioFormat::Wav{}}));
    QCOMPARE(AudioFormat::of(AudioFormat::Kind::flac), (AudioFormat{AudioFormat::Flac{}}));
    // Building a format from a kind and asking for its kind must give the same kind back.
    QCOMPARE(AudioFormat::of(AudioFormat::Kind::flac).kind(), AudioFormat::Kind::flac);

    QCOMPARE((EmbeddedChapter{QString(), 2.5, 10}).duration(), 7.5);
}

QTEST_GUILESS_MAIN(ChapterTest)
#include "ChapterTest.moc"
