/*
 * Holds a verifier of finished audiobook files to the exact checks it must report, in their order
 * and wording. Two routes are tested: probeChecks turns a ffprobe JSON document into checks from
 * the bytes alone, while verify looks at the file, runs ffprobe on it and then asks a media
 * inspector, ending its report early when one of these steps gives it nothing to go on.
 * goodDocument, goodExpectation and goodInspection describe the same book, so a test can change
 * one part and see which check turns. Shell scripts and a fake inspector stand in for the tools
 * until the last test, which uses the real ones.
 */
#include "TestSupport.h"
#include "mp4/MP4ChapterLanguage.h"
#include "build/OutputVerifier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QTest>
#include <future>
#include <optional>
#include <sys/stat.h>

using Check = OutputVerifier::Check;
using Kind = OutputVerifier::Check::Kind;
using Expectation = OutputVerifier::Expectation;
using Report = OutputVerifier::Report;

// Lets the _data slots put these types into test table columns, which hold their values as
// QVariant, and lets QFETCH read them back.
Q_DECLARE_METATYPE(Check)
Q_DECLARE_METATYPE(Expectation)

namespace {

// What a built book with three chapters, a cover and the book's tags gives ffprobe.
const QByteArray goodDocument = R"({
  "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "6.000000",
             "tags": {"major_brand": "M4B ", "title": "Book", "artist": "Ann", "media_type": "2"}},
  "streams": [{"codec_type": "audio", "codec_name": "aac", "sample_rate": "44100", "channels": 2,
               "disposition": {"attached_pic": 0}},
              {"codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}}],
  "chapters": [{"start_time": "0.000000"}, {"start_time": "2.000000"}, {"start_time": "4.000000"}]
})";

// Matches goodDocument field by field: 6 s long, chapters at 0, 2 and 4 s, the title, the artist
// and a cover. Tests that need another expectation copy this one and change a single field, so a
// failing check can be traced to that field.
Expectation goodExpectation()
{
    return Expectation{6.0, {0.0, 2.0, 4.0}, QStringLiteral("Book"), QStringLiteral("Ann"), true, QStringLiteral("eng")};
}

// Returns the first check of that name. When the verifier reports none, the empty optional
// compares unequal to the expected Check, so the comparison fails in the test instead of reading a
// check that isn't there.
std::optional<Check> checkNamed(const QList<Check> &checks, const QString &name)
{
    for (const Check &check : checks) {
        if (check.name() == name)
            return check;
    }
    return std::nullopt;
}

// Reduces a report to its names in order, for tests that care which checks ran and in what
// sequence but not how each turned out.
QStringList names(const QList<Check> &checks)
{
    QStringList result;
    for (const Check &check : checks)
        result.append(check.name());
    return result;
}

// Answers with a fixed inspection, or fails as an unreadable file would when built with
// std::nullopt. Tests of the verifier's own rules therefore need no media framework.
class FakeInspector : public MediaInspector
{
public:
    explicit FakeInspector(std::optional<Inspection> answer) : m_answer(std::move(answer)) {}

    Inspection inspect(const QUrl &, std::stop_token) const override
    {
        // The text given here comes back in the report: failingMediaFrameworkEndsTheReport expects
        // "The file could not be read: broken moov".
        if (!m_answer)
            throw Error(Error::Kind::readFailed, QStringLiteral("broken moov"));
        return *m_answer;
    }

private:
    std::optional<Inspection> m_answer;
};

// In order: the file can be played, its chapter tracks as pairs of language and chapter count, and
// the cover is visible. The one track, eng with 3 chapters, agrees with the language and the three
// starts of goodExpectation.
MediaInspector::Inspection goodInspection()
{
    return {true, {{QStringLiteral("eng"), 3}}, true};
}

// Tools whose ffprobe runs `body`; ffmpeg is never run by the verifier.
FFmpegTools stubTools(const QTemporaryDir &dir, const QByteArray &ffprobeBody)
{
    // The tools are found by folder, so the scripts must carry the real programs' names. The
    // folder has to outlive the returned tools, as QTemporaryDir deletes it with the scripts when
    // it goes.
    TestSupport::writeScript(dir.path(), QStringLiteral("ffmpeg"), "exit 0\n");
    TestSupport::writeScript(dir.path(), QStringLiteral("ffprobe"), ffprobeBody);
    return FFmpegTools(QUrl::fromLocalFile(dir.path()));
}

// Tools whose ffprobe prints `document`, and a non-empty file to verify.
struct StubbedBook
{
    // Owns the scripts and the book file, so a StubbedBook must stay in scope for as long as a
    // verifier uses its tools or its book.
    QTemporaryDir dir;
    // Only a starting value; the constructor replaces it once the stub scripts can be written into
    // dir.
    FFmpegTools tools = TestSupport::tools();
    QUrl book;

    explicit StubbedBook(const QByteArray &document)
    {
        // The document goes through a file that the script prints with cat, so the quotes in the
        // JSON need no escaping for the shell.
        QFile json(dir.filePath(QStringLiteral("probe.json")));
        QFile file(dir.filePath(QStringLiteral("book.m4b")));
        // qFatal ends the whole run, since a constructor can't return a failure to the test. Both
        // files are closed, and so flushed, when the constructor returns, which is before a
        // verifier can start the script that reads the JSON.
        if (!json.open(QIODevice::WriteOnly) || json.write(document) != document.size() || !file.open(QIODevice::WriteOnly)
            || file.write("not really audio") <= 0)
            qFatal("cannot write the stub files");
        tools = stubTools(dir, "cat '" + QFile::encodeName(json.fileName()) + "'\n");
        book = QUrl::fromLocalFile(file.fileName());
    }
};

// Makes a file of exactly `size` bytes without writing content; a size of 0 still creates the
// file, which is how "empty" differs from "missing". Returns the path, or an empty string when the
// file can't be opened or resized, so callers can test the result.
QString writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return {};
    return path;
}

} // namespace

class OutputVerifierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Reads a Check the way QML or other generic code would, through its properties. The check is
    // built from a kind, a result and a detail, with no name, so "Audio stream" must be derived
    // from Kind::audioStream.
    void checksReadThroughTheMetaObject()
    {
        const Check check{Kind::audioStream, false, QStringLiteral("mp3, 44100 Hz, 2 ch")};
        const QMetaObject &meta = Check::staticMetaObject;
        QCOMPARE(meta.property(meta.indexOfProperty("name")).readOnGadget(&check).toString(), QStringLiteral("Audio stream"));
        QCOMPARE(meta.property(meta.indexOfProperty("kind")).readOnGadget(&check).value<Kind>(), Kind::audioStream);
        // Turning a value into its key works only while the enum is registered with the
        // meta-object system; a plain enum would not compile here.
        QCOMPARE(QMetaEnum::fromType<Kind>().valueToKey(int(Kind::frameworkCover)), "frameworkCover");
    }

    // The text has one line per check, joined by newlines with none at the end. One failed check
    // is enough to fail the report, and failures() keeps only the failed ones.
    void reportText()
    {
        const Report report{{{Kind::file, true, "12 bytes"}, {Kind::container, false, "unknown"}}};
        QCOMPARE(report.text(), QStringLiteral("✓ File: 12 bytes\n✗ Container: unknown"));
        QVERIFY(!report.passed());
        // The extra parentheses keep the commas inside the braces from being taken as separators
        // of the macro's arguments. The same is done wherever a braced value with commas is
        // compared below.
        QCOMPARE(report.failures(), (QList<Check>{{Kind::container, false, "unknown"}}));

        // A report without checks has no failure, so it passes and its text is empty. A caller
        // can't take passed() alone as proof that something was checked.
        QVERIFY(Report{}.passed());
        QCOMPARE(Report{}.text(), QString());
        const Report allPassed{{{Kind::file, true, "1 bytes"}, {Kind::cover, true, "none"}}};
        QVERIFY(allPassed.passed());
        QVERIFY(allPassed.failures().isEmpty());
    }

    // A file that is absent and one of zero bytes get the same detail and both end the report at
    // once, as there is nothing for ffprobe to read.
    void fileCheck_data()
    {
        QTest::addColumn<qint64>("size"); // -1: no file
        QTest::addColumn<Check>("expected");
        QTest::addColumn<bool>("endsHere");

        QTest::newRow("missing") << qint64(-1) << Check{Kind::file, false, "missing or empty"} << true;
        QTest::newRow("empty") << qint64(0) << Check{Kind::file, false, "missing or empty"} << true;
        // The size is printed in plain digits, without grouping and without a larger unit.
        QTest::newRow("one million bytes") << qint64(1'000'000) << Check{Kind::file, true, "1000000 bytes"} << false;
    }

    void fileCheck()
    {
        QFETCH(qint64, size);
        QFETCH(Check, expected);
        QFETCH(bool, endsHere);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.m4b"));
        // A size of -1 writes nothing, so the verifier is handed a path where no file exists.
        if (size >= 0)
            QVERIFY(!writeFile(path, size).isEmpty());
        // This ffprobe always fails. A file that gets past the first check therefore adds exactly
        // one more, the failed container check, and the report stops there although the inspector
        // would answer.
        const OutputVerifier verifier(stubTools(dir, "exit 1\n"), std::make_shared<FakeInspector>(goodInspection()));
        const Report report = verifier.verify(QUrl::fromLocalFile(path), goodExpectation());

        QCOMPARE(report.checks.constFirst(), expected);
        // One check means that ffprobe's result was not reported at all; two mean the file check
        // plus the failed probe.
        QCOMPARE(report.checks.size(), endsHere ? 1 : 2);
    }

    // Fixes the order and the wording of the six checks. The brand keeps the trailing blank of
    // "M4B ", so the tag is shown as ffprobe gives it and not trimmed.
    void goodDocumentPassesEveryCheck()
    {
        const QList<Check> checks = OutputVerifier::probeChecks(goodDocument, goodExpectation());
        QCOMPARE(checks, (QList<Check>{
            {Kind::container, true, "mov,mp4,m4a,3gp,3g2,mj2, brand M4B "},
            {Kind::audioStream, true, "aac, 44100 Hz, 2 ch"},
            {Kind::duration, true, "6.00 s (expected 6.00 s)"},
            {Kind::chapters, true, "3 markers (expected 3)"},
            {Kind::metadata, true, "title \"Book\", artist \"Ann\", media kind 2"},
            {Kind::cover, true, "embedded"},
        }));
    }

    // Each row is either no JSON object at all or an object with one value of the wrong type. Both
    // kinds must be refused as a whole: a document of an unexpected shape is not to be read in
    // part and judged on the rest.
    void unreadableDocument_data()
    {
        QTest::addColumn<QByteArray>("document");

        QTest::newRow("empty output") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("format: mp4");
        QTest::newRow("top level array") << QByteArray("[]");
        QTest::newRow("format a string") << QByteArray(R"({"format": "mp4"})");
        QTest::newRow("format name a number") << QByteArray(R"({"format": {"format_name": 4}})");
        // goodDocument has the duration, the sample rate and the chapter starts as strings, so a
        // bare number is the wrong type for them. Channels and attached_pic are the other way
        // round: numbers there, and refused as strings below.
        QTest::newRow("duration a number") << QByteArray(R"({"format": {"duration": 6.0}})");
        QTest::newRow("tags an array") << QByteArray(R"({"format": {"tags": ["title"]}})");
        // The checks don't use a "track" tag, yet its type counts too: one tag that is not a
        // string spoils the document.
        QTest::newRow("tag a number") << QByteArray(R"({"format": {"tags": {"track": 1}}})");
        QTest::newRow("tag null") << QByteArray(R"({"format": {"tags": {"title": null}}})");
        QTest::newRow("streams an object") << QByteArray(R"({"streams": {"codec_type": "audio"}})");
        QTest::newRow("stream not an object") << QByteArray(R"({"streams": ["audio"]})");
        QTest::newRow("codec type a boolean") << QByteArray(R"({"streams": [{"codec_type": true}]})");
        QTest::newRow("sample rate a number") << QByteArray(R"({"streams": [{"sample_rate": 44100}]})");
        QTest::newRow("channels a string") << QByteArray(R"({"streams": [{"channels": "2"}]})");
        // A channel count must be a whole number, and 2.5 is not rounded. The next row's 1e12 is
        // whole but too large for a 32-bit integer.
        QTest::newRow("channels a fraction") << QByteArray(R"({"streams": [{"channels": 2.5}]})");
        QTest::newRow("channels too large") << QByteArray(R"({"streams": [{"channels": 1e12}]})");
        QTest::newRow("disposition a number") << QByteArray(R"({"streams": [{"disposition": 1}]})");
        QTest::newRow("attached pic a string") << QByteArray(R"({"streams": [{"disposition": {"attached_pic": "1"}}]})");
        QTest::newRow("chapters an object") << QByteArray(R"({"chapters": {}})");
        QTest::newRow("chapter start a number") << QByteArray(R"({"chapters": [{"start_time": 0}]})");
    }

    // A refused document gives a single failed container check in place of the usual six.
    void unreadableDocument()
    {
        QFETCH(QByteArray, document);
        const QList<Check> checks = OutputVerifier::probeChecks(document, goodExpectation());
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.constFirst().name(), QStringLiteral("Container"));
        QVERIFY(!checks.constFirst().passed);
        // Only the prefix is compared, because the reason after it differs from row to row.
        QVERIFY2(checks.constFirst().detail.startsWith("ffprobe could not read the file: "),
                 qPrintable(checks.constFirst().detail));
    }

    // A key that is null is treated as if it were absent, and keys the verifier doesn't know are
    // ignored whatever their type. This holds for the fields and for "tags" as a whole, but not
    // for a single tag inside it, as the "tag null" row above shows.
    void nullAndUnknownKeysAreMissing()
    {
        const QByteArray document = R"({"format": {"format_name": null, "duration": null, "tags": null, "size": 12},
            "streams": [{"codec_type": "audio", "codec_name": null, "channels": null, "disposition": null, "extra": []}],
            "chapters": null, "programs": 3})";
        // With a default expectation the duration of 0 matches, and no chapters and no cover are
        // what is expected, so these three pass on an empty basis. Container, audio stream and
        // metadata still fail, as they need something to be present.
        const QList<Check> checks = OutputVerifier::probeChecks(document, Expectation{});
        QCOMPARE(checks, (QList<Check>{
            {Kind::container, false, "unknown"},
            {Kind::audioStream, false, "?, ? Hz, 0 ch"},
            {Kind::duration, true, "0.00 s (expected 0.00 s)"},
            {Kind::chapters, true, "disabled"},
            {Kind::metadata, false, "title \"\", artist \"\", media kind ?"},
            {Kind::cover, true, "none"},
        }));
    }

    // Each document holds little more than the check under test needs. The other checks run on it
    // as well and may fail, but only the one named by the expected value is compared.
    void probeCheck_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<Expectation>("expectation");
        QTest::addColumn<Check>("expected");

        const Expectation good = goodExpectation();
        // One name of the comma-separated list is enough, here "mp4" in "mov,mp4". The brand is
        // shown for information: the check passes with "?" in its place.
        QTest::newRow("container without tags")
            << QByteArray(R"({"format": {"format_name": "mov,mp4"}})") << good << Check{Kind::container, true, "mov,mp4, brand ?"};
        QTest::newRow("container without brand")
            << QByteArray(R"({"format": {"format_name": "mp4", "tags": {}}})") << good << Check{Kind::container, true, "mp4, brand ?"};
        QTest::newRow("container not mpeg-4")
            << QByteArray(R"({"format": {"format_name": "matroska,webm"}})") << good << Check{Kind::container, false, "matroska,webm, brand ?"};
        QTest::newRow("container name case-sensitive")
            << QByteArray(R"({"format": {"format_name": "MP4"}})") << good << Check{Kind::container, false, "MP4, brand ?"};
        // An empty format name counts as none, and the detail is then "unknown" alone, without the
        // brand that this document does have.
        QTest::newRow("container name empty")
            << QByteArray(R"({"format": {"format_name": "", "tags": {"major_brand": "M4B "}}})") << good << Check{Kind::container, false, "unknown"};
        QTest::newRow("no format") << QByteArray("{}") << good << Check{Kind::container, false, "unknown"};

        QTest::newRow("audio mp3")
            << QByteArray(R"({"streams": [{"codec_type": "audio", "codec_name": "mp3", "sample_rate": "48000", "channels": 1}]})")
            << good << Check{Kind::audioStream, false, "mp3, 48000 Hz, 1 ch"};
        // The stream judged is the first whose codec_type is "audio". The video stream is skipped
        // although it says aac, alac is judged and fails, and the aac stream after it doesn't make
        // up for that. The absent sample rate shows as "?" and the absent channels as 0.
        QTest::newRow("first audio stream counts")
            << QByteArray(R"({"streams": [{"codec_type": "video", "codec_name": "aac"}, {"codec_type": "audio", "codec_name": "alac"},
                            {"codec_type": "audio", "codec_name": "aac"}]})")
            << good << Check{Kind::audioStream, false, "alac, ? Hz, 0 ch"};
        QTest::newRow("no audio stream")
            << QByteArray(R"({"streams": [{"codec_type": "video"}]})") << good << Check{Kind::audioStream, false, "none"};
        QTest::newRow("no streams") << QByteArray("{}") << good << Check{Kind::audioStream, false, "none"};

        QTest::newRow("no tags") << QByteArray(R"({"format": {}})") << good
                                 << Check{Kind::metadata, false, "title \"\", artist \"\", media kind ?"};
        // An expected author that is empty switches the artist comparison off, so the check passes
        // with any artist or with none. Title and media kind are still compared.
        Expectation anyAuthor = good;
        anyAuthor.author.clear();
        QTest::newRow("empty author ignores artist")
            << QByteArray(R"({"format": {"tags": {"title": "Book", "artist": "Someone", "media_type": "2"}}})") << anyAuthor
            << Check{Kind::metadata, true, "title \"Book\", artist \"Someone\", media kind 2"};
        QTest::newRow("empty author, no artist")
            << QByteArray(R"({"format": {"tags": {"title": "Book", "media_type": "2"}}})") << anyAuthor
            << Check{Kind::metadata, true, "title \"Book\", artist \"\", media kind 2"};
        QTest::newRow("artist missing")
            << QByteArray(R"({"format": {"tags": {"title": "Book", "media_type": "2"}}})") << good
            << Check{Kind::metadata, false, "title \"Book\", artist \"\", media kind 2"};
        // Artist and title are compared exactly: "ann" is not "Ann", and in the next row a blank
        // at the end of the title is enough to fail.
        QTest::newRow("artist differs")
            << QByteArray(R"({"format": {"tags": {"title": "Book", "artist": "ann", "media_type": "2"}}})") << good
            << Check{Kind::metadata, false, "title \"Book\", artist \"ann\", media kind 2"};
        QTest::newRow("title differs by a blank")
            << QByteArray(R"({"format": {"tags": {"title": "Book ", "artist": "Ann", "media_type": "2"}}})") << good
            << Check{Kind::metadata, false, "title \"Book \", artist \"Ann\", media kind 2"};
        QTest::newRow("music media kind")
            << QByteArray(R"({"format": {"tags": {"title": "Book", "artist": "Ann", "media_type": "1"}}})") << good
            << Check{Kind::metadata, false, "title \"Book\", artist \"Ann\", media kind 1"};
        // Unlike an empty author, an empty title switches nothing off. The tag has to be there, so
        // its absence fails the check although the detail prints both cases as an empty title.
        Expectation emptyTitle = good;
        emptyTitle.title.clear();
        QTest::newRow("expected empty title needs the tag")
            << QByteArray(R"({"format": {"tags": {"artist": "Ann", "media_type": "2"}}})") << emptyTitle
            << Check{Kind::metadata, false, "title \"\", artist \"Ann\", media kind 2"};

        Expectation noCover = good;
        noCover.hasCover = false;
        // The second stream has no codec_type, and attached_pic alone makes it the cover. The
        // other document is the reverse: a video stream with the flag at 0 is not artwork.
        const QByteArray withPicture = R"({"streams": [{"codec_type": "audio"}, {"disposition": {"attached_pic": 1}}]})";
        const QByteArray withoutPicture = R"({"streams": [{"codec_type": "video", "disposition": {"attached_pic": 0}}]})";
        QTest::newRow("cover expected, embedded") << withPicture << good << Check{Kind::cover, true, "embedded"};
        // Artwork that nobody asked for is a failure too, so the check works in both directions.
        QTest::newRow("cover unexpected") << withPicture << noCover << Check{Kind::cover, false, "unexpected artwork"};
        QTest::newRow("cover missing") << withoutPicture << good << Check{Kind::cover, false, "missing"};
        QTest::newRow("cover missing, no streams") << QByteArray("{}") << good << Check{Kind::cover, false, "missing"};
        QTest::newRow("no cover, none expected") << withoutPicture << noCover << Check{Kind::cover, true, "none"};
    }

    void probeCheck()
    {
        QFETCH(QByteArray, document);
        QFETCH(Expectation, expectation);
        QFETCH(Check, expected);
        // The expected check also says which one to pick, by its name. If probeChecks gave no
        // check of that name, the empty optional would fail this comparison.
        QCOMPARE(checkNamed(OutputVerifier::probeChecks(document, expectation), expected.name()), expected);
    }

    // The rows pin the tolerance from both sides. At 3600 s a difference of 3.6 s passes and 3.7 s
    // fails, which is a thousandth of the length. At 100 s a thousandth would be 0.1 s, yet 0.5 s
    // still passes and 0.51 s fails, so short books are allowed half a second.
    void duration_data()
    {
        QTest::addColumn<QString>("found"); // empty: no duration key
        QTest::addColumn<double>("expected");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("detail");

        QTest::newRow("hour, lower bound") << QStringLiteral("3596.4") << 3600.0 << true << QStringLiteral("3596.40 s (expected 3600.00 s)");
        QTest::newRow("hour, upper bound") << QStringLiteral("3603.6") << 3600.0 << true << QStringLiteral("3603.60 s (expected 3600.00 s)");
        QTest::newRow("hour, too short") << QStringLiteral("3596.3") << 3600.0 << false << QStringLiteral("3596.30 s (expected 3600.00 s)");
        QTest::newRow("hour, too long") << QStringLiteral("3603.7") << 3600.0 << false << QStringLiteral("3603.70 s (expected 3600.00 s)");
        QTest::newRow("100 s, lower bound") << QStringLiteral("99.5") << 100.0 << true << QStringLiteral("99.50 s (expected 100.00 s)");
        QTest::newRow("100 s, upper bound") << QStringLiteral("100.5") << 100.0 << true << QStringLiteral("100.50 s (expected 100.00 s)");
        QTest::newRow("100 s, too short") << QStringLiteral("99.49") << 100.0 << false << QStringLiteral("99.49 s (expected 100.00 s)");
        QTest::newRow("100 s, too long") << QStringLiteral("100.51") << 100.0 << false << QStringLiteral("100.51 s (expected 100.00 s)");
        QTest::newRow("missing is zero") << QString() << 100.0 << false << QStringLiteral("0.00 s (expected 100.00 s)");
        // Text that is no number reads as 0 and is then judged like any other duration: 0 is 0.3 s
        // away from the expected 0.3 s, within the half second, so the check passes.
        QTest::newRow("unparsable is zero") << QStringLiteral("N/A") << 0.3 << true << QStringLiteral("0.00 s (expected 0.30 s)");
    }

    void duration()
    {
        QFETCH(QString, found);
        QFETCH(double, expected);
        QFETCH(bool, passed);
        QFETCH(QString, detail);

        // Only a null string leaves the key out; a non-null one, "N/A" included, is put into the
        // document in quotes, as ffprobe's strings are.
        const QByteArray document = found.isNull()
            ? QByteArray(R"({"format": {}})")
            : "{\"format\": {\"duration\": \"" + found.toUtf8() + "\"}}";
        Expectation expectation = goodExpectation();
        expectation.duration = expected;
        QCOMPARE(checkNamed(OutputVerifier::probeChecks(document, expectation), "Duration"),
                 (Check{Kind::duration, passed, detail}));
    }

    // Starts are compared one by one in file order, and the detail gives only the two counts. A
    // failed row can therefore read "3 markers (expected 3)" when the number is right and a
    // position is not.
    void chapters_data()
    {
        QTest::addColumn<QByteArray>("chapters"); // the value of "chapters", or empty for none
        QTest::addColumn<QList<double>>("expectedStarts");
        QTest::addColumn<Check>("expected");

        const QList<double> three{0, 60, 120};
        // 60.04 and 119.96 are each 0.04 s away from the expected 60 and 120. In the next row 60.1
        // is 0.1 s off, which is too much.
        QTest::newRow("within 0.05 s") << QByteArray(R"([{"start_time": "0.0"}, {"start_time": "60.04"}, {"start_time": "119.96"}])")
                                       << three << Check{Kind::chapters, true, "3 markers (expected 3)"};
        QTest::newRow("off by 0.1 s") << QByteArray(R"([{"start_time": "0.0"}, {"start_time": "60.1"}, {"start_time": "120"}])")
                                      << three << Check{Kind::chapters, false, "3 markers (expected 3)"};
        // The same three starts in another order fail: the found list is not sorted before it is
        // compared, so 120 meets the expected 60.
        QTest::newRow("out of order") << QByteArray(R"([{"start_time": "0"}, {"start_time": "120"}, {"start_time": "60"}])")
                                      << three << Check{Kind::chapters, false, "3 markers (expected 3)"};
        QTest::newRow("one too few") << QByteArray(R"([{"start_time": "0"}, {"start_time": "60"}])")
                                     << three << Check{Kind::chapters, false, "2 markers (expected 3)"};
        QTest::newRow("one too many") << QByteArray(R"([{"start_time": "0"}, {"start_time": "60"}, {"start_time": "120"}, {"start_time": "180"}])")
                                      << three << Check{Kind::chapters, false, "4 markers (expected 3)"};
        // The two entries without a usable start drop out of the comparison, leaving 0, 60 and
        // 120, which match. The marker count still includes them, hence 5 in a check that passes.
        QTest::newRow("unreadable starts are skipped but counted")
            << QByteArray(R"([{"start_time": "0"}, {}, {"start_time": "60"}, {"start_time": "N/A"}, {"start_time": "120"}])")
            << three << Check{Kind::chapters, true, "5 markers (expected 3)"};
        QTest::newRow("expected but none") << QByteArray() << three << Check{Kind::chapters, false, "0 markers (expected 3)"};
        // An empty list of expected starts means that chapters are turned off, and then the file
        // may have none. An absent "chapters" key and an empty array are treated alike.
        QTest::newRow("disabled, none") << QByteArray() << QList<double>() << Check{Kind::chapters, true, "disabled"};
        QTest::newRow("disabled, empty list") << QByteArray("[]") << QList<double>() << Check{Kind::chapters, true, "disabled"};
        // With chapters off, entries are counted whether or not they have a start, so the empty
        // object makes it 2.
        QTest::newRow("disabled, present") << QByteArray(R"([{"start_time": "0"}, {}])") << QList<double>()
                                           << Check{Kind::chapters, false, "2 present although disabled"};
    }

    void chapters()
    {
        QFETCH(QByteArray, chapters);
        QFETCH(QList<double>, expectedStarts);
        QFETCH(Check, expected);

        // An empty column gives a document without the key, which is a different case from the row
        // that passes "[]".
        const QByteArray document = chapters.isEmpty() ? QByteArray("{}") : R"({"chapters": )" + chapters + "}";
        Expectation expectation = goodExpectation();
        expectation.chapterStarts = expectedStarts;
        QCOMPARE(checkNamed(OutputVerifier::probeChecks(document, expectation), "Chapters"), expected);
    }

    // The framework's chapter and cover checks exist only when the expectation asks for chapters
    // or a cover; otherwise they are left out of the report, not added as passed.
    void mediaFrameworkChecks_data()
    {
        using Inspection = MediaInspector::Inspection;
        QTest::addColumn<Inspection>("inspection");
        QTest::addColumn<bool>("chaptersOn");
        QTest::addColumn<bool>("coverOn");
        QTest::addColumn<QList<Check>>("expected"); // after the seven ffprobe-side checks

        const Check playable{Kind::playable, true, "yes"};
        const Check chapters{Kind::frameworkChapters, true, "3 in language eng"};
        const Check cover{Kind::frameworkCover, true, "visible"};
        QTest::newRow("all good") << goodInspection() << true << true << QList<Check>{playable, chapters, cover};
        QTest::newRow("chapters and cover off") << goodInspection() << false << false << QList<Check>{playable};
        // A file the framework can't play fails that check, but the checks after it still run.
        // Only an inspection that throws ends the report.
        QTest::newRow("not playable goes on")
            << Inspection{false, {{"eng", 3}}, true} << true << true
            << QList<Check>{{Kind::playable, false, "The media framework cannot play the file"}, chapters, cover};
        // The first track in the expected language decides. The French track has the right count
        // but is passed over, the first English one has 2 chapters and fails, and the second
        // English one with 3 is not considered.
        QTest::newRow("second track of the language")
            << Inspection{true, {{"fra", 3}, {"eng", 2}, {"eng", 3}}, false} << true << true
            << QList<Check>{playable, {Kind::frameworkChapters, false, "2 in language eng"},
                            {Kind::frameworkCover, false, "not visible"}};
        // When no track has the language, the count is 0 and the detail lists the languages that
        // were found, which tells a wrong language apart from a file with no chapter track, the
        // next row.
        QTest::newRow("language not offered")
            << Inspection{true, {{"fra", 3}, {"deu", 3}}, true} << true << false
            << QList<Check>{playable, {Kind::frameworkChapters, false, "0 in language none of [\"fra\", \"deu\"]"}};
        QTest::newRow("no chapter track")
            << Inspection{true, {}, true} << true << false
            << QList<Check>{playable, {Kind::frameworkChapters, false, "0 in language none of []"}};
    }

    void mediaFrameworkChecks()
    {
        QFETCH(MediaInspector::Inspection, inspection);
        QFETCH(bool, chaptersOn);
        QFETCH(bool, coverOn);
        QFETCH(QList<Check>, expected);

        StubbedBook stub(goodDocument);
        Expectation expectation = goodExpectation();
        if (!chaptersOn)
            expectation.chapterStarts.clear();
        // goodDocument keeps its three chapters and its cover. With either turned off here,
        // ffprobe's check of it fails, for instance with "3 present although disabled", and the
        // report must still go on to the media framework.
        expectation.hasCover = coverOn;
        const OutputVerifier verifier(stub.tools, std::make_shared<FakeInspector>(inspection));
        const Report report = verifier.verify(stub.book, expectation);

        // Names only, because in the rows with chapters or cover off some of these seven have
        // failed. The framework's own checks begin at index 7 and are compared in full.
        QCOMPARE(names(report.checks.mid(0, 7)), (QStringList{"File", "Container", "Audio stream", "Duration",
                                                              "Chapters", "Metadata", "Cover"}));
        QCOMPARE(report.checks.mid(7), expected);
    }

    void failingMediaFrameworkEndsTheReport()
    {
        StubbedBook stub(goodDocument);
        const OutputVerifier verifier(stub.tools, std::make_shared<FakeInspector>(std::nullopt));
        const Report report = verifier.verify(stub.book, goodExpectation());

        // One file check, six from ffprobe and one failed playable check. The framework's chapter
        // and cover checks are absent although the expectation asks for both, since the inspection
        // gave no result to judge.
        QCOMPARE(report.checks.size(), 8);
        QVERIFY(report.checks.mid(1, 6) == OutputVerifier::probeChecks(goodDocument, goodExpectation()));
        QCOMPARE(report.checks.constLast(),
                 (Check{Kind::playable, false, "The file could not be read: broken moov"}));
        QVERIFY(!report.passed());
    }

    // Without an inspector of its own the verifier asks the helper in the tools' folder; a folder
    // without one fails the media framework's check alone, as any inspection failure does.
    void missingHelperFailsThePlayableCheck()
    {
        StubbedBook stub(goodDocument);
        const Report report = OutputVerifier(stub.tools).verify(stub.book, goodExpectation());

        QCOMPARE(report.checks.size(), 8);
        QVERIFY(report.checks.mid(1, 6) == OutputVerifier::probeChecks(goodDocument, goodExpectation()));
        // The detail contains the helper's path, which lies in a temporary folder with a new name
        // on each run, so it is taken from the tools.
        const QString helper = stub.tools.inspectorURL().toLocalFile();
        QCOMPARE(report.checks.constLast(),
                 (Check{Kind::playable, false,
                        "The media framework could not be set up: the inspector " + helper
                            + " could not be started: No such file or directory"}));
    }

    void unreadableDocumentEndsTheReport()
    {
        // Valid JSON with a number where the duration should be a string, the same refusal as in
        // unreadableDocument. Here it is seen through verify, which must stop after the container
        // check even though the inspector has a good answer ready.
        StubbedBook stub(R"({"format": {"duration": 6}})");
        const OutputVerifier verifier(stub.tools, std::make_shared<FakeInspector>(goodInspection()));
        const Report report = verifier.verify(stub.book, goodExpectation());
        QCOMPARE(names(report.checks), (QStringList{"File", "Container"}));
        QVERIFY(report.checks.constLast().detail.startsWith("ffprobe could not read the file: "));
    }

    void failingProbeEndsTheReport()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath(QStringLiteral("book.m4b")), 100);
        // The script's error output and its exit code both end up in the detail, without the
        // newline that echo adds.
        const OutputVerifier verifier(stubTools(dir, "echo 'moov atom not found' >&2\nexit 1\n"),
                                      std::make_shared<FakeInspector>(goodInspection()));
        const Report report = verifier.verify(QUrl::fromLocalFile(path), goodExpectation());
        QCOMPARE(report.checks.constLast(),
                 (Check{Kind::container, false, "ffprobe could not read the file: failed (exit code 1): moov atom not found"}));
        QCOMPARE(report.checks.size(), 2);
    }

    // The stand-in ffprobe tells its pid through a fifo once it runs, then hangs; the stop must
    // kill it rather than wait for it.
    void cancellingKillsTheProbe()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath(QStringLiteral("book.m4b")), 100);
        const QString started = dir.filePath(QStringLiteral("started"));
        QCOMPARE(::mkfifo(QFile::encodeName(started).constData(), 0600), 0);
        // $$ is the shell's pid, and exec puts sleep into that same process. The pid sent through
        // the fifo is thus the one that hangs, with no child left over once it is killed.
        const OutputVerifier verifier(stubTools(dir, "echo $$ > '" + QFile::encodeName(started) + "'\nexec sleep 600\n"),
                                      std::make_shared<FakeInspector>(goodInspection()));
        std::stop_source stop;
        // verify blocks until ffprobe ends, so it runs on a thread of its own. The lambda refers
        // to verifier, path and stop; the future is declared after them and waits for the thread
        // when destroyed, so they outlive the call.
        auto verifying = std::async(std::launch::async, [&] {
            return verifier.verify(QUrl::fromLocalFile(path), goodExpectation(), stop.get_token());
        });
        QFile startedPipe(started);
        // Opening a fifo for reading blocks until someone opens it for writing, so the test goes
        // on only once the script is running. A stop requested earlier could arrive before there
        // was a process to kill.
        QVERIFY(startedPipe.open(QIODevice::ReadOnly));
        const pid_t pid = startedPipe.readLine().trimmed().toInt();
        // toInt gives 0 for text that is no number, so an empty or garbled line is caught here.
        QVERIFY(pid > 0);
        stop.request_stop();
        const Report report = verifying.get();

        QCOMPARE(report.checks.size(), 2);
        // A cancelled run does not throw out of verify; it ends as a failed container check with
        // the cancellation as its reason.
        QCOMPARE(report.checks.constLast(),
                 (Check{Kind::container, false, "ffprobe could not read the file: The operation was cancelled."}));
        // get() has returned, so by now verify must have got rid of the process, not merely have
        // asked it to stop.
        QVERIFY(!TestSupport::processExists(pid));
    }

    void realFiles_data()
    {
        QTest::addColumn<bool>("withChaptersAndCover");
        QTest::newRow("chapters and cover") << true;
        QTest::newRow("plain") << false;
    }

    // Made and read by the real ffmpeg, ffprobe and GStreamer (through the inspector helper).
    void realFiles()
    {
        QFETCH(bool, withChaptersAndCover);

        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("book.m4b"));
        QString error;
        QVERIFY2(TestSupport::makeM4B(book, withChaptersAndCover, &error), qPrintable(error));
        // The framework's chapter check looks for a track in the expected language, so the chapter
        // track is marked as "eng" before the file is verified.
        if (withChaptersAndCover)
            MP4ChapterLanguage::set(QStringLiteral("eng"), QUrl::fromLocalFile(book));

        const Expectation expectation{6.0, withChaptersAndCover ? QList<double>{0, 2, 4} : QList<double>{},
                                      QStringLiteral("Book"), QStringLiteral("Ann"), withChaptersAndCover,
                                      QStringLiteral("eng")};
        const Report report = OutputVerifier(TestSupport::tools()).verify(QUrl::fromLocalFile(book), expectation);

        QVERIFY2(report.passed(), qPrintable(report.text()));
        // These eight appear for both rows. The two framework checks for chapters and cover come
        // last, and only for the book that is expected to have them.
        QStringList expectedNames{"File", "Container", "Audio stream", "Duration", "Chapters", "Metadata", "Cover",
                                  "Playable (media framework)"};
        if (withChaptersAndCover)
            expectedNames << "Chapters (media framework)" << "Cover (media framework)";
        QCOMPARE(names(report.checks), expectedNames);
        QCOMPARE(checkNamed(report.checks, "Container")->detail, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2, brand M4B "));

        // The same file judged against the other expectation fails where it differs.
        Expectation opposite = expectation;
        opposite.hasCover = !withChaptersAndCover;
        // The book with chapters is now expected to have none, and the plain one to have two, at 0
        // and 3 s.
        opposite.chapterStarts = withChaptersAndCover ? QList<double>{} : QList<double>{0, 3};
        const Report mismatched = OutputVerifier(TestSupport::tools()).verify(QUrl::fromLocalFile(book), opposite);
        QStringList failed = names(mismatched.failures());
        QStringList expectedFailures{"Chapters", "Cover"};
        // Expecting no chapters and no cover removes the framework's checks of them, so the full
        // book fails only ffprobe's two. The plain book is expected to have both and fails on each
        // side, four in all.
        if (!withChaptersAndCover)
            expectedFailures << "Chapters (media framework)" << "Cover (media framework)";
        QCOMPARE(failed, expectedFailures);
    }

};

Q_DECLARE_METATYPE(MediaInspector::Inspection)

QTEST_GUILESS_MAIN(OutputVerifierTest)
#include "OutputVerifierTest.moc"
