/*
 * Checks how one audio file becomes an AudioFileInfo or is refused with an AudioAnalysisError. The
 * first tests hand JSON text to AudioAnalyzer::parse() and read no file; the later ones mostly run
 * the real ffmpeg tools on fixtures. initTestCase() makes the shared fixtures once, in a temporary
 * folder that lives as long as the test object, and other tests add files of their own beside
 * them. Where a refusal is expected, QFAIL follows the call that must throw, and the catch block
 * checks which error came.
 */
#include "PictureFixtures.h"
#include "TestSupport.h"
#include "ToolOutput.h"
#include "base/ImageSource.h"
#include "tools/AudioAnalyzer.h"
#include "tools/FFArgument.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Kind = AudioAnalysisError::Kind;
using Tags = QMap<QString, QString>;

// Readable failure messages for whole results.
char *toString(const AudioFileInfo &info)
{
    // QtTest picks this overload by the type of the compared values when a QCOMPARE fails.
    // Chapters and tags are joined into one text each, so that a difference in either shows in the
    // message.
    QString chapters;
    for (const EmbeddedChapter &chapter : info.chapters)
        chapters += QStringLiteral(" [%1 %2-%3]").arg(chapter.title).arg(chapter.start).arg(chapter.end);
    QString tags;
    for (auto it = info.tags.constBegin(); it != info.tags.constEnd(); ++it)
        tags += QStringLiteral(" %1=%2").arg(it.key(), it.value());
    const QString text =
        QStringLiteral("url=%1 duration=%2 format=%3/%4 codec=%5 profile=%6 rate=%7 channels=%8 bitrate=%9 "
                       "cover=%10 tags:%11 chapters:%12")
            .arg(info.url.toString())
            .arg(info.duration)
            .arg(int(info.format.kind()))
            .arg(info.format.kind() == AudioFormat::Kind::other ? std::get<AudioFormat::Other>(info.format.value).codecName
                                                                : QString())
            .arg(info.codec, info.profile.value_or(QStringLiteral("(none)")))
            .arg(info.sampleRate)
            .arg(info.channels)
            .arg(info.bitrate ? QString::number(*info.bitrate) : QStringLiteral("(none)"))
            .arg(info.hasEmbeddedCover)
            .arg(tags, chapters);
    // QtTest frees the text with delete[], so it has to come from qstrdup() and not point into a
    // QByteArray that ends here.
    return qstrdup(text.toUtf8().constData());
}

char *toString(const AudioFormat &format)
{
    // The codec name exists only in the Other alternative. std::get would throw for another kind,
    // so the kind is asked first.
    const QString name = format.kind() == AudioFormat::Kind::other
        ? std::get<AudioFormat::Other>(format.value).codecName
        : QString();
    return qstrdup(QStringLiteral("kind %1 %2").arg(int(format.kind())).arg(name).toUtf8().constData());
}

namespace {

// The file need not exist, as parse() uses the URL for the result alone. The space in the name
// shows that the filename comes out decoded.
const QUrl fileURL = QUrl::fromLocalFile(QStringLiteral("/books/part 1.m4a"));

// One AAC stream of 10 s, nothing else, as the base of the hand-written documents.
AudioFileInfo plainInfo()
{
    // What the JSON leaves out is expected as 0 for the sample rate and the channels, but as no
    // value for the profile and the bit rate.
    AudioFileInfo info(fileURL, 10, AudioFormat::of(AudioFormat::Kind::aac), QStringLiteral("aac"), std::nullopt, 0, 0,
                       std::nullopt, {}, false, {});
    // Holds the codec type of each stream in the order of the document, whatever the type.
    info.streams = QStringList{QStringLiteral("audio")};
    return info;
}

// A document with one audio stream of `duration` seconds and the given chapter entries.
QByteArray documentWithChapters(const QByteArray &chapters, const QByteArray &duration = "1800")
{
    // The chapters go in as raw JSON, so a row can pass malformed entries. The duration goes
    // between quotes, because parse() takes a text there and refuses a number.
    return R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":")" + duration
        + R"("}],"chapters":)" + chapters + "}";
}

AudioFileInfo parseOrFail(const QByteArray &json)
{
    // An error becomes a warning and an empty info, so the comparison in the calling test fails
    // there with both values shown.
    try {
        return AudioAnalyzer::parse(json, fileURL);
    } catch (const AudioAnalysisError &error) {
        qWarning("parse failed: %s", error.what());
        return {};
    }
}

} // namespace

// Makes the types known to the meta-type system, which stores the values of the test columns. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<AudioFileInfo::EditedAudio>)
Q_DECLARE_METATYPE(PictureFixtures::Kind)

class AudioAnalyzerTest : public QObject
{
    Q_OBJECT

private:
    // Shared by the whole run and removed with the test object. A test that altered one of the
    // shared fixtures would change what later tests read.
    QTemporaryDir m_dir;

    QString fixture(const QString &name) const { return m_dir.filePath(name); }
    AudioFileInfo analyzeFixture(const QString &name) const
    {
        // Whatever analyze() throws goes on to the caller; a missing fixture is not caught here,
        // which unreadableFiles() uses for its "missing" row.
        return AudioAnalyzer(TestSupport::tools()).analyze(QUrl::fromLocalFile(fixture(name)));
    }
    void makeFixtures();

private Q_SLOTS:
    void initTestCase();

    void commandLine();
    void parse_data();
    void parse();
    void conflictingTagCaseKeepsOneEntry();
    void parseFailures_data();
    void parseFailures();
    void embeddedChapters_data();
    void embeddedChapters();
    void format_data();
    void format();

    void mp3WithJpegCoverAndPaddedTags();
    void m4aWithPngCover();
    void flacAndWav();
    void m4aWithChapters();
    void matroskaWithoutStreamDurations();
    void unreadableFiles_data();
    void unreadableFiles();
    void sourcesThatAreNoRegularFilesAreRefused_data();
    void sourcesThatAreNoRegularFilesAreRefused();
    void aProbeThatHangsEndsAtItsTimeLimit();
    void theInfoKeepsTheStampOfTheFileRead();
    void filesThatReferToOtherFilesAreRefused_data();
    void filesThatReferToOtherFilesAreRefused();
    void anMPEG4FileWhoseSamplesLieElsewhereIsRefused_data();
    void anMPEG4FileWhoseSamplesLieElsewhereIsRefused();
    void aNameFlippingToAFifoNeverHoldsAnAnalysis();
    void theEditListIsRecorded_data();
    void theEditListIsRecorded();
    void theProbeRunsWithTheAllocationBound();
    void aPictureTooLargeToLoadIsLeftOutOfTheAnalysis();
    void picturesPastTheBoundAreLeftOutOfEveryContainer_data();
    void picturesPastTheBoundAreLeftOutOfEveryContainer();
    void withoutAUsableWorkFolderTheCopyIsMadeInMemory();
    void theEditListIsReadPastALargeCover_data();
    void theEditListIsReadPastALargeCover();
    void aSoundTrackThatNamesAnotherFileIsRefusedWhateverItsMark_data();
    void aSoundTrackThatNamesAnotherFileIsRefusedWhateverItsMark();
};

void AudioAnalyzerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A failed check in there returns only from makeFixtures(), but it marks initTestCase() as
    // failed, and QtTest then skips the tests.
    makeFixtures();
}

void AudioAnalyzerTest::makeFixtures()
{
    // A generated test picture as the second input; the tone that makeSine() supplies is input 0.
    const QStringList picture{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc=size=64x64:duration=1")};
    // Once -map is given, ffmpeg takes only the mapped streams, so sound and picture are both
    // listed. A single frame with the attached_pic disposition is a cover; without the disposition
    // it would count as ordinary video.
    const QStringList asCover{QStringLiteral("-map"), QStringLiteral("0:a"), QStringLiteral("-map"),
                              QStringLiteral("1:v"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                              QStringLiteral("-disposition:v"), QStringLiteral("attached_pic")};
    QString error;
    // The padded artist and title and the blank comment are there for
    // mp3WithJpegCoverAndPaddedTags(), which expects the first two trimmed and the last one gone.
    QVERIFY2(TestSupport::makeSine(fixture("cover.mp3"), 2,
                                   picture + asCover
                                       + QStringList{"-c:a", "libmp3lame", "-b:a", "64k", "-c:v", "mjpeg",
                                                     "-id3v2_version", "3", "-metadata", "artist=  Ann  ",
                                                     "-metadata", "title= Padded \n", "-metadata", "comment=   "},
                                   &error),
             qPrintable(error));
    QVERIFY2(TestSupport::makeSine(fixture("cover.m4a"), 2,
                                   picture + asCover + QStringList{"-c:a", "aac", "-c:v", "png"}, &error),
             qPrintable(error));
    // The tag key is in capitals, as flacAndWav() looks it up in lower case.
    QVERIFY2(TestSupport::makeSine(fixture("tone.flac"), 1.5,
                                   {"-ac", "2", "-c:a", "flac", "-metadata", "ALBUM=Songs"}, &error),
             qPrintable(error));
    QVERIFY2(TestSupport::makeSine(fixture("tone.wav"), 1, {"-ar", "22050", "-c:a", "pcm_s16le"}, &error),
             qPrintable(error));
    QVERIFY2(TestSupport::makeSine(fixture("tone.mkv"), 2, {"-c:a", "flac"}, &error), qPrintable(error));

    // The middle chapter has an empty title, which the MPEG-4 muxer keeps as a chapter of its own.
    QVERIFY(TestSupport::writeFileContents(fixture("chapters.txt"),
                                           ";FFMETADATA1\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=\n"
                                           "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\ntitle=Three\n"));
    // The chapter text is input 1, and -map_chapters 1 takes the chapters from it, while -map 0:a
    // keeps the tone as the sound.
    QVERIFY2(TestSupport::makeSine(fixture("chapters.m4a"), 3,
                                   {"-i", fixture("chapters.txt"), "-map", "0:a", "-map_chapters", "1",
                                    "-c:a", "aac"},
                                   &error),
             qPrintable(error));

    // A player starts a second past the priming and stops where the audio does.
    QVERIFY2(TestSupport::makeSine(fixture("hidden.m4a"), 2, {"-c:a", "aac"}, &error), qPrintable(error));
    // Moves the start of the edit on by 44100 samples and leaves its end where it was;
    // theEditListIsRecorded() expects 1024 + 44100 and 1024 + 2 * 44100.
    QVERIFY(ToolOutput::changeFirstEdit(fixture("hidden.m4a"), -1000, 44100));

    // Two inputs without any audio, one with text under an audio extension and one of zero bytes.
    QVERIFY(TestSupport::writeFileContents(fixture("text.mp3"), "These are not the frames you are looking for.\n"));
    QVERIFY(TestSupport::writeFileContents(fixture("empty.m4a"), QByteArray()));
}

void AudioAnalyzerTest::commandLine()
{
    // The name looks like an option. The last argument must still be the plain path behind
    // "file:", which ffprobe takes as a local file and not as a switch or another protocol.
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/books/-i.mp3"));
    const QStringList arguments = AudioAnalyzer::probeArguments(url);
    QCOMPARE(arguments.size(), 5);
    QCOMPARE(arguments.mid(0, 3), (QStringList{"-print_format", "json", "-show_entries"}));
    QCOMPARE(arguments.at(3),
             QStringLiteral("format=format_name,duration,bit_rate:format_tags:stream=index,codec_type,codec_name,"
                            "profile,sample_rate,channels,bit_rate,duration:stream_disposition=attached_pic:"
                            "stream_tags:chapter=start_time,end_time:chapter_tags=title"));
    // The length is pinned as well, so a change to the requested entries has to update both the
    // text and this number.
    QCOMPARE(arguments.at(3).size(), 221);
    QCOMPARE(arguments.at(4), QStringLiteral("file:/books/-i.mp3"));
    // The tools put their own three arguments in front of the ones they are given, so
    // probeArguments() need not carry them.
    QCOMPARE(TestSupport::tools().ffprobe(arguments)->arguments(),
             (QStringList{"-hide_banner", "-loglevel", "error"} + arguments));
}

void AudioAnalyzerTest::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<AudioFileInfo>("expected");

    const AudioFileInfo plain = plainInfo();
    QTest::newRow("minimal") << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"10"}]})")
                             << plain;

    // The first audio stream decides, and its duration "N/A" makes the format's 3600.5 count; the
    // 5 s of the second audio stream do not. For the bit rate the stream's 128000 wins over the
    // format's 129000, but for a tag in both places the format wins, so genre is "Format wins".
    AudioFileInfo full = plain;
    full.duration = 3600.5;
    full.format = AudioFormat::of(AudioFormat::Kind::mp3);
    full.codec = "mp3";
    full.profile = "Layer 3";
    full.sampleRate = 44100;
    full.channels = 2;
    full.bitrate = 128000;
    // Keys are lower-cased and values trimmed, so ARTIST with spaces and a tab becomes artist=Ann.
    // COMMENT holds nothing but white space and is dropped.
    full.tags = Tags{{"artist", "Ann"}, {"album", "Book"}, {"genre", "Format wins"}};
    full.hasEmbeddedCover = true;
    full.streams = QStringList{"video", "audio", "audio"};
    QTest::newRow("cover first, then audio") << QByteArray(R"({
        "streams": [
            {"index": 0, "codec_type": "video", "codec_name": "mjpeg", "disposition": {"attached_pic": 1}},
            {"index": 1, "codec_type": "audio", "codec_name": "mp3", "profile": "Layer 3",
             "sample_rate": "44100", "channels": 2, "bit_rate": "128000", "duration": "N/A",
             "tags": {"ARTIST": "  Ann\t", "COMMENT": "  \n ", "genre": "Stream"}},
            {"index": 2, "codec_type": "audio", "codec_name": "flac", "duration": "5"}
        ],
        "format": {"format_name": "mp3", "duration": "3600.5", "bit_rate": "129000",
                   "tags": {"album": "Book", "genre": "Format wins"}}
    })") << full;

    // None of the three streams ahead of the audio is a cover: the first has attached_pic 0, the
    // second has no disposition, and the third has it set but is data. A stream duration of zero
    // counts as unknown, so the format's 12.5 s is taken, and its bit rate fills in for the
    // missing one.
    AudioFileInfo noCover = plain;
    noCover.duration = 12.5;
    noCover.bitrate = 64000;
    noCover.streams = QStringList{"video", "video", "data", "audio"};
    QTest::newRow("video without the attached-picture disposition, fallbacks to the format")
        << QByteArray(R"({"streams":[
                {"codec_type":"video","codec_name":"h264","disposition":{"attached_pic":0}},
                {"codec_type":"video","codec_name":"h264"},
                {"codec_type":"data","codec_name":"bin_data","disposition":{"attached_pic":1}},
                {"codec_type":"audio","codec_name":"aac","duration":"0.000000"}],
             "format":{"duration":"12.5","bit_rate":"64000"}})")
        << noCover;

    // An explicit null must act like a missing key, for single values as well as for whole objects
    // and lists, so the result is the same as for the minimal document.
    AudioFileInfo nulls = plain;
    QTest::newRow("null keys are absent") << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac",
                "duration":"10","profile":null,"channels":null,"tags":null,"disposition":null,"bit_rate":null}],
                "format":null,"chapters":null})")
                                          << nulls;

    // The bit rate "0" is a number and is kept as 0, which differs from no value. "44.1 kHz" is
    // not a number and leaves the sample rate at 0, without failing the analysis.
    AudioFileInfo unparsable = plain;
    unparsable.bitrate = 0;
    QTest::newRow("numbers that do not parse")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"10",
                "sample_rate":"44.1 kHz","bit_rate":"0"}],"format":{"bit_rate":"N/A"}})")
        << unparsable;
    // The stream's " 99" is rejected for its space, so the format's 10 s is used. The sample rate
    // falls to 0 and the bit rate has no value, just as in plainInfo().
    QTest::newRow("numbers with spaces do not parse")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":" 99",
                "sample_rate":" 44100","bit_rate":"64000 "}],"format":{"duration":"10"}})")
        << plain;

    // The stream and the format disagree on the duration, 10 and 10.1; a usable stream duration
    // comes first.
    AudioFileInfo pcm = plain;
    pcm.format = AudioFormat::of(AudioFormat::Kind::wav);
    pcm.codec = "pcm_s16le";
    pcm.sampleRate = 22050;
    pcm.channels = 1;
    pcm.bitrate = 352800;
    QTest::newRow("wav") << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"pcm_s16le",
                "sample_rate":"22050","channels":1,"duration":"10","bit_rate":"352800"}],
                "format":{"format_name":"wav","duration":"10.1"}})")
                         << pcm;

    // JSON has one number type, so 2.0 is as good an integer as 2. A true fraction such as 2.5 is
    // refused in parseFailures_data().
    AudioFileInfo integralDouble = plain;
    integralDouble.channels = 2;
    QTest::newRow("an integer written as 2.0")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"10","channels":2.0}]})")
        << integralDouble;
}

void AudioAnalyzerTest::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(AudioFileInfo, expected);
    const AudioFileInfo info = parseOrFail(json);
    QCOMPARE(info, expected);
    // Checked against a literal, because the expected infos are built from the same URL and would
    // share a wrong name.
    QCOMPARE(info.filename, QStringLiteral("part 1.m4a"));
}

void AudioAnalyzerTest::conflictingTagCaseKeepsOneEntry()
{
    // TITLE and title fold into one key. One trimmed entry must remain, but the test accepts
    // either value, so nothing may rest on which of the two it is.
    const AudioFileInfo info = parseOrFail(R"({"streams":[{"codec_type":"audio","codec_name":"aac",
        "duration":"10","tags":{"TITLE":" Upper "}}],"format":{"tags":{"title":"lower"}}})");
    QCOMPARE(info.tags.keys(), QStringList{"title"});
    QVERIFY2(info.tags.value("title") == "Upper" || info.tags.value("title") == "lower",
             qPrintable(info.tags.value("title")));
}

void AudioAnalyzerTest::parseFailures_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Kind>("kind");
    // For unreadable output: a part of the details after the common prefix.
    QTest::addColumn<QString>("detail");

    // Output that is not JSON at all, empty or not, gets the same detail. The rows after these two
    // are valid JSON of the wrong shape, and their details give the path of the value and mostly
    // the type expected and found.
    QTest::newRow("empty output") << QByteArray() << Kind::unreadable << "dataCorrupted";
    QTest::newRow("not JSON") << QByteArray("Segmentation fault") << Kind::unreadable << "dataCorrupted";
    QTest::newRow("an array") << QByteArray("[]") << Kind::unreadable << "expected an object, found an array";
    QTest::newRow("streams is an object") << QByteArray(R"({"streams":{}})") << Kind::unreadable
                                          << "at streams: expected an array, found an object";
    QTest::newRow("stream is a text") << QByteArray(R"({"streams":["audio"]})") << Kind::unreadable
                                      << "at streams[0]: expected an object, found a string";
    QTest::newRow("channels as text")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1","channels":"2"}]})")
        << Kind::unreadable << "at streams[0].channels: expected an integer, found a string";
    QTest::newRow("channels fractional")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1","channels":2.5}]})")
        << Kind::unreadable << "streams[0].channels";
    // 4294967298 is 2^32 + 2. Cut to 32 bits it would pass for 2 channels, so the range has to be
    // checked before the conversion.
    QTest::newRow("channels beyond int")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1","channels":4294967298}]})")
        << Kind::unreadable << "streams[0].channels";
    // ffprobe writes durations as text. A JSON number in that place is an error of shape, unlike a
    // text that does not parse, which is merely treated as unknown.
    QTest::newRow("duration as number")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":1.5}]})")
        << Kind::unreadable << "at streams[0].duration: expected a string, found a number";
    QTest::newRow("codec name as boolean")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":true,"duration":"1"}]})")
        << Kind::unreadable << "streams[0].codec_name";
    // The index in the path counts all streams, not the audio streams, so this video stream is
    // streams[1].
    QTest::newRow("attached_pic as text")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1"},
                {"codec_type":"video","disposition":{"attached_pic":"1"}}]})")
        << Kind::unreadable << "streams[1].disposition.attached_pic";
    QTest::newRow("tag value as number")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1"}],
                "format":{"tags":{"track":3}}})")
        << Kind::unreadable << "at format.tags.track: expected a string, found a number";
    QTest::newRow("tags as array")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1","tags":[]}]})")
        << Kind::unreadable << "streams[0].tags";
    QTest::newRow("format as array") << QByteArray(R"({"format":[]})") << Kind::unreadable << "at format:";
    QTest::newRow("chapter start as number")
        << documentWithChapters(R"([{"start_time":0}])") << Kind::unreadable << "chapters[0].start_time";
    // The second audio stream is not used for the result, yet a wrong type in it fails the whole
    // document.
    QTest::newRow("later audio stream malformed")
        << QByteArray(R"({"streams":[{"codec_type":"audio","codec_name":"aac","duration":"1"},
                {"codec_type":"audio","sample_rate":44100}]})")
        << Kind::unreadable << "streams[1].sample_rate";

    // From here on the documents have the right shape but lack something needed. A missing streams
    // key is the same as an empty list.
    QTest::newRow("empty object") << QByteArray("{}") << Kind::noAudioStream << QString();
    QTest::newRow("no streams") << QByteArray(R"({"streams":[],"format":{"duration":"5"}})") << Kind::noAudioStream
                                << QString();
    QTest::newRow("video only")
        << QByteArray(R"({"streams":[{"codec_type":"video","codec_name":"h264","duration":"5"}]})")
        << Kind::noAudioStream << QString();
    QTest::newRow("codec type compared exactly")
        << QByteArray(R"({"streams":[{"codec_type":"Audio","codec_name":"aac","duration":"5"}]})")
        << Kind::noAudioStream << QString();
    // Only the first audio stream is considered: without a codec name it fails the analysis,
    // although the second one is complete.
    QTest::newRow("first audio stream without codec name")
        << QByteArray(R"({"streams":[{"codec_type":"audio","duration":"5"},
                {"codec_type":"audio","codec_name":"aac","duration":"5"}]})")
        << Kind::noAudioStream << QString();

    // Has no closing brace, so that a row can append a duration before closing the object or close
    // it at once.
    const QByteArray audio = R"({"codec_type":"audio","codec_name":"aac")";
    QTest::newRow("no duration") << QByteArray(R"({"streams":[)" + audio + "}]}") << Kind::unknownDuration
                                 << QString();
    QTest::newRow("zero stream duration, no format duration")
        << QByteArray(R"({"streams":[)" + audio + R"(,"duration":"0.000000"}]})") << Kind::unknownDuration
        << QString();
    QTest::newRow("N/A both") << QByteArray(R"({"streams":[)" + audio + R"(,"duration":"N/A"}],
                "format":{"duration":"N/A"}})")
                              << Kind::unknownDuration << QString();
    // A negative length is refused like a zero one, and there is no format duration to fall back
    // on.
    QTest::newRow("negative") << QByteArray(R"({"streams":[)" + audio + R"(,"duration":"-5"}]})")
                              << Kind::unknownDuration << QString();
    // "inf" and "nan" name floating-point values, but neither is a usable length, so the stream
    // and the format both drop out.
    QTest::newRow("infinite") << QByteArray(R"({"streams":[)" + audio + R"(,"duration":"inf"}],
                "format":{"duration":"nan"}})")
                              << Kind::unknownDuration << QString();
}

void AudioAnalyzerTest::parseFailures()
{
    QFETCH(QByteArray, json);
    QFETCH(Kind, kind);
    QFETCH(QString, detail);
    try {
        const AudioFileInfo info = AudioAnalyzer::parse(json, fileURL);
        QFAIL(qPrintable(QStringLiteral("parsed: ") + QString::fromUtf8(toString(info))));
    } catch (const AudioAnalysisError &error) {
        QCOMPARE(error.kind(), kind);
        // Details are expected for unreadable output alone. For the other kinds the kind says it
        // all and the details must stay empty.
        if (kind == Kind::unreadable) {
            QVERIFY2(error.details().startsWith(QLatin1String("Unexpected ffprobe output: ")), error.what());
            QVERIFY2(error.details().contains(detail), error.what());
        } else {
            QCOMPARE(error.details(), QString());
        }
    }
}

void AudioAnalyzerTest::embeddedChapters_data()
{
    QTest::addColumn<QByteArray>("chapters");
    QTest::addColumn<QByteArray>("duration");
    QTest::addColumn<QList<EmbeddedChapter>>("expected");

    using C = EmbeddedChapter;
    // The end of a chapter is the start of the next, and the last one ends with the file: 0-600,
    // 600-1200, 1200-1800.
    QTest::newRow("three in order")
        << QByteArray(R"([{"start_time":"0","tags":{"title":"A"}},{"start_time":"600","tags":{"title":"B"}},
                          {"start_time":"1200","tags":{"title":"C"}}])")
        << QByteArray("1800") << QList<C>{{"A", 0, 600}, {"B", 600, 1200}, {"C", 1200, 1800}};
    // The 5 s before the first mark would belong to no chapter, so the first chapter is stretched
    // back to 0.
    QTest::newRow("first start becomes 0")
        << QByteArray(R"([{"start_time":"5"},{"start_time":"600"}])") << QByteArray("1000")
        << QList<C>{{"", 0, 600}, {"", 600, 1000}};
    // B starts 0.0005 s after A and is dropped together with its title. A then runs on to the
    // start of C at 300.
    QTest::newRow("near-duplicate merged into the earlier")
        << QByteArray(R"([{"start_time":"0","tags":{"title":"A"}},{"start_time":"0.0005","tags":{"title":"B"}},
                          {"start_time":"300","tags":{"title":"C"}}])")
        << QByteArray("1800") << QList<C>{{"A", 0, 300}, {"C", 300, 1800}};
    // The limit itself still merges; the next row has the first distance past it, 0.0011, which
    // keeps both.
    QTest::newRow("exactly 0.001 apart is merged")
        << QByteArray(R"([{"start_time":"0","tags":{"title":"A"}},{"start_time":"0.001","tags":{"title":"B"}},
                          {"start_time":"5","tags":{"title":"C"}}])")
        << QByteArray("10") << QList<C>{{"A", 0, 5}, {"C", 5, 10}};
    QTest::newRow("just over 0.001 apart is kept")
        << QByteArray(R"([{"start_time":"0","tags":{"title":"A"}},{"start_time":"0.0011","tags":{"title":"B"}}])")
        << QByteArray("10") << QList<C>{{"A", 0, 0.0011}, {"B", 0.0011, 10}};
    QTest::newRow("sorted by start")
        << QByteArray(R"([{"start_time":"300","tags":{"title":"Late"}},{"start_time":"0","tags":{"title":"Early"}}])")
        << QByteArray("600") << QList<C>{{"Early", 0, 300}, {"Late", 300, 600}};
    // B and C both start at 300. The sort must be stable, so B stays ahead of C, and the merge
    // then keeps B.
    QTest::newRow("equal starts keep the input order")
        << QByteArray(R"([{"start_time":"300","tags":{"title":"B"}},{"start_time":"0","tags":{"title":"A"}},
                          {"start_time":"300","tags":{"title":"C"}}])")
        << QByteArray("600") << QList<C>{{"A", 0, 300}, {"B", 300, 600}};
    // "N/A" is skipped, which leaves a single chapter. One chapter would only repeat the whole
    // file, and the list is expected to be empty.
    QTest::newRow("one valid start") << QByteArray(R"([{"start_time":"0"},{"start_time":"N/A"}])")
                                     << QByteArray("600") << QList<C>();
    // A start has to lie before the end of the file: 600 in a file of 600 s is already out.
    QTest::newRow("starts at or beyond the end")
        << QByteArray(R"([{"start_time":"600"},{"start_time":"700"}])") << QByteArray("600") << QList<C>();
    QTest::newRow("negative starts") << QByteArray(R"([{"start_time":"-1"},{"start_time":"-0.5"}])")
                                     << QByteArray("600") << QList<C>();
    // Only A and B have usable starts. A ends at 100, where B starts, and not at its stated 50; B
    // ends at 200 with the file, and not at its stated 90.
    QTest::newRow("unusable starts skipped, end times ignored")
        << QByteArray(R"([{"start_time":"N/A","tags":{"title":"na"}},{"end_time":"5","tags":{"title":"none"}},
                          {"start_time":"-1","tags":{"title":"negative"}},{"start_time":"inf","tags":{"title":"inf"}},
                          {"start_time":" 7","tags":{"title":"spaced"}},
                          {"start_time":"0","end_time":"50","tags":{"title":"A"}},
                          {"start_time":"100","end_time":"90","tags":{"title":"B"}}])")
        << QByteArray("200") << QList<C>{{"A", 0, 100}, {"B", 100, 200}};
    // A chapter without a title, with another key or with a blank title is kept with an empty one,
    // since dropping it would lengthen its neighbour.
    QTest::newRow("title keys in any case, trimmed")
        << QByteArray(R"([{"start_time":"0","tags":{"Title":" Mixed \n"}},{"start_time":"10","tags":{"TITLE":"Upper"}},
                          {"start_time":"20","tags":{"name":"Other key"}},{"start_time":"30"},
                          {"start_time":"40","tags":{"title":"  "}}])")
        << QByteArray("50")
        << QList<C>{{"Mixed", 0, 10}, {"Upper", 10, 20}, {"", 20, 30}, {"", 30, 40}, {"", 40, 50}};
    QTest::newRow("no chapters") << QByteArray("[]") << QByteArray("50") << QList<C>();
}

void AudioAnalyzerTest::embeddedChapters()
{
    QFETCH(QByteArray, chapters);
    QFETCH(QByteArray, duration);
    QFETCH(QList<EmbeddedChapter>, expected);
    QCOMPARE(parseOrFail(documentWithChapters(chapters, duration)).chapters, expected);
}

void AudioAnalyzerTest::format_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("container");
    QTest::addColumn<AudioFormat>("expected");

    using K = AudioFormat::Kind;
    const auto other = [](const char *name) { return AudioFormat{AudioFormat::Other{QString::fromLatin1(name)}}; };
    QTest::newRow("mp3") << "mp3" << "mp3" << AudioFormat::of(K::mp3);
    // The codec alone decides here; the container is Matroska and makes no difference.
    QTest::newRow("aac in any container") << "aac" << "matroska,webm" << AudioFormat::of(K::aac);
    QTest::newRow("alac") << "alac" << "mov,mp4,m4a,3gp,3g2,mj2" << AudioFormat::of(K::alac);
    QTest::newRow("flac") << "flac" << "flac" << AudioFormat::of(K::flac);
    QTest::newRow("vorbis") << "vorbis" << "ogg" << AudioFormat::of(K::ogg);
    QTest::newRow("opus") << "opus" << "ogg" << AudioFormat::of(K::opus);
    QTest::newRow("wmav2") << "wmav2" << "asf" << AudioFormat::of(K::wma);
    QTest::newRow("wmapro") << "wmapro" << "asf" << AudioFormat::of(K::wma);
    // For PCM the container decides: aiff and wav have kinds of their own, while caf and mp4 in
    // the rows below give the other kind, which carries the codec name.
    QTest::newRow("pcm in aiff") << "pcm_s24be" << "aiff" << AudioFormat::of(K::aiff);
    QTest::newRow("pcm in wav") << "pcm_s24le" << "wav" << AudioFormat::of(K::wav);
    QTest::newRow("pcm in caf") << "pcm_s24le" << "caf" << other("pcm_s24le");
    QTest::newRow("pcm in mp4") << "pcm_s16le" << "mov,mp4,m4a,3gp,3g2,mj2" << other("pcm_s16le");
    // Codec names are compared exactly, so "MP3" is not mp3 and ends up as the other kind under
    // its own spelling.
    QTest::newRow("codec case matters") << "MP3" << "mp3" << other("MP3");
    QTest::newRow("mp2") << "mp2" << "mp3" << other("mp2");
    QTest::newRow("empty codec") << "" << "" << other("");
}

void AudioAnalyzerTest::format()
{
    QFETCH(QString, codec);
    QFETCH(QString, container);
    QFETCH(AudioFormat, expected);
    QCOMPARE(AudioAnalyzer::format(codec, container), expected);
}

void AudioAnalyzerTest::mp3WithJpegCoverAndPaddedTags()
{
    const AudioFileInfo info = analyzeFixture("cover.mp3");
    QCOMPARE(info.url, QUrl::fromLocalFile(fixture("cover.mp3")));
    QCOMPARE(info.filename, QStringLiteral("cover.mp3"));
    QCOMPARE(info.format, AudioFormat::of(AudioFormat::Kind::mp3));
    QCOMPARE(info.codec, QStringLiteral("mp3"));
    QCOMPARE(info.sampleRate, 44100);
    QCOMPARE(info.channels, 1);
    QCOMPARE(info.bitrate, std::optional<qint64>(64000));
    QVERIFY(info.hasEmbeddedCover);
    // MP3 is stored in whole frames, so the length is only near the 2 s that were asked for.
    QVERIFY2(info.duration > 1.9 && info.duration < 2.2, qPrintable(QString::number(info.duration)));
    QCOMPARE(info.tags.value("artist"), QStringLiteral("Ann"));
    QCOMPARE(info.tags.value("title"), QStringLiteral("Padded"));
    QVERIFY(!info.tags.contains("comment"));
    QVERIFY(info.chapters.isEmpty());
}

void AudioAnalyzerTest::m4aWithPngCover()
{
    const AudioFileInfo info = analyzeFixture("cover.m4a");
    QCOMPARE(info.format, AudioFormat::of(AudioFormat::Kind::aac));
    QCOMPARE(info.profile, std::optional<QString>("LC"));
    QVERIFY(info.hasEmbeddedCover);
    QCOMPARE(info.duration, 2.0);
    QVERIFY(info.bitrate.has_value() && *info.bitrate > 0);
    // The brand is stored as four characters, "M4A" and a space; trimming tag values takes the
    // space off.
    QCOMPARE(info.tags.value("major_brand"), QStringLiteral("M4A"));
}

void AudioAnalyzerTest::flacAndWav()
{
    const AudioFileInfo flac = analyzeFixture("tone.flac");
    QCOMPARE(flac.format, AudioFormat::of(AudioFormat::Kind::flac));
    QCOMPARE(flac.channels, 2);
    QCOMPARE(flac.duration, 1.5);
    QCOMPARE(flac.tags.value("album"), QStringLiteral("Songs"));
    QVERIFY(!flac.hasEmbeddedCover);

    const AudioFileInfo wav = analyzeFixture("tone.wav");
    QCOMPARE(wav.format, AudioFormat::of(AudioFormat::Kind::wav));
    QCOMPARE(wav.codec, QStringLiteral("pcm_s16le"));
    QCOMPARE(wav.sampleRate, 22050);
    // PCM has a fixed rate: 22050 samples * 16 bits * 1 channel = 352800.
    QCOMPARE(wav.bitrate, std::optional<qint64>(352800));
    QCOMPARE(wav.duration, 1.0);
    QCOMPARE(wav.profile, std::nullopt);
}

void AudioAnalyzerTest::m4aWithChapters()
{
    const AudioFileInfo info = analyzeFixture("chapters.m4a");
    QCOMPARE(info.duration, 3.0);
    // The middle chapter has no title but keeps its place; if it were dropped, the first would run
    // to 2 s.
    QCOMPARE(info.chapters, (QList<EmbeddedChapter>{{"One", 0, 1}, {"", 1, 2}, {"Three", 2, 3}}));
}

void AudioAnalyzerTest::matroskaWithoutStreamDurations()
{
    const AudioFileInfo info = analyzeFixture("tone.mkv");
    // The stream states no duration, so the 2 s come from the container, the same fallback that
    // parse_data() checks on written JSON.
    QCOMPARE(info.duration, 2.0);
    QCOMPARE(info.format, AudioFormat::of(AudioFormat::Kind::flac));
}

void AudioAnalyzerTest::unreadableFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("detail");
    // ffprobe names the file by the descriptor it reads it through; the details name the file again.
    QTest::newRow("text named .mp3") << "text.mp3" << "%1: Invalid data found when processing input";
    // This detail has no place for a path, so the test looks for the message alone.
    QTest::newRow("empty .m4a") << "empty.m4a" << "Invalid data found when processing input";
    QTest::newRow("missing") << "missing.flac" << "No such file or directory";
}

void AudioAnalyzerTest::unreadableFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, detail);
    // QString::arg() warns when the text has no place marker, so it is called only for a detail
    // that has one.
    if (detail.contains(QLatin1String("%1")))
        detail = detail.arg(FFArgument::path(QUrl::fromLocalFile(fixture(name))));
    try {
        analyzeFixture(name);
        QFAIL("analysed");
    } catch (const AudioAnalysisError &error) {
        QCOMPARE(error.kind(), Kind::unreadable);
        QVERIFY2(error.details().contains(detail), error.what());
        // The descriptor path is an inner matter of the analysis and means nothing to a reader of
        // the message.
        QVERIFY2(!error.details().contains(QLatin1String("/proc/self/fd")), error.what());
        // That prefix belongs to output that could not be parsed. Here ffprobe itself failed, and
        // its own message must come through.
        QVERIFY2(!error.details().startsWith("Unexpected ffprobe output"), error.what());
    }
}

void AudioAnalyzerTest::sourcesThatAreNoRegularFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("fifo") << "pipe.mp3";
    QTest::newRow("link to a fifo") << "pipe-link.mp3";
    QTest::newRow("link to a device") << "device-link.mp3";
}

// ffprobe would wait for a writer on the FIFO, and read the device without end.
void AudioAnalyzerTest::sourcesThatAreNoRegularFilesAreRefused()
{
    QFETCH(QString, name);
    // The rows share one folder, so the first row that runs makes the pipe and both links for the
    // others. This also works when a single row is run by itself.
    if (!QFileInfo::exists(fixture("pipe.mp3"))) {
        QCOMPARE(::mkfifo(QFile::encodeName(fixture("pipe.mp3")).constData(), 0600), 0);
        QVERIFY(QFile::link(fixture("pipe.mp3"), fixture("pipe-link.mp3")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fixture("device-link.mp3")));
    }
    // If a pipe or device did reach ffprobe, the limit would end the wait, and the comparison
    // below would then fail instead of the test hanging.
    const FFmpegTools tools = TestSupport::tools().withProbeTimeLimit(std::chrono::seconds(20));
    try {
        AudioAnalyzer(tools).analyze(QUrl::fromLocalFile(fixture(name)));
        QFAIL("analysed");
    } catch (const AudioAnalysisError &error) {
        QCOMPARE(error, AudioAnalysisError::notRegularFile());
    }
}

void AudioAnalyzerTest::aProbeThatHangsEndsAtItsTimeLimit()
{
    QTemporaryDir stubs;
    // exec replaces the shell with sleep, so ending the started process ends the sleep too and
    // leaves no child behind.
    const FFmpegTools tools = TestSupport::stubTools(stubs.path(), "exit 0\n", "exec sleep 60\n")
                                  .withProbeTimeLimit(std::chrono::milliseconds(500));
    QElapsedTimer timer;
    timer.start();
    try {
        AudioAnalyzer(tools).analyze(QUrl::fromLocalFile(fixture("tone.wav")));
        QFAIL("analysed");
    } catch (const AudioAnalysisError &error) {
        QCOMPARE(error.kind(), Kind::unreadable);
        // The limit of 500 ms is reported in whole seconds, as 1 s.
        QVERIFY2(error.details().endsWith(QStringLiteral("Stopped after 1 s without finishing")), error.what());
    }
    // Half of the stub's 60 s: far enough above the limit for a slow machine, yet short of the
    // time the stub would take by itself.
    QVERIFY2(timer.elapsed() < 30'000, "the probe ran on past its limit");
}

void AudioAnalyzerTest::theInfoKeepsTheStampOfTheFileRead()
{
    const AudioFileInfo info = analyzeFixture("tone.flac");
    QVERIFY(info.stamp);
    // The stamp is taken again from the file, which holds because nothing has written to the
    // fixture since.
    QCOMPARE(info.stamp, FileStamp::of(QUrl::fromLocalFile(fixture("tone.flac"))));
    // Parsing reads no file.
    QVERIFY(!parseOrFail(documentWithChapters("[]")).stamp);
}

void AudioAnalyzerTest::filesThatReferToOtherFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("contents");
    // Each names a tone that the user never chose; its demuxer would read that instead.
    const QByteArray tone = QFile::encodeName(fixture("secret-tone.ts"));
    QString error;
    // The files referred to are real and playable. If they were missing, ffprobe would fail for
    // that reason, and the refusal would show nothing.
    QVERIFY2(TestSupport::makeSine(fixture("secret-tone.ts"), 2, {"-c:a", "aac"}, &error), qPrintable(error));
    QVERIFY2(TestSupport::makeSine(fixture("secret-tone.webm"), 2, {"-c:a", "libopus"}, &error), qPrintable(error));
    QTest::newRow("DASH manifest")
        << "<?xml version=\"1.0\"?>\n"
           "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" mediaPresentationDuration=\"PT2S\" "
           "minBufferTime=\"PT1S\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period>"
           "<AdaptationSet mimeType=\"audio/webm\"><Representation id=\"a\" bandwidth=\"64000\"><BaseURL>file:"
               + QFile::encodeName(fixture("secret-tone.webm"))
               + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    QTest::newRow("HLS playlist") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + tone + "\n#EXT-X-ENDLIST\n";
    QTest::newRow("concat script") << "ffconcat version 1.0\nfile '" + tone + "'\n";
}

void AudioAnalyzerTest::filesThatReferToOtherFilesAreRefused()
{
    QFETCH(QByteArray, contents);
    // The extension promises MP3, but ffprobe goes by the contents, so a playlist under this name
    // would still be treated as a playlist.
    const QString name = QStringLiteral("chapter-02.mp3");
    QVERIFY(TestSupport::writeFileContents(fixture(name), contents));
    try {
        const AudioFileInfo info = analyzeFixture(name);
        // The text of the failure shows what was read: 2 s of aac or opus would be one of the
        // tones that the contents name.
        QFAIL(qPrintable(QStringLiteral("analysed as %1 s of %2").arg(info.duration).arg(info.codec)));
    } catch (const AudioAnalysisError &error) {
        QCOMPARE(error, AudioAnalysisError::referencesOtherFiles());
    }
}

void AudioAnalyzerTest::anMPEG4FileWhoseSamplesLieElsewhereIsRefused_data()
{
    QTest::addColumn<QByteArray>("type");
    // Box types have four characters, which is why "url " ends in a space.
    QTest::newRow("an alias") << QByteArray("alis");
    QTest::newRow("a URL") << QByteArray("url ");
}

// A file of "ftyp" and "moov" alone whose sound track names another file for its samples holds no
// audio of its own: it is refused as every file that only refers to others is, not analysed as the
// 20 s its track lists.
void AudioAnalyzerTest::anMPEG4FileWhoseSamplesLieElsewhereIsRefused()
{
    QFETCH(QByteArray, type);
    QString error;
    // With +faststart the muxer puts "moov" ahead of the sample data, so the header can stand
    // without the samples that follow it.
    QVERIFY2(TestSupport::makeSine(fixture("elsewhere.m4a"), 20, {"-c:a", "aac", "-movflags", "+faststart"}, &error),
             qPrintable(error));
    // The file itself, marked as holding its samples, is read as it is.
    QCOMPARE(analyzeFixture(QStringLiteral("elsewhere.m4a")).codec, QStringLiteral("aac"));
    // The source file is left as it is and the altered one gets a name of its own, so the check
    // above and the refusal below concern different files.
    QVERIFY(ToolOutput::referToAnotherFile(fixture("elsewhere.m4a"), fixture("alias.m4a"), type));
    try {
        const AudioFileInfo info = analyzeFixture(QStringLiteral("alias.m4a"));
        QFAIL(qPrintable(QStringLiteral("analysed as %1 s of %2").arg(info.duration).arg(info.codec)));
    } catch (const AudioAnalysisError &failure) {
        QCOMPARE(failure, AudioAnalysisError::referencesOtherFiles());
    }
}

// ffprobe reads the file that was checked, through the descriptor it was checked on: a name that
// turns into a FIFO between the check and the tool's own open would hold the tool forever.
void AudioAnalyzerTest::aNameFlippingToAFifoNeverHoldsAnAnalysis()
{
    const QByteArray fifo = QFile::encodeName(fixture("flip.fifo"));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    const QByteArray link = QFile::encodeName(fixture("flip.wav"));
    const QByteArray next = QFile::encodeName(fixture("flip.next"));
    const QByteArray targets[2] = {QFile::encodeName(fixture("tone.wav")), fifo};
    // The link starts out at the tone, so the name exists before the first attempt, however late
    // the thread gets going.
    QCOMPARE(::symlink(targets[0].constData(), link.constData()), 0);
    std::atomic<bool> done = false;
    std::jthread flipping([&] {
        for (int turn = 0; !done; ++turn) {
            ::unlink(next.constData());
            // The new link is made under a second name and renamed over the old one. rename()
            // replaces in one step, so flip.wav exists at every moment; removing and remaking it
            // would let an attempt fail with a missing file, which the loop below does not accept.
            if (::symlink(targets[turn % 2].constData(), next.constData()) == 0)
                ::rename(next.constData(), link.constData());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Declared after the thread, so the flipping stops before the thread is joined, however this ends.
    struct StopFlipping
    {
        std::atomic<bool> &done;
        ~StopFlipping() { done = true; }
    } stopFlipping{done};
    // A probe held by the FIFO ends at this limit, as a failure of its own.
    const AudioAnalyzer analyzer(TestSupport::tools().withProbeTimeLimit(std::chrono::seconds(5)));
    int analysed = 0;
    int refused = 0;
    for (int attempt = 0; attempt < 30; ++attempt) {
        try {
            const AudioFileInfo info = analyzer.analyze(QUrl::fromLocalFile(fixture("flip.wav")));
            // 22050 Hz is the rate of tone.wav, so this shows that the sound came from the regular
            // file.
            QCOMPARE(info.sampleRate, 22050);
            ++analysed;
        } catch (const AudioAnalysisError &error) {
            QCOMPARE(error, AudioAnalysisError::notRegularFile());
            ++refused;
        }
    }
    // Which attempts meet the pipe depends on timing, so the split is left open and only the sum
    // is checked.
    QCOMPARE(analysed + refused, 30);
}

void AudioAnalyzerTest::theEditListIsRecorded_data()
{
    using Edit = std::optional<AudioFileInfo::EditedAudio>;
    QTest::addColumn<QString>("name");
    QTest::addColumn<Edit>("expected");
    QTest::addColumn<bool>("hidesAudio");
    // ffmpeg's encoder primes with one frame, and its muxer ends the edit where the audio does.
    QTest::newRow("priming alone") << "cover.m4a" << Edit(AudioFileInfo::EditedAudio{true, 1024, 1024 + 2 * 44100}) << false;
    // The playable part runs from 1024 + 44100 = 45124 to 1024 + 88200 = 89224. The second of
    // audio between the priming and the start is what counts as hidden.
    QTest::newRow("audio hidden") << "hidden.m4a" << Edit(AudioFileInfo::EditedAudio{true, 1024 + 44100, 1024 + 2 * 44100}) << true;
    QTest::newRow("no MPEG-4 file") << "cover.mp3" << Edit() << false;
}

void AudioAnalyzerTest::theEditListIsRecorded()
{
    QFETCH(QString, name);
    QFETCH(std::optional<AudioFileInfo::EditedAudio>, expected);
    QFETCH(bool, hidesAudio);
    const AudioFileInfo info = analyzeFixture(name);
    QCOMPARE(info.edit, expected);
    // For a file without an edit the left side is false before the optional is read, which matches
    // the MP3 row.
    QCOMPARE(info.edit && info.edit->hidesAudio(), hidesAudio);
}

void AudioAnalyzerTest::theProbeRunsWithTheAllocationBound()
{
    // The bound is the size of the largest picture allowed plus 64 bytes; with no limit given,
    // that size is ImageSource::largestData.
    QCOMPARE(AudioAnalyzer(TestSupport::tools()).allocationBound(), ImageSource::largestData + 64);
    const AudioAnalyzer small(TestSupport::tools(), 1 << 20);
    // A limit of 1 << 20, or 1 MiB, still gives a bound of 16 MiB + 64, so a small picture limit
    // does not starve ffprobe of the memory it needs for the rest.
    QCOMPARE(small.allocationBound(), qint64(16 * 1024 * 1024 + 64));

    QTemporaryDir tools;
    const QString log = QDir(tools.path()).filePath(QStringLiteral("arguments"));
    // The stub writes one argument per line into a file beside itself, which it finds through $0.
    // Quoting "$@" keeps an argument with spaces on one line.
    const QByteArray record = "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/arguments\"\n";
    const AudioAnalyzer analyzer(TestSupport::stubTools(tools.path(), "exit 1\n", record + "exit 1\n"));
    // The stub exits with 1, so the analysis has to fail, but the arguments are on record by then.
    QVERIFY_THROWS_EXCEPTION(AudioAnalysisError, analyzer.analyze(QUrl::fromLocalFile(fixture("tone.flac"))));
    const QList<QByteArray> arguments = TestSupport::fileContents(log).split('\n');
    const qsizetype at = arguments.indexOf("-max_alloc");
    QVERIFY2(at >= 0, TestSupport::fileContents(log).constData());
    // The value must come right after the option. value() gives an empty text past the end of the
    // list, so a missing one fails the comparison and does not crash.
    QCOMPARE(arguments.value(at + 1), QByteArray::number(analyzer.allocationBound()));
}

// ffprobe loads a cover picture whole as it opens the file and decodes it: one larger than the
// largest picture is never loaded, and the audio is read all the same.
void AudioAnalyzerTest::aPictureTooLargeToLoadIsLeftOutOfTheAnalysis()
{
    // A BMP header and blank pixels, a little past the bound of an analyzer whose largest picture is
    // 1 MiB.
    const AudioAnalyzer bounded(TestSupport::tools(), 1 << 20);
    QByteArray bmp = TestSupport::blankBmp(2100);
    // Guards the fixture: the bound here is 16 * 1024 * 1024 + 64 = 16777280 bytes, and a smaller
    // picture would load, so the rest would pass without showing anything.
    QVERIFY(bmp.size() > bounded.allocationBound());
    QVERIFY(TestSupport::writeFileContents(fixture("large.bmp"), bmp));
    bmp.clear();
    QString error;
    // -c:v copy stores the BMP as it is; encoding it would shrink the blank pixels to well below
    // the bound.
    QVERIFY2(TestSupport::makeSine(fixture("large.m4a"), 2,
                                   {"-i", fixture("large.bmp"), "-map", "0:a", "-map", "1:v", "-c:a", "aac",
                                    "-c:v", "copy", "-disposition:v:0", "attached_pic", "-metadata", "title=Large"},
                                   &error),
             qPrintable(error));
    const QUrl url = QUrl::fromLocalFile(fixture("large.m4a"));

    // ffprobe itself gives up within the bound.
    try {
        // The same bound and the same arguments on the untouched file. Its failure proves that the
        // analysis below can succeed only by keeping the picture from ffprobe.
        bounded.tools()
            .ffprobe(QStringList{"-max_alloc", QString::number(bounded.allocationBound())} + AudioAnalyzer::probeArguments(url))
            ->run();
        QFAIL("the bounded probe must give up");
    } catch (const FFmpegError &failure) {
        QVERIFY2(failure.details().contains(QStringLiteral("Cannot allocate memory")), qPrintable(failure.details()));
    }

    // The copy without the picture goes in the private work folder, and leaves nothing there.
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    // This variable decides where the work folder goes. The environment belongs to the whole
    // process, so the old value is put back on every way out, before QFAIL returns as well.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(fixture("cache")));
    AudioFileInfo info;
    try {
        info = bounded.analyze(url);
    } catch (const std::exception &failure) {
        qputenv("XDG_CACHE_HOME", savedCache);
        QFAIL(failure.what());
    }
    qputenv("XDG_CACHE_HOME", savedCache);
    // Hidden entries are listed too, so a leftover whose name begins with a dot would be found.
    QCOMPARE(QDir(fixture("cache/Marlowen/work")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    // In a cache folder that others may write to, one of them could put a folder of theirs where the
    // copy goes: the folder is refused, the copy is made in memory, and nothing is made there.
    const QString openCache = fixture("open cache");
    QVERIFY(QDir().mkpath(openCache));
    // The mode that mkpath() gives depends on the umask, so the folder is opened to others
    // explicitly.
    QVERIFY(::chmod(QFile::encodeName(openCache).constData(), 0777) == 0);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(openCache));
    try {
        // The copy in memory must give the same info, field for field, as the copy in the work
        // folder gave.
        QCOMPARE(bounded.analyze(url), info);
    } catch (const std::exception &failure) {
        qputenv("XDG_CACHE_HOME", savedCache);
        QFAIL(failure.what());
    }
    qputenv("XDG_CACHE_HOME", savedCache);
    QCOMPARE(QDir(openCache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // All but the picture's stream, as an analysis that loads the picture finds it.
    const AudioFileInfo whole = AudioAnalyzer(TestSupport::tools()).analyze(url);
    QCOMPARE(whole.streams, (QStringList{"audio", "video"}));
    QCOMPARE(info.streams, QStringList{"audio"});
    // The stream list is the one field that may differ. Once it is made equal, a single comparison
    // covers everything else.
    info.streams = whole.streams;
    QCOMPARE(info, whole);
    // The cover is still reported although its stream is missing from the list, so the flag cannot
    // come from the streams alone.
    QVERIFY(info.hasEmbeddedCover);
    QCOMPARE(info.profile, std::optional<QString>("LC"));
    QCOMPARE(info.tags.value("title"), QStringLiteral("Large"));
}

void AudioAnalyzerTest::picturesPastTheBoundAreLeftOutOfEveryContainer_data()
{
    QTest::addColumn<PictureFixtures::Kind>("kind");
    // The rows follow the shared list of kinds, so a kind added there is tested here without a
    // change.
    for (const PictureFixtures::Kind kind : PictureFixtures::kinds)
        QTest::newRow(PictureFixtures::name(kind)) << kind;
}

// Pictures past the bound in any of the places ffmpeg loads them from are never loaded: the file is
// analysed as it is but for their streams, and its cover is still reported.
void AudioAnalyzerTest::picturesPastTheBoundAreLeftOutOfEveryContainer()
{
    QFETCH(PictureFixtures::Kind, kind);
    const QString name = QStringLiteral("two pictures.") + PictureFixtures::extension(kind);
    QString error;
    // The pictures have 256 << 10 bytes, or 256 KiB, against the limit of 64 KiB given to the
    // first analyzer below, so both have to go.
    QVERIFY2(PictureFixtures::make(TestSupport::tools(), kind, fixture(name), 2, 256 << 10, 2, &error), qPrintable(error));
    const QUrl url = QUrl::fromLocalFile(fixture(name));
    AudioFileInfo info = AudioAnalyzer(TestSupport::tools(), 64 << 10).analyze(url);
    const AudioFileInfo whole = AudioAnalyzer(TestSupport::tools()).analyze(url);
    // One sound stream and two pictures. This makes sure that the pictures are seen as streams
    // when they are not left out, or the next check would prove little.
    QVERIFY2(whole.streams.size() == 3, qPrintable(whole.streams.join(u' ')));
    QCOMPARE(info.streams, QStringList{"audio"});
    QVERIFY(info.hasEmbeddedCover);
    info.streams = whole.streams;
    // An Ogg file is read without the pages its pictures took: an Opus stream states no bit rate,
    // and the one told from the file's size is then the audio's.
    if (kind == PictureFixtures::Kind::opus) {
        QVERIFY(info.bitrate < whole.bitrate);
        info.bitrate = whole.bitrate;
    }
    // With the stream list, and for Opus the bit rate, made equal above, leaving the pictures out
    // may have changed nothing else.
    QCOMPARE(info, whole);
    QCOMPARE(info.tags.value(QStringLiteral("title")), QStringLiteral("Pictured"));
}

// With the work folder unusable, the copy without the pictures is made in memory.
void AudioAnalyzerTest::withoutAUsableWorkFolderTheCopyIsMadeInMemory()
{
    const QString name = QStringLiteral("memory.m4a");
    QString error;
    QVERIFY2(PictureFixtures::make(TestSupport::tools(), PictureFixtures::Kind::m4aUserData, fixture(name), 2, 256 << 10, 1, &error),
             qPrintable(error));
    // A plain file stands where the cache folder should be, so no folder can be made below it.
    QVERIFY(TestSupport::writeFileContents(fixture("a file"), "not a folder"));
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(fixture("a file")));
    AudioFileInfo info;
    try {
        // The 256 KiB picture is past the 64 KiB limit, so a copy is needed even though there is
        // no folder for it.
        info = AudioAnalyzer(TestSupport::tools(), 64 << 10).analyze(QUrl::fromLocalFile(fixture(name)));
    } catch (const std::exception &failure) {
        qputenv("XDG_CACHE_HOME", savedCache);
        QFAIL(failure.what());
    }
    qputenv("XDG_CACHE_HOME", savedCache);
    QCOMPARE(info.streams, QStringList{"audio"});
    QVERIFY(info.hasEmbeddedCover);
    QCOMPARE(info.codec, QStringLiteral("aac"));
    QCOMPARE(info.tags.value(QStringLiteral("title")), QStringLiteral("Pictured"));
}

void AudioAnalyzerTest::theEditListIsReadPastALargeCover_data()
{
    QTest::addColumn<PictureFixtures::Kind>("kind");
    QTest::newRow("in the movie's user data") << PictureFixtures::Kind::m4aUserData;
    QTest::newRow("in the movie's metadata") << PictureFixtures::Kind::m4aMeta;
    QTest::newRow("in a track's user data") << PictureFixtures::Kind::m4aTrack;
}

// A cover of 70 MiB makes the movie atom, or the track's, larger than anything read into memory:
// the track's boxes are read without it.
void AudioAnalyzerTest::theEditListIsReadPastALargeCover()
{
    QFETCH(PictureFixtures::Kind, kind);
    const QString name = QStringLiteral("large cover.m4a");
    QString error;
    // 70 << 20 is 73400320 bytes. The kind decides which box holds the picture and therefore which
    // boxes grow with it.
    QVERIFY2(PictureFixtures::make(TestSupport::tools(), kind, fixture(name), 2, 70 << 20, 1, &error), qPrintable(error));
    const AudioFileInfo info = AudioAnalyzer(TestSupport::tools(), 1 << 20).analyze(QUrl::fromLocalFile(fixture(name)));
    // The same values as for the small cover in theEditListIsRecorded(): 1024 samples of priming
    // and then 2 s at 44100 Hz, so the end is 89224.
    QCOMPARE(info.edit, std::optional(AudioFileInfo::EditedAudio{true, 1024, 1024 + 2 * 44100}));
}

void AudioAnalyzerTest::aSoundTrackThatNamesAnotherFileIsRefusedWhateverItsMark_data()
{
    // Counts from 0, so 1 is the second sound track.
    QTest::addColumn<int>("track");
    QTest::addColumn<bool>("markedAsItself");
    QTest::newRow("marked as the file itself") << 0 << true;
    // The first track still has its samples in the file here; one track that points elsewhere is
    // enough for a refusal.
    QTest::newRow("the second sound track") << 1 << false;
    QTest::newRow("the second sound track, marked as the file itself") << 1 << true;
}

// ffmpeg follows a path in an alias whatever its mark, and reads nothing of a track whose samples
// it cannot reach: such a file is refused, not analysed as the length its tracks list.
void AudioAnalyzerTest::aSoundTrackThatNamesAnotherFileIsRefusedWhateverItsMark()
{
    QFETCH(int, track);
    QFETCH(bool, markedAsItself);
    QString error;
    // Mapping the same tone twice gives two sound tracks.
    QVERIFY2(TestSupport::makeSine(fixture("two tracks.m4a"), 20,
                                   {"-map", "0:a", "-map", "0:a", "-c:a", "aac", "-movflags", "+faststart"}, &error),
             qPrintable(error));
    // The file is accepted before the change, so the refusal below comes from the altered track
    // and not from having two of them.
    QCOMPARE(analyzeFixture(QStringLiteral("two tracks.m4a")).codec, QStringLiteral("aac"));
    // The file named by the track exists and holds the samples, so the refusal cannot be put down
    // to a target that is not there.
    QVERIFY(ToolOutput::nameAnotherFile(fixture("two tracks.m4a"), fixture("named.m4a"), fixture("two tracks.m4a"),
                                        track, markedAsItself));
    try {
        const AudioFileInfo info = analyzeFixture(QStringLiteral("named.m4a"));
        QFAIL(qPrintable(QStringLiteral("analysed as %1 s of %2").arg(info.duration).arg(info.codec)));
    } catch (const AudioAnalysisError &failure) {
        QCOMPARE(failure, AudioAnalysisError::referencesOtherFiles());
    }
}

QTEST_GUILESS_MAIN(AudioAnalyzerTest)
#include "AudioAnalyzerTest.moc"
