/*
 * Checks how a book's audio is to be built: copied as it is, re-encoded, or a hybrid in which some
 * units are copied and the rest encoded to match them. Data rows feed plan() with file
 * descriptions, cut flags and settings, and compare the mode, the reason, the target format and
 * the copy flags. Further tests cover the overload that first turns chapters into units, the check
 * of a single file, and what a finished plan answers about copying, encoder settings and bitrate.
 * No audio file is opened; the infos are made up in memory, and describe() turns plans into text
 * so that a failed comparison can be read.
 */
#include "TestSupport.h"

#include "plan/BuildPlanner.h"

#include <QTest>

using namespace BuildPlanner;

// Declared so that plans and optional sample positions can be stored in data columns and fetched
// back by type.
Q_DECLARE_METATYPE(BuildPlanner::Plan)
Q_DECLARE_METATYPE(std::optional<qint64>)

class BuildPlannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void planning_data();
    void planning();
    void planningFromChapters();
    void editStarts_data();
    void editStarts();
    void modeOfOneFile();
    void copiesFile_data();
    void copiesFile();
    void encodingSettings_data();
    void encodingSettings();
    void bitrates_data();
    void bitrates();
    void averageBitrates_data();
    void averageBitrates();
};

namespace {

using Infos = QList<AudioFileInfo>;
using Flags = QList<bool>;

// The defaults describe a file that can be copied: AAC-LC, 44100 Hz, stereo. Only the exact codec
// text "aac" gets the Aac format; others, "AAC" and "opus" included, get Mp3. The bitrate is left
// unset.
AudioFileInfo file(const QString &name, double duration, int sampleRate = 44100, int channels = 2,
                   const QString &codec = QStringLiteral("aac"),
                   const std::optional<QString> &profile = QStringLiteral("LC"))
{
    const AudioFormat format = codec == QLatin1String("aac") ? AudioFormat{AudioFormat::Aac{}}
                                                             : AudioFormat{AudioFormat::Mp3{}};
    return AudioFileInfo(QUrl::fromLocalFile(QStringLiteral("/books/") + name), duration, format, codec,
                         profile, sampleRate, channels, std::nullopt, {}, false, {});
}

AudioFileInfo mp3(const QString &name, double duration)
{
    return file(name, duration, 44100, 2, QStringLiteral("mp3"), std::nullopt);
}

// When everything is copied there is nothing to explain or to match, so reason, target and flags
// are all empty.
Plan passthrough()
{
    return Plan{ProcessingMode::passthrough, std::nullopt, std::nullopt, {}};
}

// The reason is optional because a book without units is planned as a transcode with nothing to
// blame. Target and flags stay empty: no unit is copied, so no format has to be matched.
Plan transcode(const std::optional<Reason> &reason)
{
    return Plan{ProcessingMode::transcode, reason, std::nullopt, {}};
}

// The flags run parallel to the units, and the target is the format that the re-encoded units must
// share with the copied ones.
Plan hybrid(const Reason &reason, Target target, const Flags &copy)
{
    return Plan{ProcessingMode::hybrid, reason, target, copy};
}

Reason notAAC(const QString &name, const QString &codec = QStringLiteral("mp3"))
{
    return Reason{Reason::NotAAC{name, codec}};
}

Reason mismatch(const QString &name)
{
    return Reason{Reason::FormatMismatch{name}};
}

Reason partial(const QString &name)
{
    return Reason{Reason::PartialFile{name}};
}

Reason hidden(const QString &name)
{
    return Reason{Reason::HiddenAudio{name}};
}

// An AAC-LC file whose edit list has a player start `start` samples into its stored audio.
AudioFileInfo edited(const QString &name, double duration, qint64 start, bool single = true)
{
    AudioFileInfo info = file(name, duration);
    // The end lies the full duration after the start, in samples at 44100 Hz: 100 seconds from
    // 1024 ends at 4411024. Passing false for single stands for an edit list that a copy cannot
    // follow.
    info.edit = AudioFileInfo::EditedAudio{single, start, start + qint64(duration * 44100)};
    return info;
}

// Gives each kind of reason its own wording, so two different reasons never compare equal as text
// merely because they name the same file.
QString describe(const std::optional<Reason> &reason)
{
    if (!reason)
        return QStringLiteral("none");
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            // Branches are picked at compile time by the type held in the variant. The last else
            // takes whatever is not named above, so a new kind of reason needs its own branch to
            // be told apart.
            if constexpr (std::is_same_v<T, Reason::NotAAC>)
                return QStringLiteral("notAAC %1 %2").arg(value.fileName, value.codec);
            else if constexpr (std::is_same_v<T, Reason::UnsupportedProfile>)
                return QStringLiteral("unsupportedProfile %1 %2").arg(value.fileName, value.profile);
            else if constexpr (std::is_same_v<T, Reason::FormatMismatch>)
                return QStringLiteral("formatMismatch ") + value.fileName;
            else if constexpr (std::is_same_v<T, Reason::PartialFile>)
                return QStringLiteral("partialFile ") + value.fileName;
            else if constexpr (std::is_same_v<T, Reason::HiddenAudio>)
                return QStringLiteral("hiddenAudio ") + value.fileName;
            else
                return QStringLiteral("alwaysReencode");
        },
        reason->value);
}

QString describe(const Plan &plan)
{
    QStringList flags;
    for (const bool flag : plan.copy)
        flags << (flag ? QStringLiteral("true") : QStringLiteral("false"));
    const QString target = plan.target ? QStringLiteral("%1/%2").arg(plan.target->sampleRate).arg(plan.target->channels)
                                       : QStringLiteral("none");
    // The mode appears as its enum number. The three texts go in through one arg() call, which
    // replaces them in a single pass, so a percent sign in a file name is not taken for a
    // placeholder.
    return QStringLiteral("mode %1, reason %2, target %3, copy [%4]")
        .arg(int(plan.mode))
        .arg(describe(plan.reason), target, flags.join(QLatin1Char(',')));
}

} // namespace

void BuildPlannerTest::planning_data()
{
    QTest::addColumn<Infos>("units");
    QTest::addColumn<Flags>("cut");
    QTest::addColumn<bool>("alwaysReencode");
    QTest::addColumn<Plan>("expected");

    const AudioFileInfo a = file(QStringLiteral("a.m4a"), 600);
    const AudioFileInfo b = mp3(QStringLiteral("b.mp3"), 300);
    const AudioFileInfo c = file(QStringLiteral("c.m4a"), 300, 48000);
    const Target cd{44100, 2};

    // An empty book is not a passthrough, although no unit stands in the way of copying.
    QTest::newRow("no units") << Infos() << Flags() << false << transcode(std::nullopt);
    QTest::newRow("no units, always re-encode")
        << Infos() << Flags() << true << transcode(Reason{Reason::AlwaysReencode{}});
    QTest::newRow("one AAC-LC file") << Infos{a} << Flags() << false << passthrough();
    // A profile that was not reported does not stop an AAC file from being copied.
    QTest::newRow("profile not reported")
        << Infos{file(QStringLiteral("1"), 10, 44100, 2, QStringLiteral("aac"), std::nullopt),
                 file(QStringLiteral("2"), 10, 44100, 2, QStringLiteral("aac"), std::nullopt),
                 file(QStringLiteral("3"), 10, 44100, 2, QStringLiteral("aac"), std::nullopt)}
        << Flags() << false << passthrough();
    // Six channels are no obstacle while the units agree on one format, since nothing has to be
    // encoded to match them.
    QTest::newRow("5.1 files of one format pass through")
        << Infos{file(QStringLiteral("1"), 10, 48000, 6), file(QStringLiteral("2"), 10, 48000, 6)}
        << Flags() << false << passthrough();
    QTest::newRow("always re-encode a copyable book")
        << Infos{a} << Flags() << true << transcode(Reason{Reason::AlwaysReencode{}});
    // 600 of 1200 seconds can be copied, which is just enough for a hybrid. The reason names
    // b.mp3, the first unit that cannot be copied, not c.m4a, whose sample rate differs.
    QTest::newRow("hybrid at 600/300/300")
        << Infos{a, b, c} << Flags() << false << hybrid(notAAC(QStringLiteral("b.mp3")), cd, {true, false, false});
    // One second less leaves 599 of 1199, under half, so the whole book is re-encoded.
    QTest::newRow("transcode at 599/300/300")
        << Infos{file(QStringLiteral("a.m4a"), 599), b, c} << Flags() << false
        << transcode(notAAC(QStringLiteral("b.mp3")));
    // Both formats hold 100 seconds. The first one met becomes the target, and its 100 of 200
    // seconds are enough for a hybrid.
    QTest::newRow("tie goes to the format met first")
        << Infos{file(QStringLiteral("x"), 100, 48000), file(QStringLiteral("y"), 100, 44100)}
        << Flags() << false << hybrid(mismatch(QStringLiteral("y")), Target{48000, 2}, {true, false});
    QTest::newRow("tie in the other order")
        << Infos{file(QStringLiteral("y"), 100, 44100), file(QStringLiteral("x"), 100, 48000)}
        << Flags() << false << hybrid(mismatch(QStringLiteral("x")), cd, {true, false});
    // Durations are added up per format: y and z together bring 120 seconds against 100 for x, so
    // the target is theirs although x comes first.
    QTest::newRow("a later format wins only when strictly longer")
        << Infos{file(QStringLiteral("x"), 100, 48000), file(QStringLiteral("y"), 60, 22050, 1),
                 file(QStringLiteral("z"), 60, 22050, 1)}
        << Flags() << false << hybrid(mismatch(QStringLiteral("x")), Target{22050, 1}, {false, true, true});
    // The HE-AAC unit has the target's sample rate and channels and is still re-encoded; the
    // reason carries the profile as reported.
    QTest::newRow("unsupported profile first")
        << Infos{file(QStringLiteral("he.m4a"), 100, 44100, 2, QStringLiteral("aac"), QStringLiteral("HE-AAC")),
                 file(QStringLiteral("2"), 100), file(QStringLiteral("3"), 100)}
        << Flags() << false
        << hybrid(Reason{Reason::UnsupportedProfile{QStringLiteral("he.m4a"), QStringLiteral("HE-AAC")}}, cd,
                  {false, true, true});
    QTest::newRow("codec compared case-sensitively")
        << Infos{file(QStringLiteral("1"), 10, 44100, 2, QStringLiteral("AAC"))} << Flags() << false
        << transcode(notAAC(QStringLiteral("1"), QStringLiteral("AAC")));
    // The two files agree with each other, but a sample rate of 0 is not a format that can be
    // copied, so there is no target.
    QTest::newRow("sample rate 0")
        << Infos{file(QStringLiteral("1"), 10, 0, 2), file(QStringLiteral("2"), 10, 0, 2)} << Flags() << false
        << transcode(mismatch(QStringLiteral("1")));
    QTest::newRow("channels 0 never copied")
        << Infos{file(QStringLiteral("1"), 100), file(QStringLiteral("2"), 50, 44100, 0)} << Flags() << false
        << hybrid(mismatch(QStringLiteral("2")), cd, {true, false});
    // Each unit is only part of its file, so neither can be copied whole and nothing is left to
    // build a hybrid around.
    QTest::newRow("two cut units of one file")
        << Infos{file(QStringLiteral("one.m4a"), 50), file(QStringLiteral("one.m4a"), 50)} << Flags{true, true}
        << false << transcode(partial(QStringLiteral("one.m4a")));
    QTest::newRow("cut unit in a hybrid")
        << Infos{file(QStringLiteral("1"), 100), file(QStringLiteral("2"), 50)} << Flags{false, true} << false
        << hybrid(partial(QStringLiteral("2")), cd, {true, false});
    // The flag list may be shorter than the unit list; the second unit has no flag and is treated
    // as uncut.
    QTest::newRow("missing cut flags count as false")
        << Infos{file(QStringLiteral("1"), 100), file(QStringLiteral("2"), 50)} << Flags{false} << false
        << passthrough();
    // The surround file does not count as copyable once formats differ, however long it is. That
    // leaves 50 of 950 seconds, too few for a hybrid.
    QTest::newRow("5.1 unit never copied in a hybrid")
        << Infos{file(QStringLiteral("surround"), 900, 48000, 6), file(QStringLiteral("2"), 50, 44100, 2)}
        << Flags() << false << transcode(mismatch(QStringLiteral("2")));
    // The surround file comes first and is just as long, yet it cannot win the tie: the stereo
    // format becomes the target with 100 of 200 seconds.
    QTest::newRow("5.1 unit re-encoded beside a stereo majority")
        << Infos{file(QStringLiteral("surround"), 100, 48000, 6), file(QStringLiteral("2"), 100)}
        << Flags() << false << hybrid(mismatch(QStringLiteral("surround")), cd, {false, true});
    QTest::newRow("exactly half is hybrid")
        << Infos{file(QStringLiteral("1"), 100), mp3(QStringLiteral("2.mp3"), 100)} << Flags() << false
        << hybrid(notAAC(QStringLiteral("2.mp3")), cd, {true, false});
    QTest::newRow("an edit list that skips the priming alone")
        << Infos{edited(QStringLiteral("1"), 100, 1024), edited(QStringLiteral("2"), 100, 2112),
                 edited(QStringLiteral("3"), 100, 0)}
        << Flags() << false << passthrough();
    // The start is sample 89224, two seconds beyond the 1024 of priming. A plain copy would bring
    // that skipped audio back, so the file is re-encoded.
    QTest::newRow("an edit list that hides audio, alone")
        << Infos{edited(QStringLiteral("hidden.m4a"), 100, 1024 + 2 * 44100)} << Flags() << false
        << transcode(hidden(QStringLiteral("hidden.m4a")));
    // The start is 87 frames of 1024 samples, or 89088. Whole frames are skipped, and the unit is
    // still not copied.
    QTest::newRow("an edit list that hides audio, in a hybrid")
        << Infos{file(QStringLiteral("1"), 100), edited(QStringLiteral("hidden.m4a"), 50, 1024 + 86 * 1024)}
        << Flags() << false << hybrid(hidden(QStringLiteral("hidden.m4a")), cd, {true, false});
    // This list starts at 0 and skips nothing; being marked as not single is enough to rule out a
    // copy.
    QTest::newRow("an edit list a copy cannot follow")
        << Infos{file(QStringLiteral("1"), 100), edited(QStringLiteral("paused.m4a"), 50, 0, false)}
        << Flags() << false << hybrid(hidden(QStringLiteral("paused.m4a")), cd, {true, false});
    QTest::newRow("a cut unit says so before its edit list")
        << Infos{file(QStringLiteral("1"), 100), edited(QStringLiteral("2"), 50, 1624)} << Flags{false, true}
        << false << hybrid(partial(QStringLiteral("2")), cd, {true, false});
    // With no copyable unit there is no target, and the reason names the first file.
    QTest::newRow("no candidate")
        << Infos{mp3(QStringLiteral("1.mp3"), 100), mp3(QStringLiteral("2.mp3"), 100)} << Flags() << false
        << transcode(notAAC(QStringLiteral("1.mp3")));
}

void BuildPlannerTest::planning()
{
    QFETCH(Infos, units);
    QFETCH(Flags, cut);
    QFETCH(bool, alwaysReencode);
    QFETCH(Plan, expected);
    EncodingSettings settings;
    settings.policy = alwaysReencode ? EncodingSettings::Policy::alwaysReencode : EncodingSettings::Policy::automatic;
    const Plan actual = plan(units, cut, settings);
    // The text comparison comes first because its failure message shows both plans; the equality
    // check after it compares the plans themselves.
    QCOMPARE(describe(actual), describe(expected));
    QVERIFY(actual == expected);
}

void BuildPlannerTest::editStarts_data()
{
    using End = std::optional<qint64>;
    QTest::addColumn<qint64>("start");
    QTest::addColumn<End>("end");
    QTest::addColumn<bool>("copied");
    const qint64 twoSeconds = 2 * 44100;
    // Adds three rows for one start, with differing ends but the same expected result, so the end
    // must not influence the choice. For start 0 the ends are 4410000, 4366200 and none.
    const auto row = [&](const char *name, qint64 start, bool copied) {
        // Where the list ends a player stops; a copy ends there too, whatever the start.
        QTest::addRow("%s, to the end", name) << start << End(start + 100 * 44100) << copied;
        QTest::addRow("%s, a second early inside a frame", name) << start << End(start + 99 * 44100 + 300) << copied;
        QTest::addRow("%s, no end", name) << start << End() << copied;
    };
    row("no priming", 0, true);
    row("ffmpeg's priming", 1024, true);
    row("ffmpeg's priming and 128 samples", 1152, true);
    row("two frames of priming", 2048, true);
    row("Apple's priming", 2112, true);
    row("Apple's priming and half a frame", 2624, true);
    row("two frames of priming and one frame", 3072, true);
    // The last start still copied is 2112 + 1024 = 3136; the next row, one sample later at 3137,
    // must be re-encoded.
    row("Apple's priming and one frame", 2112 + 1024, true);
    row("Apple's priming and a frame and a sample", 2112 + 1025, false);
    row("two seconds", twoSeconds, false);
    row("ffmpeg's priming and two seconds", 1024 + twoSeconds, false);
}

// Only a start that skips audio of the file's own sends the file to be re-encoded; a start within a
// frame past an encoder's priming is copied.
void BuildPlannerTest::editStarts()
{
    QFETCH(qint64, start);
    QFETCH(std::optional<qint64>, end);
    QFETCH(bool, copied);
    // The file under test sits beside a copyable one of equal length. If it is refused, exactly
    // half of the book can still be copied, so the outcome is a hybrid with flags true, false.
    AudioFileInfo info = file(QStringLiteral("2.m4a"), 100);
    info.edit = AudioFileInfo::EditedAudio{true, start, end};
    const Plan planned = plan(Infos{file(QStringLiteral("1.m4a"), 100), info}, Flags(), EncodingSettings());
    const Plan expected = copied ? passthrough() : hybrid(hidden(QStringLiteral("2.m4a")), Target{44100, 2}, {true, false});
    QCOMPARE(describe(planned), describe(expected));
}

void BuildPlannerTest::planningFromChapters()
{
    const AudioFileInfo whole = file(QStringLiteral("whole.m4a"), 100);
    const AudioFileInfo split = file(QStringLiteral("split.m4a"), 100);
    // Builds a ready chapter; its segment, in seconds, is empty when the chapter covers the whole
    // file.
    auto chapter = [](const AudioFileInfo &info, std::optional<Chapter::Segment> segment) {
        Chapter made{QUuid::createUuid(), info.url, info.filename, {}, segment};
        made.analysis.value = Chapter::Analysis::Ready{info};
        return made;
    };
    // The split file's two contiguous chapters form one whole unit; the pending one is left out.
    QList<Chapter> chapters{chapter(whole, std::nullopt), chapter(split, Chapter::Segment{0, 40}),
                            chapter(split, Chapter::Segment{40, 100}),
                            Chapter{QUuid::createUuid(), whole.url, QStringLiteral("p"), {}, std::nullopt}};
    QCOMPARE(describe(plan(chapters, EncodingSettings())), describe(passthrough()));

    // Cut apart, the split file's second half lands after another file: two cut units.
    chapters = {chapter(split, Chapter::Segment{0, 40}), chapter(whole, std::nullopt),
                chapter(split, Chapter::Segment{40, 100})};
    // The units are split, whole, split, in chapter order. Only the middle one is complete, and
    // its 100 of 200 seconds just allow a hybrid.
    QCOMPARE(describe(plan(chapters, EncodingSettings())),
             describe(hybrid(partial(QStringLiteral("split.m4a")), Target{44100, 2}, {false, true, false})));
}

void BuildPlannerTest::modeOfOneFile()
{
    QCOMPARE(mode(file(QStringLiteral("1"), 10)), ProcessingMode::passthrough);
    // Judged alone, a six-channel file can be copied, in line with the passthrough row in
    // planning_data().
    QCOMPARE(mode(file(QStringLiteral("1"), 10, 44100, 6)), ProcessingMode::passthrough);
    QCOMPARE(mode(mp3(QStringLiteral("1"), 10)), ProcessingMode::transcode);
    QCOMPARE(mode(file(QStringLiteral("1"), 10, 0, 2)), ProcessingMode::transcode);
    // An empty result means that nothing prevents copying.
    QVERIFY(!incompatibility(file(QStringLiteral("1"), 10)));
    // The codec is checked before the profile and the format.
    QCOMPARE(describe(incompatibility(file(QStringLiteral("1"), 10, 0, 0, QStringLiteral("opus"), QStringLiteral("x")))),
             describe(notAAC(QStringLiteral("1"), QStringLiteral("opus"))));
}

void BuildPlannerTest::copiesFile_data()
{
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<Flags>("copied");
    // The hybrid has three flags, so the expected values at -1 and 3 are false: an index outside
    // the list is never copied.
    const Plan mixed = hybrid(mismatch(QStringLiteral("x")), Target{44100, 2}, {true, false, true});
    // Indexes -1 to 3.
    QTest::newRow("hybrid") << mixed << Flags{false, true, false, true, false};
    // A passthrough plan has no flags at all and must still answer true for each index, even those
    // out of range.
    QTest::newRow("passthrough") << passthrough() << Flags{true, true, true, true, true};
    QTest::newRow("transcode") << transcode(std::nullopt) << Flags{false, false, false, false, false};
}

void BuildPlannerTest::copiesFile()
{
    QFETCH(Plan, plan);
    QFETCH(Flags, copied);
    // The expected list begins at index -1, hence the shift by one. qsizetype is signed, so the
    // loop can start below zero.
    for (qsizetype index = -1; index < copied.size() - 1; ++index)
        QCOMPARE(plan.copiesFile(index), copied[index + 1]);
}

void BuildPlannerTest::encodingSettings_data()
{
    QTest::addColumn<std::optional<Target>>("target");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    // Without a target the encoder falls back to 44100 Hz stereo.
    QTest::newRow("no target") << std::optional<Target>() << 44100 << 2;
    QTest::newRow("mono") << std::optional<Target>(Target{22050, 1}) << 22050 << 1;
    QTest::newRow("stereo") << std::optional<Target>(Target{48000, 2}) << 48000 << 2;
}

void BuildPlannerTest::encodingSettings()
{
    QFETCH(std::optional<Target>, target);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    EncodingSettings settings;
    // These two values are not the target's business and must come through unchanged; only sample
    // rate and channels may be replaced.
    settings.bitrate = 96000;
    settings.enableChapters = false;
    EncodingSettings expected = settings;
    expected.sampleRate = sampleRate;
    expected.channels = channels == 1 ? EncodingSettings::Channels::mono : EncodingSettings::Channels::stereo;
    const Plan plan{ProcessingMode::hybrid, std::nullopt, target, {}};
    QCOMPARE(plan.encodingSettings(settings), expected);
}

void BuildPlannerTest::bitrates_data()
{
    // The hybrid rows encode at these 64000 bits per second, and the passthrough row must ignore
    // them: its result is the mean of 96000 and 128000 over equal durations, 112000.
    const EncodingSettings request = TestSupport::encoding(44100, EncodingSettings::Channels::stereo, 64000);
    const QList<AudioFileInfo> halves{TestSupport::timedInfo(100, 96000), TestSupport::timedInfo(100, 128000)};
    BuildPlanner::Plan mixed{ProcessingMode::hybrid, std::nullopt, BuildPlanner::Target{44100, 2}, {true, false}};
    BuildPlanner::Plan highRate{ProcessingMode::hybrid, std::nullopt, BuildPlanner::Target{96000, 1}, {true}};

    QTest::addColumn<BuildPlanner::Plan>("plan");
    QTest::addColumn<QList<AudioFileInfo>>("infos");
    QTest::addColumn<EncodingSettings>("settings");
    QTest::addColumn<int>("bitrate");
    QTest::newRow("passthrough") << BuildPlanner::Plan{ProcessingMode::passthrough, {}, {}, {}} << halves << request
                                 << 112000;
    // The request of 320000 is too much for 22050 Hz mono and comes down to 128000, while in the
    // next row 150000 at 96000 Hz stereo is kept.
    QTest::newRow("transcode") << BuildPlanner::Plan{ProcessingMode::transcode, {}, {}, {}} << halves
                               << TestSupport::encoding(22050, EncodingSettings::Channels::mono, 320000) << 128000;
    QTest::newRow("transcode at 96000") << BuildPlanner::Plan{ProcessingMode::transcode, {}, {}, {}} << halves
                                        << TestSupport::encoding(96000, EncodingSettings::Channels::stereo, 150000) << 150000;
    // The copied unit counts with its own 96000 and the re-encoded one with the requested 64000,
    // each for 100 seconds, which gives 80000.
    QTest::newRow("hybrid") << mixed << halves << request << 80000;
    // The plan has one flag for two units. The second counts as re-encoded at 64000, so the result
    // is again 80000.
    QTest::newRow("hybrid, unit past the flags") << highRate << halves << request << 80000;
    // With no durations to weigh, the requested bitrate is the answer.
    QTest::newRow("hybrid without units") << mixed << QList<AudioFileInfo>() << request << 64000;
}

void BuildPlannerTest::bitrates()
{
    QFETCH(BuildPlanner::Plan, plan);
    QFETCH(QList<AudioFileInfo>, infos);
    QFETCH(EncodingSettings, settings);
    QFETCH(int, bitrate);
    QCOMPARE(plan.bitrate(infos, settings), bitrate);
}

void BuildPlannerTest::averageBitrates_data()
{
    QTest::addColumn<QList<AudioFileInfo>>("infos");
    QTest::addColumn<int>("bitrate");
    // Weighted by duration: (100 * 64000 + 300 * 128000) / 400 = 112000.
    QTest::newRow("weighted") << QList<AudioFileInfo>{TestSupport::timedInfo(100, 64000), TestSupport::timedInfo(300, 128000)} << 112000;
    // A file without a bitrate adds nothing to the sum but keeps its duration: 300 * 128000 / 400
    // = 96000.
    QTest::newRow("one missing") << QList<AudioFileInfo>{TestSupport::timedInfo(100, std::nullopt), TestSupport::timedInfo(300, 128000)} << 96000;
    // (1 * 1 + 2 * 2) / 3 is about 1.67 and is cut down to 1, not rounded.
    QTest::newRow("truncated") << QList<AudioFileInfo>{TestSupport::timedInfo(1, 1), TestSupport::timedInfo(2, 2)} << 1;
    QTest::newRow("none") << QList<AudioFileInfo>{} << 0;
    // A total duration of zero must give 0 instead of a division by zero.
    QTest::newRow("zero durations") << QList<AudioFileInfo>{TestSupport::timedInfo(0, 64000), TestSupport::timedInfo(0, 96000)} << 0;
}

void BuildPlannerTest::averageBitrates()
{
    QFETCH(QList<AudioFileInfo>, infos);
    QFETCH(int, bitrate);
    QCOMPARE(averageBitrate(infos), bitrate);
}

QTEST_GUILESS_MAIN(BuildPlannerTest)
#include "BuildPlannerTest.moc"
