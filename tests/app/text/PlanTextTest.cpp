/*
 * Checks the wording for a build plan and the readable names of audio codecs. One pair of
 * functions builds plans and compares their summary, the reason for re-encoding and the file
 * counts; the other maps codec identifiers to names. The two meet in the “not AAC” rows, where a
 * codec's readable name is part of the reason. The English translation is installed first, as the
 * expected texts are English.
 */
#include "text/AppTranslations.h"
#include "text/AudioFormatName.h"
#include "text/PlanText.h"

#include <QTest>

using BuildPlanner::Plan;
using BuildPlanner::Reason;
// Both types serve as test columns, which Qt Test stores by their meta-type.
Q_DECLARE_METATYPE(BuildPlanner::Plan)
Q_DECLARE_METATYPE(std::optional<QString>)

class PlanTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void describe_data();
    void describe();
    void codecNames_data();
    void codecNames();
};

void PlanTextTest::initTestCase()
{
    QVERIFY(AppTranslations::install(QLocale(QLocale::English)));
}

void PlanTextTest::describe_data()
{
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<std::optional<QString>>("reason");
    QTest::addColumn<qsizetype>("reencoded");
    QTest::addColumn<qsizetype>("total");

    // Wraps any kind of reason into a transcoding plan with no target and no per-file flags. With
    // no flags there is nothing to count, which is why these rows expect 0 of 0.
    const auto transcode = [](auto reason) {
        return Plan{ProcessingMode::transcode, Reason{reason}, std::nullopt, {}};
    };
    // No value at all, which is not the same as an empty text: a plan without a reason must give
    // no reason.
    const std::optional<QString> none;

    QTest::newRow("passthrough") << Plan{ProcessingMode::passthrough, std::nullopt, std::nullopt, {}}
                                 << "Passthrough, no re-encoding" << none << qsizetype(0) << qsizetype(0);
    // A default plan reads as transcoding without a reason.
    QTest::newRow("transcode without files") << Plan{} << "Re-encoding to AAC" << none << qsizetype(0) << qsizetype(0);
    // A false flag marks a file that is re-encoded, as the single {false} in the next row shows
    // with its 1 of 1. Here two of the four flags are false, which gives 2 of 4.
    QTest::newRow("hybrid 2 of 4")
        << Plan{ProcessingMode::hybrid, Reason{Reason::FormatMismatch{"b.m4a"}}, BuildPlanner::Target{44100, 2},
                {true, false, true, false}}
        << "Re-encoding 2 of 4 files" << std::optional<QString>("“b.m4a” has a different sample rate or channel count.")
        << qsizetype(2) << qsizetype(4);
    // With a single file the summary must say “file”, not “files”.
    QTest::newRow("hybrid of one")
        << Plan{ProcessingMode::hybrid, Reason{Reason::PartialFile{"a.m4b"}}, BuildPlanner::Target{22050, 1}, {false}}
        << "Re-encoding 1 of 1 file"
        << std::optional<QString>("Only some chapters of “a.m4b” are used, so they are re-encoded.") << qsizetype(1)
        << qsizetype(1);
    // The file name contains “%2” and must come out unchanged. Were the name filled in first and
    // the codec's name after it, “FLAC” would land inside the file name.
    QTest::newRow("not AAC") << transcode(Reason::NotAAC{"Intro %2.flac", "flac"})
                             << "Re-encoding to AAC" << std::optional<QString>("“Intro %2.flac” is FLAC, not AAC.")
                             << qsizetype(0) << qsizetype(0);
    QTest::newRow("not AAC, PCM") << transcode(Reason::NotAAC{"take.wav", "pcm_s24le"})
                                  << "Re-encoding to AAC"
                                  << std::optional<QString>("“take.wav” is uncompressed audio, not AAC.")
                                  << qsizetype(0) << qsizetype(0);
    QTest::newRow("profile") << transcode(Reason::UnsupportedProfile{"x.m4a", "HE-AAC"})
                             << "Re-encoding to AAC"
                             << std::optional<QString>("“x.m4a” uses HE-AAC, which is re-encoded to AAC-LC.")
                             << qsizetype(0) << qsizetype(0);
    QTest::newRow("hidden audio") << transcode(Reason::HiddenAudio{"trimmed.m4a"}) << "Re-encoding to AAC"
                                  << std::optional<QString>("“trimmed.m4a” holds audio that players skip, so it is re-encoded.")
                                  << qsizetype(0) << qsizetype(0);
    // This reason comes from a setting, not from a file, so the text names no file.
    QTest::newRow("always") << transcode(Reason::AlwaysReencode{}) << "Re-encoding to AAC"
                            << std::optional<QString>("“Re-encode: Always” is selected in Settings.") << qsizetype(0)
                            << qsizetype(0);
}

void PlanTextTest::describe()
{
    QFETCH(Plan, plan);
    QFETCH(QString, summary);
    QFETCH(std::optional<QString>, reason);
    QFETCH(qsizetype, reencoded);
    QFETCH(qsizetype, total);
    QCOMPARE(PlanText::summary(plan), summary);
    QCOMPARE(PlanText::reasonText(plan), reason);
    // The parentheses keep the comma between the braces from splitting the macro's arguments.
    QCOMPARE(PlanText::hybridCounts(plan), (PlanText::HybridCounts{reencoded, total}));
}

void PlanTextTest::codecNames_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("name");
    QTest::newRow("mp3") << "mp3" << "MP3";
    // This row passes whether the name is looked up or just put in capitals; the “Opus” row below
    // tells the two apart.
    QTest::newRow("MP3") << "MP3" << "MP3";
    QTest::newRow("flac") << "flac" << "FLAC";
    QTest::newRow("alac") << "alac" << "Apple Lossless";
    QTest::newRow("vorbis") << "vorbis" << "Ogg Vorbis";
    QTest::newRow("opus") << "opus" << "Opus";
    // Known codecs are matched with their exact case. “Opus” is not the known “opus”, so it is
    // treated like an unknown codec and put in capitals.
    QTest::newRow("Opus") << "Opus" << "OPUS";
    QTest::newRow("pcm_s16le") << "pcm_s16le" << "uncompressed audio";
    // Only names that go on after “pcm”, like “pcm_s16le”, count as uncompressed audio. The bare
    // word is handled as an unknown codec.
    QTest::newRow("pcm alone") << "pcm" << "PCM";
    QTest::newRow("wmav2") << "wmav2" << "WMA";
    QTest::newRow("wmapro") << "wmapro" << "WMA";
    QTest::newRow("aac") << "aac" << "AAC";
    QTest::newRow("ac3") << "ac3" << "AC3";
    // Starting with a known name is not enough: “mp3float” is put in capitals as a whole and does
    // not become “MP3”.
    QTest::newRow("mp3float") << "mp3float" << "MP3FLOAT";
    QTest::newRow("empty") << "" << "";
}

void PlanTextTest::codecNames()
{
    QFETCH(QString, codec);
    QFETCH(QString, name);
    QCOMPARE(AudioFormatName::name(codec), name);
}

QTEST_GUILESS_MAIN(PlanTextTest)
#include "PlanTextTest.moc"
