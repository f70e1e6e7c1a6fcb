/*
 * Checks how many bytes a book is expected to take once built, and how a floating-point byte count
 * becomes a 64-bit integer. Helper functions build chapters and books in memory. The data slots
 * turn them into rows of book, plan, settings and expected size, and the matching slots compare
 * each row with SizeEstimate. The expected figures follow seconds times bits per second divided by
 * 8, plus the cover's bytes.
 */
#include "state/SizeEstimate.h"

#include <QTest>
#include <QUuid>
#include <cmath>
#include <limits>

using BuildPlanner::Plan;
// QTest stores each table cell as a meta-type value, so the column types need this declaration at
// global scope before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(Audiobook)
Q_DECLARE_METATYPE(BuildPlanner::Plan)
Q_DECLARE_METATYPE(EncodingSettings)

namespace {

constexpr qint64 largest = std::numeric_limits<qint64>::max();

// Builds a chapter whose analysis has already succeeded. The URL is only a label, as the helper
// opens no file. Only the codec "aac" gets the "LC" value; other codecs get none.
Chapter readyChapter(const QString &name, double seconds, const AudioFormat &format, const QString &codec,
                     std::optional<qint64> bitrate)
{
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/books/") + name);
    const AudioFileInfo info(url, seconds, format, codec, codec == QLatin1String("aac") ? std::optional(QStringLiteral("LC")) : std::nullopt,
                             44100, 2, bitrate, {}, false, {});
    return Chapter{QUuid::createUuid(), url, name, Chapter::Analysis{Chapter::Analysis::Ready{info}}, std::nullopt};
}

// The 192 kbit/s here is the source's own rate. An hour at that rate would be 86,400,000 bytes, so
// an expected 57,600,000 shows that a re-encoded chapter is sized by the output rate.
Chapter mp3(const QString &name, double seconds)
{
    return readyChapter(name, seconds, AudioFormat{AudioFormat::Mp3{}}, QStringLiteral("mp3"), 192000);
}

Chapter aac(const QString &name, double seconds, std::optional<qint64> bitrate)
{
    return readyChapter(name, seconds, AudioFormat{AudioFormat::Aac{}}, QStringLiteral("aac"), bitrate);
}

// With coverBytes at 0 no cover is assigned. Otherwise the cover is filler of exactly that length,
// not a decodable image, because the estimate depends on its byte count.
Audiobook book(const QList<Chapter> &chapters, qsizetype coverBytes = 0)
{
    Audiobook result;
    result.chapters = chapters;
    if (coverBytes > 0)
        result.cover = Cover{QByteArray(coverBytes, '\xff'), 600, 600};
    return result;
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row,
// so renaming one means renaming both.
class SizeEstimateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void estimatedSize_data();
    void estimatedSize();
    void clampedBytes_data();
    void clampedBytes();
};

void SizeEstimateTest::estimatedSize_data()
{
    QTest::addColumn<Audiobook>("book");
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<EncodingSettings>("settings");
    QTest::addColumn<qint64>("bytes");

    const EncodingSettings defaults;
    const QList<Chapter> hour{mp3(QStringLiteral("hour.mp3"), 3600)};
    // 3600 s at 128,000 bit/s is 460,800,000 bits, or 57,600,000 bytes.
    QTest::newRow("MP3 re-encoded") << book(hour) << BuildPlanner::plan(hour, defaults) << defaults << qint64(57'600'000);
    QTest::newRow("with cover") << book(hour, 200'000) << BuildPlanner::plan(hour, defaults) << defaults
                                << qint64(57'800'000);
    // Mono 22.05 kHz: 160 kbit/s is above the encoder's limit, 128 kbit/s is the largest below it.
    const EncodingSettings lowMono{22050, EncodingSettings::Channels::mono, 160000};
    QTest::newRow("effective rate") << book(hour) << BuildPlanner::plan(hour, lowMono) << lowMono
                                    << qint64(57'600'000);

    // The first file gives 100 s * 64,000 / 8 = 800,000 bytes. The second has no known rate and
    // adds nothing, although it lasts 200 s.
    const QList<Chapter> copied{aac(QStringLiteral("a.m4a"), 100, 64000), aac(QStringLiteral("b.m4a"), 200, std::nullopt)};
    QTest::newRow("passthrough uses each file's rate") << book(copied) << BuildPlanner::plan(copied, defaults) << defaults
                                                       << qint64(800'000);

    // The copied file gives 800,000 bytes and the re-encoded one 100 s * 128,000 / 8 = 1,600,000.
    // Taking the 160 kbit/s of the settings unchanged would give 2,000,000 for the second.
    const QList<Chapter> mixed{aac(QStringLiteral("a.m4a"), 100, 64000), mp3(QStringLiteral("b.mp3"), 100)};
    // The re-encoded unit takes the target's format, mono 22.05 kHz as above.
    QTest::newRow("hybrid") << book(mixed)
                            << Plan{ProcessingMode::hybrid, std::nullopt, BuildPlanner::Target{22050, 1}, {true, false}}
                            << EncodingSettings{44100, EncodingSettings::Channels::stereo, 160000} << qint64(800'000 + 1'600'000);

    // At 128 kbit/s each of these 1000 s chapters would add 16,000,000 bytes if its analysis state
    // were ignored.
    Chapter pending = mp3(QStringLiteral("later.mp3"), 1000);
    pending.analysis = Chapter::Analysis{Chapter::Analysis::Pending{}};
    Chapter failed = mp3(QStringLiteral("broken.mp3"), 1000);
    failed.analysis = Chapter::Analysis{Chapter::Analysis::Failed{QStringLiteral("no")}};
    const QList<Chapter> partlyReady{pending, mp3(QStringLiteral("hour.mp3"), 3600), failed};
    QTest::newRow("unready chapters add nothing") << book(partlyReady) << BuildPlanner::plan(partlyReady, defaults)
                                                  << defaults << qint64(57'600'000);
    QTest::newRow("empty book, cover only") << book({}, 1234) << Plan{} << defaults << qint64(1234);

    // The audio alone already reaches the 64-bit limit, so adding the 10 cover bytes must leave
    // the result there instead of wrapping to a negative number.
    const QList<Chapter> endless{mp3(QStringLiteral("endless.mp3"), 1e300)};
    QTest::newRow("sum past 64 bits, cover on top") << book(endless, 10) << Plan{} << defaults << largest;
    const QList<Chapter> infinite{mp3(QStringLiteral("a.mp3"), std::numeric_limits<double>::infinity())};
    QTest::newRow("infinite sum") << book(infinite) << Plan{} << defaults << largest;
    // An undefined duration counts as 0 bytes of audio, which leaves just the 10 bytes of the
    // cover.
    const QList<Chapter> undefined{mp3(QStringLiteral("a.mp3"), std::nan(""))};
    QTest::newRow("not a number") << book(undefined, 10) << Plan{} << defaults << qint64(10);
}

void SizeEstimateTest::estimatedSize()
{
    QFETCH(Audiobook, book);
    QFETCH(Plan, plan);
    QFETCH(EncodingSettings, settings);
    QFETCH(qint64, bytes);
    QCOMPARE(SizeEstimate::estimatedSize(book, plan, settings), bytes);
}

void SizeEstimateTest::clampedBytes_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("NaN") << std::nan("") << qint64(0);
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << qint64(0);
    QTest::newRow("negative") << -5.5 << qint64(0);
    QTest::newRow("fraction") << 0.875 << qint64(0);
    QTest::newRow("truncated") << 57'600'000.9 << qint64(57'600'000);
    // Doubles just below 2^63 are 1024 apart, so this is the largest one that still converts
    // exactly. The qint64 maximum, 2^63 - 1, has no double of its own and rounds up to 2^63; a
    // bound check against it must therefore treat 2^63 itself as too large, as the next row
    // requires.
    QTest::newRow("largest below 2^63") << std::nextafter(9223372036854775808.0, 0.0) << qint64(9223372036854774784);
    QTest::newRow("2^63") << 9223372036854775808.0 << largest;
    QTest::newRow("1e300") << 1e300 << largest;
    QTest::newRow("+inf") << std::numeric_limits<double>::infinity() << largest;
}

void SizeEstimateTest::clampedBytes()
{
    QFETCH(double, value);
    QFETCH(qint64, bytes);
    QCOMPARE(SizeEstimate::clampedBytes(value), bytes);
}

// Runs the slots without creating an application object. The moc include must follow because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(SizeEstimateTest)
#include "SizeEstimateTest.moc"
