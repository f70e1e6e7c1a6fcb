// The rules behind the build sheet's cards, without a window: the review checklist, the progress
// texts, the result grid and the card the sheet shows for each phase.

#include "BuildSheetController.h"
#include "QmlWarnings.h"
#include "LocaleFormat.h"
#include "state/Preferences.h"
#include "ProgressCardController.h"
#include "ResultCardController.h"
#include "ReviewCardController.h"
#include "plan/AACBitrate.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QTranslator>

using Issue = BindValidator::Issue;
using Row = ReviewCardController::Row;
using Kind = Row::Kind;
using GridRow = ResultCardController::GridRow;

// The types below are columns of the test tables, which carry their values in QVariants and so
// need them as metatypes.
Q_DECLARE_METATYPE(BindValidator::Report)
Q_DECLARE_METATYPE(Audiobook)
Q_DECLARE_METATYPE(EncodingSettings)
Q_DECLARE_METATYPE(std::optional<BuildPlanner::Plan>)
Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(QList<Row>)
Q_DECLARE_METATYPE(BuildProgress)
Q_DECLARE_METATYPE(BuildResult)
Q_DECLARE_METATYPE(LibraryStatus)
Q_DECLARE_METATYPE(QList<GridRow>)
Q_DECLARE_METATYPE(BuildPhase::Kind)

namespace {

// Makes a book whose chapters are already analysed, at 600 seconds each, so a total follows from
// the count: 12 chapters are 2 hours, 5 are 50 minutes. The /audio paths only serve as names here.
// Without a size the book has no cover; with one, the cover's bytes are a dummy and its width and
// height are given directly.
Audiobook book(int chapters, const QString &title = QStringLiteral("Moby Dick"),
               const QString &author = QStringLiteral("Herman Melville"), std::optional<QSize> cover = std::nullopt)
{
    Audiobook book;
    book.metadata.title = title;
    book.metadata.author = author;
    for (int at = 0; at < chapters; ++at) {
        Chapter chapter;
        chapter.id = QUuid::createUuid();
        chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/%1.mp3").arg(at));
        chapter.title = QStringLiteral("Chapter %1").arg(at + 1);
        // The Ready state holds the file's facts, among them the 600 seconds that the total
        // duration adds up.
        chapter.analysis.value = Chapter::Analysis::Ready{AudioFileInfo(
            chapter.sourceURL, 600, AudioFormat::of(AudioFormat::Kind::mp3), QStringLiteral("mp3"), std::nullopt,
            44100, 2, 128000, {}, false, {})};
        book.chapters << chapter;
    }
    if (cover)
        book.cover = Cover{QByteArray("jpeg"), cover->width(), cover->height()};
    return book;
}

// The copy list has one flag per chapter, and true means the file is copied without re-encoding.
// The list stays empty where a test does not count files.
BuildPlanner::Plan plan(ProcessingMode mode, QList<bool> copy = {}, std::optional<BuildPlanner::Target> target = {})
{
    BuildPlanner::Plan plan;
    plan.mode = mode;
    plan.copy = std::move(copy);
    plan.target = target;
    return plan;
}

// Builds a path under the home folder that Preferences reports, so that the review can shorten it
// to one starting with ~.
QString home(const QString &path)
{
    return QDir(Preferences::homeFolder()).filePath(path);
}

// Makes a finished build in which the two durations, the bit rate and the mode are what the rows
// vary. The chapter count and file size are fixed at values that show formatting: 1234 must appear
// without a group separator, and 123,456,789 bytes must become 123.5 MB.
BuildResult result(double duration, double sourceDuration, int bitrate, ProcessingMode mode)
{
    BuildResult result;
    result.outputURL = QUrl::fromLocalFile(QStringLiteral("/books/Herman Melville - Moby Dick.m4b"));
    result.duration = duration;
    result.sourceDuration = sourceDuration;
    result.chapterCount = 1234;
    result.fileSize = 123'456'789;
    result.bitrate = bitrate;
    result.processingMode = mode;
    using Kind = VerificationCheck::Kind;
    // Three passed checks, which the grid sums up in one row and lists in its tooltip. The "12" is
    // just the detail text of a check and has no link to the chapter count above.
    result.verification.checks = {{Kind::container, true, QStringLiteral("mov,mp4")},
                                  {Kind::audioStream, true, QStringLiteral("aac")},
                                  {Kind::chapters, true, QStringLiteral("12")}};
    return result;
}

} // namespace

// The controllers are asked through static functions with hand-made values, so no build runs and
// no controller is created. Where a test has a partner ending in _data, Qt Test runs it once for
// each row of that table.
class BuildSheetCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts contain formatted numbers such as 123.5 MB and 42%, which depend on
        // the default locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // If the catalogue cannot be loaded, the failure here stops the run before the text
        // comparisons, instead of failing them one by one.
        QVERIFY(m_translator.load(QStringLiteral(":/i18n/marlowen_en.qm")));
        QCoreApplication::installTranslator(&m_translator);
    }

    // Seconds are cut, not rounded, so 59.9 gives 59. Units that are zero are left out: 3605
    // seconds have no full minute beyond the hour and read "1 hr, 5 sec". Zero itself still needs
    // a text, and not-a-number and negative input share it.
    void durationsNameTheirUnits_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");

        QTest::newRow("zero") << 0.0 << "0 sec";
        QTest::newRow("fraction dropped") << 59.9 << "59 sec";
        QTest::newRow("zero units left out") << 3600.0 + 5 << "1 hr, 5 sec";
        QTest::newRow("all three") << 36000.0 + 65 << "10 hr, 1 min, 5 sec";
        QTest::newRow("minutes only") << 120.0 << "2 min";
        QTest::newRow("not a number") << qQNaN() << "0 sec";
        QTest::newRow("negative") << -5.0 << "0 sec";
    }

    void durationsNameTheirUnits()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(ResultCardController::format(seconds), text);
    }

    void durationsFollowTheLocale()
    {
        // The default locale belongs to the whole process. Both texts are fetched first and the
        // English locale is put back before the comparisons, because a failing QCOMPARE leaves the
        // function at once and would pass the German locale on to later tests.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // 3661 seconds, so that hours, minutes and seconds are each 1.
        const QString german = LocaleFormat::duration(3600 + 60 + 1);
        const QString percent = LocaleFormat::percent(0.42);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // ICU puts no-break spaces between a number and its unit.
        const auto spaced = [](QString text) { return text.replace(QChar(0x00A0), u' ').replace(QChar(0x202F), u' '); };
        QCOMPARE(spaced(german), QString::fromUtf8("1 Std., 1 Min. und 1 Sek."));
        QCOMPARE(spaced(percent), QString::fromUtf8("42 %"));
    }

    // The expected lists fix the order as well as the texts: files, duration, title, author,
    // cover, chapters, audio, output, then the remaining problems. A line without anything to
    // report is missing rather than blank, so the rows differ in length.
    void reviewRows_data()
    {
        QTest::addColumn<BindValidator::Report>("report");
        QTest::addColumn<Audiobook>("book");
        QTest::addColumn<EncodingSettings>("settings");
        QTest::addColumn<std::optional<BuildPlanner::Plan>>("plan");
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<QString>("headline");

        const EncodingSettings defaults;
        // Lies under the home folder, so the expected line starts with ~ and not with the full
        // path.
        const QUrl output = QUrl::fromLocalFile(home(QStringLiteral("Books/Herman Melville - Moby Dick.m4b")));
        const QString outputRow = QStringLiteral("Output: ~/Books/Herman Melville - Moby Dick.m4b");

        // 12 chapters of 600 seconds make 7200 seconds, shown as 2 hr.
        QTest::newRow("valid passthrough book")
            << BindValidator::Report{{}, output} << book(12, "Moby Dick", "Herman Melville", QSize(1400, 1400))
            << defaults << std::optional(plan(ProcessingMode::passthrough))
            << QList<Row>{{Kind::Ok, "Audio files: 12 files"},
                          {Kind::Ok, "Total duration: 2 hr"},
                          {Kind::Ok, "Title: Moby Dick"},
                          {Kind::Ok, "Author: Herman Melville"},
                          {Kind::Ok, QString::fromUtf8("Cover: 1400 × 1400")},
                          {Kind::Ok, "Chapters: Yes"},
                          {Kind::Ok, "Audio: passthrough, no re-encoding"},
                          {Kind::Ok, outputRow}}
            << "Ready to Bind";

        EncodingSettings noChapters;
        noChapters.enableChapters = false;
        // Three lines are absent: the book has no cover and the report does not complain about it,
        // there is no plan to describe the audio, and there is no output path. A missing author is
        // only a warning, so the headline still says the book is ready.
        QTest::newRow("one file, no author, no cover flagged, chapters off, no plan")
            << BindValidator::Report{{Issue{Issue::NoAuthor{}}}, std::nullopt} << book(1, "Moby Dick", "")
            << noChapters << std::optional<BuildPlanner::Plan>()
            << QList<Row>{{Kind::Ok, "Audio files: 1 file"},
                          {Kind::Ok, "Total duration: 10 min"},
                          {Kind::Ok, "Title: Moby Dick"},
                          {Kind::Warning, "Author is empty"},
                          {Kind::Ok, "Chapters: Off (Settings)"}}
            << "Ready to Bind";

        // The issue carries a single number, 500, and the text uses it for both sides, although
        // the book's cover is 500 × 700. The warning takes the place of the ordinary cover line.
        QTest::newRow("low resolution cover shows the side twice")
            << BindValidator::Report{{Issue{Issue::LowResolutionCover{500}}}, output}
            << book(2, "T", "A", QSize(500, 700)) << defaults
            << std::optional(plan(ProcessingMode::transcode))
            << QList<Row>{{Kind::Ok, "Audio files: 2 files"},
                          {Kind::Ok, "Total duration: 20 min"},
                          {Kind::Ok, "Title: T"},
                          {Kind::Ok, "Author: A"},
                          {Kind::Warning, QString::fromUtf8("Cover: 500 × 500, low resolution")},
                          {Kind::Ok, "Chapters: Yes"},
                          {Kind::Ok, "Audio: re-encoded to AAC 128 kbps"},
                          {Kind::Ok, "Output: " + Preferences::displayPath(output)}}
            << "Ready to Bind";

        // The hybrid target (mono 22.05 kHz) caps the requested 320 kbps.
        EncodingSettings high;
        high.bitrate = 320000;
        // Computed with the planner's settings and AACBitrate instead of written out, so the
        // expected text follows the encoder's limit if that changes. The division turns bits into
        // whole kilobits.
        const int cappedKbps = AACBitrate::effective(
                                   plan(ProcessingMode::hybrid, {}, BuildPlanner::Target{22050, 1}).encodingSettings(high))
                               / 1000;
        // The missing title and cover change their own lines in place. The other issues follow
        // after the rows in the order of the report, which is why b.mp3 comes before a.mp3. Two of
        // the five copy flags are false, which gives "2 of 5 files re-encoded". The report holds
        // errors, so the headline changes too.
        QTest::newRow("hybrid counts and the target's bit rate; every error after the rows, in order")
            << BindValidator::Report{{Issue{Issue::TitleMissing{}}, Issue{Issue::NoCover{}},
                                      Issue{Issue::UnreadableFile{"b.mp3"}}, Issue{Issue::UnreadableFile{"a.mp3"}},
                                      Issue{Issue::MissingFile{"c.mp3"}}, Issue{Issue::DestinationNotWritable{"/books"}},
                                      Issue{Issue::DestinationMissing{"/gone"}}, Issue{Issue::NoChapters{}},
                                      Issue{Issue::AnalysisPending{}}},
                                     std::nullopt}
            << book(5, "", "A") << high
            << std::optional(plan(ProcessingMode::hybrid, {true, false, true, false, true},
                                  BuildPlanner::Target{22050, 1}))
            << QList<Row>{{Kind::Ok, "Audio files: 5 files"},
                          {Kind::Ok, "Total duration: 50 min"},
                          {Kind::Error, "Title is missing"},
                          {Kind::Ok, "Author: A"},
                          {Kind::Warning, "No cover"},
                          {Kind::Ok, "Chapters: Yes"},
                          {Kind::Ok, QStringLiteral("Audio: 2 of 5 files re-encoded to AAC %1 kbps, the rest copied")
                                         .arg(cappedKbps)},
                          {Kind::Error, QString::fromUtf8("File “b.mp3” cannot be decoded")},
                          {Kind::Error, QString::fromUtf8("File “a.mp3” cannot be decoded")},
                          {Kind::Error, QString::fromUtf8("File “c.mp3” was moved or deleted")},
                          {Kind::Error, QString::fromUtf8("Output folder “/books” is not writable")},
                          {Kind::Error, QString::fromUtf8("Output folder “/gone” does not exist")},
                          {Kind::Error, "No audio files"},
                          {Kind::Error, "Some files are still being analyzed"}}
            << "Fix These Problems First";
    }

    void reviewRows()
    {
        QFETCH(BindValidator::Report, report);
        QFETCH(Audiobook, book);
        QFETCH(EncodingSettings, settings);
        QFETCH(std::optional<BuildPlanner::Plan>, plan);
        QFETCH(QList<Row>, rows);
        QFETCH(QString, headline);

        const QList<Row> actual = ReviewCardController::rows(report, book, settings, plan);
        // Compares the rows both lists have before their lengths, so a failure shows the first
        // text that differs. Stopping at the shorter list keeps at() inside its range, and the
        // length check after the loop catches missing or extra rows.
        for (qsizetype at = 0; at < std::min(actual.size(), rows.size()); ++at) {
            QCOMPARE(actual.at(at).text, rows.at(at).text);
            QCOMPARE(actual.at(at).kind, rows.at(at).kind);
        }
        QCOMPARE(actual.size(), rows.size());
        // The headline is decided by the report alone; book, settings and plan play no part.
        QCOMPARE(ReviewCardController::headline(report), headline);
    }

    // For screen readers the kind is put into words before the text. An error is spoken as
    // "Problem".
    void reviewRowsAreReadWithTheirKind_data()
    {
        QTest::addColumn<Row>("row");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("ok") << Row{Kind::Ok, "Title: T"} << "OK: Title: T";
        QTest::newRow("warning") << Row{Kind::Warning, "Author is empty"} << "Warning: Author is empty";
        QTest::newRow("error") << Row{Kind::Error, "No audio files"} << "Problem: No audio files";
    }

    void reviewRowsAreReadWithTheirKind()
    {
        QFETCH(Row, row);
        QFETCH(QString, spoken);
        QCOMPARE(row.accessibilityText(), spoken);
    }

    // The values are the stage, the overall fraction, the position of the current chapter counted
    // from 0, and the number of chapters.
    void stageTexts_data()
    {
        using Stage = BuildProgress::Stage;
        QTest::addColumn<BuildProgress>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("preparing") << BuildProgress{Stage::preparing, 0, 0, 10} << QString::fromUtf8("Preparing…");
        // Position 2 is the third chapter, so the text says 3. The rows below also carry a
        // position, but their stages do not show it.
        QTest::newRow("third of ten") << BuildProgress{Stage::encoding, 0.2, 2, 10}
                                      << QString::fromUtf8("Chapter 3 of 10 · Encoding…");
        QTest::newRow("finalizing") << BuildProgress{Stage::finalizing, 0.96, 9, 10}
                                    << QString::fromUtf8("Adding chapters, tags and cover…");
        QTest::newRow("verifying") << BuildProgress{Stage::verifying, 0.97, 9, 10}
                                   << QString::fromUtf8("Checking the audiobook…");
        QTest::newRow("saving") << BuildProgress{Stage::saving, 0.99, 9, 10} << QString::fromUtf8("Saving…");
    }

    void stageTexts()
    {
        QFETCH(BuildProgress, progress);
        QFETCH(QString, text);
        QCOMPARE(ProgressCardController::stageText(progress), text);
    }

    // The time left is elapsed × (1 - fraction) / fraction: 40 seconds at a quarter give 40 × 0.75
    // / 0.25 = 120, shown as 2:00. It appears only above 3 % and before the end, which also keeps
    // a fraction of 0 out of the division.
    void timingText_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("text");

        QTest::newRow("start") << 0.0 << 0.0 << "Elapsed 0:00";
        QTest::newRow("3 % exactly: no estimate") << 30.0 << 0.03 << "Elapsed 0:30";
        // 30 × 0.9699 / 0.0301 is 966.7 seconds; the fraction of a second is cut, so the text says
        // 16:06 and not 16:07.
        QTest::newRow("just above 3 %") << 30.0 << 0.0301 << QString::fromUtf8("Elapsed 0:30 · About 16:06 left");
        QTest::newRow("half after ten minutes") << 600.0 << 0.5 << QString::fromUtf8("Elapsed 10:00 · About 10:00 left");
        QTest::newRow("quarter after 40 s") << 40.0 << 0.25 << QString::fromUtf8("Elapsed 0:40 · About 2:00 left");
        QTest::newRow("an hour") << 3600.0 << 0.75 << QString::fromUtf8("Elapsed 1:00:00 · About 20:00 left");
        QTest::newRow("done") << 125.0 << 1.0 << "Elapsed 2:05";
        // A negative elapsed time counts as 0, and the estimate built on it is 0 as well.
        QTest::newRow("clock before the start") << -5.0 << 0.5 << QString::fromUtf8("Elapsed 0:00 · About 0:00 left");
    }

    void timingText()
    {
        QFETCH(double, elapsed);
        QFETCH(double, fraction);
        QFETCH(QString, text);

        // A fixed instant for the start, with "now" derived from it, so the result does not depend
        // on the real clock. Milliseconds keep any fraction of a second in the table's values.
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        QCOMPARE(ProgressCardController::timingText(start, start.addMSecs(qint64(elapsed * 1000)), fraction), text);
    }

    // Without a start time the text is a single space and not empty, because an empty text could
    // let its line collapse and move the rest of the card.
    void timingTextWithoutStartKeepsItsLine()
    {
        QCOMPARE(ProgressCardController::timingText(std::nullopt, QDateTime::currentDateTimeUtc(), 0.5), " ");
    }

    void percentages_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("zero") << 0.0 << "0%" << "0 percent";
        QTest::newRow("42") << 0.42 << "42%" << "42 percent";
        // The two texts treat 99.9 differently: the visible one rounds to 100%, while the spoken
        // one cuts to 99.
        QTest::newRow("rounded up but spoken truncated") << 0.999 << "100%" << "99 percent";
    }

    void percentages()
    {
        QFETCH(double, fraction);
        QFETCH(QString, visible);
        QFETCH(QString, spoken);
        QCOMPARE(LocaleFormat::percent(fraction), visible);
        QCOMPARE(ProgressCardController::accessibilityValue(fraction), spoken);
    }

    // The shortfall warning depends on more than one measure. 1000 seconds missing from 36000
    // pass, yet 70 missing from 300 warn, so a fixed number of seconds cannot explain it. 55
    // missing from 300 (18 %) pass, yet 4000 missing from 36000 (11 %) warn, so a fixed share
    // cannot either. Keep these four cases together when the limit changes.
    void resultGrid_data()
    {
        QTest::addColumn<BuildResult>("result");
        QTest::addColumn<LibraryStatus>("library");
        QTest::addColumn<QList<GridRow>>("rows");

        // One line for each check, in the order of the result's list.
        const QString checks = QString::fromUtf8("✓ Container: mov,mp4\n✓ Audio stream: aac\n✓ Chapters: 12");
        // The rows defined here are the same in each case below, so the table shows only what
        // varies: duration, warning, format and library.
        const GridRow size{GridRow::Kind::Plain, "Size", "123.5 MB", {}};
        const GridRow verified{GridRow::Kind::Verified, "Verified", "All 3 checks passed", checks};
        const GridRow file{GridRow::Kind::File, "File", "Herman Melville - Moby Dick.m4b", {}};
        const GridRow chapters{GridRow::Kind::Plain, "Chapters", "1234", {}};

        // A default library status adds no library row. The bit rate is cut to whole kilobits, so
        // 127999 shows as 127, and passthrough is named as the original sound.
        QTest::newRow("passthrough, library untouched")
            << result(35000, 36000, 127999, ProcessingMode::passthrough) << LibraryStatus{}
            << QList<GridRow>{chapters,
                              {GridRow::Kind::Plain, "Duration", "9 hr, 43 min, 20 sec", {}},
                              {GridRow::Kind::Plain, "Format", QString::fromUtf8("AAC · 127 kbps, original (not re-encoded)"), {}},
                              size, verified, file};
        // The warning stands directly under the duration it comments on and has no label. It names
        // the length of the sources, 36000 seconds or 10 hr. The library row comes between the
        // size and the checks.
        QTest::newRow("much shorter than ten hours of sources; transcoded; being added")
            << result(32000, 36000, 128000, ProcessingMode::transcode)
            << LibraryStatus{LibraryStatus::Adding{LibraryTarget::appleBooks}}
            << QList<GridRow>{chapters,
                              {GridRow::Kind::Plain, "Duration", "8 hr, 53 min, 20 sec", {}},
                              {GridRow::Kind::Warning, {},
                               "Shorter than the added files (10 hr). Some audio may be missing: listen to the end of the book.", {}},
                              {GridRow::Kind::Plain, "Format", QString::fromUtf8("AAC · 128 kbps"), {}},
                              size,
                              {GridRow::Kind::Adding, "Library", QString::fromUtf8("Adding to Audiobook Player…"), {}},
                              verified, file};
        QTest::newRow("70 s short of 300 s; hybrid; added")
            << result(230, 300, 96000, ProcessingMode::hybrid) << LibraryStatus{LibraryStatus::Added{LibraryTarget::music}}
            << QList<GridRow>{chapters,
                              {GridRow::Kind::Plain, "Duration", "3 min, 50 sec", {}},
                              {GridRow::Kind::Warning, {},
                               "Shorter than the added files (5 min). Some audio may be missing: listen to the end of the book.", {}},
                              {GridRow::Kind::Plain, "Format", QString::fromUtf8("AAC · 96 kbps"), {}},
                              size,
                              {GridRow::Kind::Added, "Library", "Added to Music Library", {}},
                              verified, file};
        // The reason given with the failure is appended to the message as its own sentence.
        QTest::newRow("55 s short of 300 s; the hand-off failed")
            << result(245, 300, 64000, ProcessingMode::transcode)
            << LibraryStatus{LibraryStatus::Failed{LibraryTarget::music, "No music folder."}}
            << QList<GridRow>{chapters,
                              {GridRow::Kind::Plain, "Duration", "4 min, 5 sec", {}},
                              {GridRow::Kind::Plain, "Format", QString::fromUtf8("AAC · 64 kbps"), {}},
                              size,
                              {GridRow::Kind::LibraryFailed, "Library", "Not added to Music Library. No music folder.", {}},
                              verified, file};
    }

    void resultGrid()
    {
        QFETCH(BuildResult, result);
        QFETCH(LibraryStatus, library);
        QFETCH(QList<GridRow>, rows);

        const QList<GridRow> actual = ResultCardController::rows(result, library);
        // As in reviewRows(), contents come before lengths, so the first wrong row is reported
        // with its text.
        for (qsizetype at = 0; at < std::min(actual.size(), rows.size()); ++at) {
            QCOMPARE(actual.at(at).label, rows.at(at).label);
            QCOMPARE(actual.at(at).text, rows.at(at).text);
            QCOMPARE(actual.at(at).tooltip, rows.at(at).tooltip);
            QCOMPARE(actual.at(at).kind, rows.at(at).kind);
        }
        QCOMPARE(actual.size(), rows.size());
    }

    void resultSizeSpellsZero()
    {
        BuildResult empty = result(10, 10, 64000, ProcessingMode::transcode);
        empty.fileSize = 0;
        // Position 3 is the size, after chapters, duration and format. This holds because the
        // durations are equal: a shortfall warning would push the size to position 4.
        QCOMPARE(ResultCardController::rows(empty, {}).at(3).text, "Zero bytes");
    }

    // The table covers the four combinations. A request for a rating comes first whatever the
    // supporter state; otherwise only people who are not supporters are asked for support.
    void resultPrompt_data()
    {
        QTest::addColumn<bool>("asksForRating");
        QTest::addColumn<bool>("isSupporter");
        QTest::addColumn<ResultCardController::Prompt>("prompt");
        using Prompt = ResultCardController::Prompt;
        QTest::newRow("supporter, no rating") << false << true << Prompt::None;
        QTest::newRow("not a supporter") << false << false << Prompt::Support;
        QTest::newRow("rating wins over a supporter") << true << true << Prompt::Rating;
        QTest::newRow("rating wins over support") << true << false << Prompt::Rating;
    }

    void resultPrompt()
    {
        QFETCH(bool, asksForRating);
        QFETCH(bool, isSupporter);
        QFETCH(ResultCardController::Prompt, prompt);
        QCOMPARE(ResultCardController::prompt(asksForRating, isSupporter), prompt);
    }

    // The result card is the one wider card, 560 against 440. Idle has no card and an empty name,
    // but still reports the ordinary width.
    void sheetCardPerPhase_data()
    {
        QTest::addColumn<BuildPhase::Kind>("phase");
        QTest::addColumn<BuildSheetController::Card>("card");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        using Card = BuildSheetController::Card;
        QTest::newRow("reviewing") << BuildPhase::Kind::reviewing << Card::Review << 440 << "Build Review";
        QTest::newRow("building") << BuildPhase::Kind::building << Card::Progress << 440 << "Build Progress";
        QTest::newRow("finished") << BuildPhase::Kind::finished << Card::Result << 560 << "Build Result";
        QTest::newRow("failed") << BuildPhase::Kind::failed << Card::Failure << 440 << "Build Failure";
        QTest::newRow("idle") << BuildPhase::Kind::idle << Card::None << 440 << "";
    }

    void sheetCardPerPhase()
    {
        QFETCH(BuildPhase::Kind, phase);
        QFETCH(BuildSheetController::Card, card);
        QFETCH(int, width);
        QFETCH(QString, name);
        QCOMPARE(BuildSheetController::card(phase), card);
        QCOMPARE(BuildSheetController::cardWidth(phase), width);
        // The name is asked for the expected card, so this check stands apart from the mapping of
        // phases to cards above.
        QCOMPARE(BuildSheetController::cardName(card), name);
    }

private:
    // A member because installTranslator() keeps just the pointer: the translator has to live as
    // long as the tests look up texts.
    QTranslator m_translator;
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(BuildSheetCardsTest)
#include "BuildSheetCardsTest.moc"
