/*
 * Checks a finished audiobook file against what was expected and reports the outcome as a list of
 * passed or failed checks. The order is file, then ffprobe's description, then the media
 * framework, and an absent or empty file or unreadable ffprobe output ends the run early. The
 * ffprobe checks are plain functions of the decoded document, so probeChecks can be used on
 * captured output without running a tool. Standard exceptions from running ffprobe or from the
 * inspector become failed checks, so the report keeps what was learned before.
 */
#include "OutputVerifier.h"

#include "HelperMediaInspector.h"
#include "tools/AudioProbe.h"
#include "tools/FFArgument.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using Kind = VerificationCheck::Kind;

// Keeps a missing tag apart from an empty one, which metadataCheck depends on.
std::optional<QString> formatTag(const AudioProbe &document, const QString &key)
{
    if (!document.format || !document.format->tags || !document.format->tags->contains(key))
        return std::nullopt;
    return document.format->tags->value(key);
}

OutputVerifier::Check unreadableCheck(const QString &description)
{
    return {Kind::container, false, QStringLiteral("ffprobe could not read the file: ") + description};
}

OutputVerifier::Check containerCheck(const AudioProbe &document)
{
    const std::optional<QString> name = document.format ? document.format->formatName : std::nullopt;
    QString detail = QStringLiteral("unknown");
    if (name && !name->isEmpty())
        detail = *name + QStringLiteral(", brand ") + formatTag(document, QStringLiteral("major_brand")).value_or("?");
    // ffprobe names a demuxer by a comma-separated list, such as "mov,mp4,m4a,3gp,3g2,mj2", so the
    // name is searched for "mp4" and not compared whole.
    return {Kind::container, name && name->contains(QLatin1String("mp4")), detail};
}

// Judges the first audio stream only. A stream without a codec name fails, because an empty
// optional does not equal "aac".
OutputVerifier::Check audioStreamCheck(const AudioProbe &document)
{
    for (const AudioProbe::Stream &stream : document.streams.value_or(QList<AudioProbe::Stream>())) {
        if (stream.codecType != QStringLiteral("audio"))
            continue;
        const QString detail = QStringLiteral("%1, %2 Hz, %3 ch")
                                   .arg(stream.codecName.value_or("?"), stream.sampleRate.value_or("?"))
                                   .arg(stream.channels.value_or(0));
        return {Kind::audioStream, stream.codecName == QStringLiteral("aac"), detail};
    }
    return {Kind::audioStream, false, QStringLiteral("none")};
}

OutputVerifier::Check durationCheck(const AudioProbe &document, double expected)
{
    // A missing or unreadable duration counts as 0 s, which fails for an expected length above 0.5
    // s.
    const double found = AudioProbe::decimal(document.format ? document.format->duration : std::nullopt).value_or(0);
    // A thousandth of the length, but at least half a second: 100 s allows 0.5 s, 36000 s allows
    // 36 s, and the two rules meet at 500 s.
    const double tolerance = std::max(0.001 * expected, 0.5);
    return {Kind::duration, std::abs(found - expected) <= tolerance,
            QString::asprintf("%.2f s (expected %.2f s)", found, expected)};
}

// An empty list of expected starts means chapters are disabled, and then the presence of any
// chapter is a failure.
OutputVerifier::Check chaptersCheck(const AudioProbe &document, const QList<double> &expected)
{
    const QList<AudioProbe::Chapter> entries = document.chapters.value_or(QList<AudioProbe::Chapter>());
    if (expected.isEmpty()) {
        if (entries.isEmpty())
            return {Kind::chapters, true, QStringLiteral("disabled")};
        return {Kind::chapters, false, QStringLiteral("%1 present although disabled").arg(entries.size())};
    }
    QList<double> found;
    for (const AudioProbe::Chapter &entry : entries) {
        if (const std::optional<double> start = AudioProbe::decimal(entry.startTime))
            found.append(*start);
    }
    // The counts must agree before the loop runs, so the index stays valid in both lists; the loop
    // ends at the first start that is off.
    bool passed = found.size() == expected.size();
    // Starts are compared pairwise in order: 10.04 s passes for an expected 10 s, 10.06 s does
    // not.
    for (qsizetype index = 0; passed && index < found.size(); ++index)
        passed = std::abs(found.at(index) - expected.at(index)) < 0.05;
    return {Kind::chapters, passed,
            QStringLiteral("%1 markers (expected %2)").arg(entries.size()).arg(expected.size())};
}

OutputVerifier::Check metadataCheck(const AudioProbe &document, const OutputVerifier::Expectation &expected)
{
    const std::optional<QString> title = formatTag(document, QStringLiteral("title"));
    const std::optional<QString> artist = formatTag(document, QStringLiteral("artist"));
    const std::optional<QString> mediaType = formatTag(document, QStringLiteral("media_type"));
    // Comparing an optional with a string means that a missing title fails even when the expected
    // title is empty. The artist is compared only when an author is expected, while the media type
    // must be exactly "2".
    const bool passed = title == expected.title && (expected.author.isEmpty() || artist == expected.author)
        && mediaType == QStringLiteral("2");
    const QString detail = QStringLiteral("title \"%1\", artist \"%2\", media kind %3")
                               .arg(title.value_or(QString()), artist.value_or(QString()), mediaType.value_or("?"));
    return {Kind::metadata, passed, detail};
}

// Fails in both directions, for artwork that is missing and for artwork nobody asked for. One
// stream flagged as an attached picture is enough to count as found.
OutputVerifier::Check coverCheck(const AudioProbe &document, bool coverExpected)
{
    bool found = false;
    for (const AudioProbe::Stream &stream : document.streams.value_or(QList<AudioProbe::Stream>()))
        found = found || (stream.disposition && stream.disposition->attachedPic == 1);
    if (found)
        return {Kind::cover, coverExpected, coverExpected ? QStringLiteral("embedded") : QStringLiteral("unexpected artwork")};
    return {Kind::cover, !coverExpected, coverExpected ? QStringLiteral("missing") : QStringLiteral("none")};
}

OutputVerifier::Check fileCheck(const QUrl &fileURL)
{
    const QFileInfo info(fileURL.toLocalFile());
    const qint64 size = info.exists() ? info.size() : 0;
    if (size > 0)
        return {Kind::file, true, QStringLiteral("%1 bytes").arg(size)};
    return {Kind::file, false, QStringLiteral("missing or empty")};
}

// Gives ["eng", "deu"] for two items and [] for none, so an empty list still shows in the report.
QString quotedList(const QStringList &items)
{
    QStringList quoted;
    for (const QString &item : items)
        quoted.append(QLatin1Char('"') + item + QLatin1Char('"'));
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Looks for the language first, so that a failure can list the languages that were offered. Only
// the number of chapters is compared here; their start times are covered by chaptersCheck.
OutputVerifier::Check frameworkChaptersCheck(const MediaInspector::Inspection &inspection,
                                             const OutputVerifier::Expectation &expected)
{
    const QStringList locales = inspection.chapterLocales();
    if (!locales.contains(expected.language))
        return {Kind::frameworkChapters, false, QStringLiteral("0 in language none of ") + quotedList(locales)};
    const qsizetype count = inspection.chapterCount(expected.language);
    return {Kind::frameworkChapters, count == expected.chapterStarts.size(),
            QStringLiteral("%1 in language %2").arg(count).arg(expected.language)};
}

// A failed inspection yields a single failed playable check, since there is then nothing to judge
// chapters or artwork by. A file found not playable still gets the remaining checks.
QList<OutputVerifier::Check> mediaChecks(const MediaInspector &inspector, const QUrl &fileURL,
                                         const OutputVerifier::Expectation &expected, std::stop_token stop)
{
    MediaInspector::Inspection inspection;
    try {
        inspection = inspector.inspect(fileURL, stop);
    } catch (const std::exception &error) {
        return {{Kind::playable, false, QString::fromUtf8(error.what())}};
    } catch (...) {
        // Catches whatever a subclass of the inspector throws outside std::exception, so that it
        // does not escape verify.
        return {{Kind::playable, false, QStringLiteral("The media framework failed for an unknown reason")}};
    }

    QList<OutputVerifier::Check> checks;
    if (inspection.playable)
        checks.append({Kind::playable, true, QStringLiteral("yes")});
    else
        checks.append({Kind::playable, false, QStringLiteral("The media framework cannot play the file")});
    // Chapters and cover are checked here only when expected. Unexpected ones are already caught
    // by chaptersCheck and coverCheck.
    if (!expected.chapterStarts.isEmpty())
        checks.append(frameworkChaptersCheck(inspection, expected));
    if (expected.hasCover) {
        const bool visible = inspection.hasArtwork;
        checks.append({Kind::frameworkCover, visible, visible ? QStringLiteral("visible") : QStringLiteral("not visible")});
    }
    return checks;
}

} // namespace

// Without an inspector a HelperMediaInspector is made from the tools. It must read the member, as
// the parameter has been moved from by then, so `tools` has to be declared before `m_inspector`.
OutputVerifier::OutputVerifier(FFmpegTools ffmpegTools, std::shared_ptr<const MediaInspector> inspector)
    : tools(std::move(ffmpegTools))
    , m_inspector(inspector ? std::move(inspector) : std::make_shared<HelperMediaInspector>(tools.inspectorURL()))
{
}

// Returns either one failed container check, when the output cannot be decoded, or six checks.
// verify tells the two apart by the count alone, so the readable case must keep yielding more than
// one.
QList<OutputVerifier::Check> OutputVerifier::probeChecks(const QByteArray &ffprobeOutput, const Expectation &expecting)
{
    // A value of another type than ffprobe writes makes the whole document unreadable: reading it
    // as missing would pass checks on output that is not what ffprobe is meant to print.
    AudioProbe document;
    try {
        document = AudioProbe::decode(ffprobeOutput);
    } catch (const AudioProbe::DecodingError &error) {
        return {unreadableCheck(error.description())};
    }
    return {containerCheck(document),
            audioStreamCheck(document),
            durationCheck(document, expecting.duration),
            chaptersCheck(document, expecting.chapterStarts),
            metadataCheck(document, expecting),
            coverCheck(document, expecting.hasCover)};
}

OutputVerifier::Report OutputVerifier::verify(const QUrl &fileURL, const Expectation &expecting,
                                              std::stop_token stop) const
{
    Report report{{fileCheck(fileURL)}};
    // The file check was placed first when the report was made. Running ffprobe on an absent or
    // empty file would only add a second failure with the same cause.
    if (!report.checks.constFirst().passed)
        return report;

    QByteArray output;
    try {
        const QStringList arguments{QStringLiteral("-print_format"), QStringLiteral("json"),
                                    QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
                                    QStringLiteral("-show_chapters"), FFArgument::path(fileURL)};
        output = tools.ffprobe(arguments)->run({}, FFmpegProcess::StandardOutput::capture(), {}, stop).standardOutput;
    } catch (const std::exception &error) {
        // A run that fails is reported like undecodable output, as a failed container check
        // carrying the error's text.
        report.checks.append(unreadableCheck(QString::fromUtf8(error.what())));
        return report;
    }

    const QList<Check> probe = probeChecks(output, expecting);
    report.checks += probe;
    // One check means the output was unreadable, so the media framework is not asked about the
    // file.
    if (probe.size() == 1)
        return report;
    report.checks += mediaChecks(*m_inspector, fileURL, expecting, stop);
    return report;
}
