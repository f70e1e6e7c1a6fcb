/*
 * Measures audio files by running ffprobe and ffmpeg and reading what they print, and makes
 * altered copies of MP4 files by editing their atoms in place. The measuring functions all go
 * through run, which hands back standard output alone, so a failed tool shows up as empty text.
 * The editing functions load the whole file, check the atoms they rely on before changing a byte,
 * and give false without writing when those are not as expected.
 */
#include "ToolOutput.h"

#include "TestSupport.h"
#include "mp4/MP4Atoms.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <algorithm>

namespace ToolOutput {

QByteArray run(const QString &tool, const QStringList &arguments)
{
    QProcess process;
    process.start(QDir(TestSupport::helpersDirectory()).filePath(tool), arguments);
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// The "file:" prefix keeps ffprobe from reading a colon in the path as a protocol. Empty output
// converts to 0.
qint64 audioPackets(const QString &path)
{
    return run(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
                                           "stream=nb_read_packets", "-of", "csv=p=0", "file:" + path})
        .trimmed()
        .toLongLong();
}

// Counts 1024 samples for each packet but the last, whose own duration is added: 44 packets ending
// in one of 500 give 43 × 1024 + 500 = 44,532. This holds for streams with 1024 samples a packet
// and a time base of one sample.
qint64 heldSamples(const QString &path)
{
    const QList<QByteArray> durations = run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0",
                                                                        "-show_entries", "packet=duration", "-of",
                                                                        "csv=p=0", "file:" + path})
                                            .trimmed()
                                            .split('\n');
    return (audioPackets(path) - 1) * 1024 + durations.last().trimmed().toLongLong();
}

qint64 playedSamples(const QString &path, int sampleRate)
{
    const QList<QByteArray> fields = run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                                     "stream=time_base,duration_ts", "-of", "csv=p=0",
                                                                     "file:" + path})
                                         .trimmed()
                                         .split(',');
    bool ok = false;
    const qint64 samples = fields.value(1).toLongLong(&ok);
    // The duration is in units of the time base, so it is a number of samples only when that is
    // 1/sampleRate: "1/44100,88200" gives 88200. Another base, or a duration that is not a number,
    // gives -1.
    return fields.value(0) == "1/" + QByteArray::number(sampleRate) && ok ? samples : -1;
}

qint64 decodedPlayedSamples(const QString &path, int sampleRate)
{
    const QByteArray pcm = run(QStringLiteral("ffmpeg"), {"-v", "error", "-i", "file:" + path, "-map", "0:a:0", "-ac", "1",
                                                          "-ar", QString::number(sampleRate), "-f", "s16le", "-"});
    // One channel of 16-bit samples takes two bytes a sample.
    const qint64 decoded = pcm.size() / 2;
    const qint64 played = playedSamples(path, sampleRate);
    // The decoder may give whole frames past the stated end, so the smaller number counts: 89,088
    // decoded and 88,200 stated give 88,200. Without a usable stated length the decoded one
    // stands.
    return played >= 0 ? std::min(decoded, played) : decoded;
}

bool changeFirstEdit(const QString &path, qint32 durationChange, qint32 mediaTimeChange)
{
    QByteArray bytes = TestSupport::fileContents(path);
    const qsizetype elst = bytes.indexOf("elst");
    // Counted from the type, version and flags lie at 4, the entry count at 8, the first duration
    // at 12 and its media time at 16. Those places hold only for version 0; version 1 has 64-bit
    // fields.
    if (elst < 0 || bytes.size() < elst + 20 || bytes[elst + 4] != 0)
        return false;
    const auto change = [&](qsizetype at, qint32 by) {
        // The sum is taken unsigned, so a negative change wraps round to a subtraction: 1024 with
        // -1024 gives 0.
        qToBigEndian(quint32(qFromBigEndian<quint32>(bytes.constData() + at) + quint32(by)), bytes.data() + at);
    };
    change(elst + 12, durationChange);
    change(elst + 16, mediaTimeChange);
    return TestSupport::writeFileContents(path, bytes);
}

bool referToAnotherFile(const QString &path, const QString &alias, const QByteArray &type)
{
    QByteArray bytes = TestSupport::fileContents(path);
    // The "dref" atom's version and flags and its entry count, then the first entry's size, type,
    // version and flags.
    const qsizetype dref = bytes.indexOf("dref");
    const qsizetype mdat = bytes.indexOf("mdat");
    // `dref` and `mdat` point at the types, with four bytes of size in front. The media must come
    // after the reference, because the copy ends where the media begins.
    if (dref < 4 || mdat < 4 || mdat < dref || bytes.size() < dref + 24 || type.size() != 4)
        return false;
    bytes.replace(dref + 16, 4, type);
    // Clears the flag that says the media is in this same file.
    qToBigEndian(quint32(0), bytes.data() + dref + 20);
    // Cuts before the size field of "mdat", so the alias keeps the description and none of the
    // media.
    return TestSupport::writeFileContents(alias, bytes.first(mdat - 4));
}

namespace {

// A Mac OS alias record as ffmpeg reads one: the volume and file names in fields of fixed size, then
// the extra fields, of which type 2 is the absolute path.
QByteArray aliasRecord(const QByteArray &path)
{
    QByteArray record(10, '\0');
    record += char(4) + QByteArray("Disk").leftJustified(27, '\0');
    record += QByteArray(12, '\0');
    // The field has 63 bytes, so a longer name is cut here; the full path follows in the extra
    // field.
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1).left(63);
    record += char(name.size()) + name.leftJustified(63, '\0');
    record += QByteArray(16, '\0') + QByteArray::fromHex("00010001") + QByteArray(16, '\0');
    // The data is padded to an even length while the stored length stays the true one: a path of 7
    // bytes is written as 7, followed by 8 bytes.
    const QByteArray padded = path.size() % 2 ? path + '\0' : path;
    // Dropping the upper two bytes leaves a 16-bit length, enough for paths up to 65,535 bytes.
    record += QByteArray::fromHex("0002") + TestSupport::be32(quint32(path.size())).sliced(2) + padded;
    // Type -1 with length 0 ends the extra fields.
    return record + QByteArray::fromHex("ffff0000");
}

} // namespace

// Swaps the first data reference of one track for an alias record naming `target`. The new entry
// has another length, so unlike in referToAnotherFile the atoms around it must be resized. Chunk
// offsets stay untouched and so still describe the layout of the file at `path`.
bool nameAnotherFile(const QString &path, const QString &alias, const QString &target, int track, bool markedAsItself)
{
    using MP4Atoms::Atom;
    QByteArray bytes = TestSupport::fileContents(path);
    const QList<Atom> top = MP4Atoms::children(bytes, MP4Atoms::Range{0, bytes.size()});
    const auto moov = std::find_if(top.begin(), top.end(), [](const Atom &atom) { return atom.type == "moov"; });
    const auto mdat = std::find_if(top.begin(), top.end(), [](const Atom &atom) { return atom.type == "mdat"; });
    // The description must come before the media, since everything from "mdat" on is cut away.
    if (moov == top.end() || mdat == top.end() || mdat->start < moov->start)
        return false;
    QList<Atom> traks = MP4Atoms::children(bytes, moov->body);
    // `track` counts from 0 among the "trak" atoms alone, whatever else the movie atom holds.
    traks.removeIf([](const Atom &atom) { return atom.type != "trak"; });
    if (track >= traks.size())
        return false;
    const Atom &trak = traks[track];
    const std::optional<Atom> mdia = MP4Atoms::child(bytes, "mdia", trak.body);
    const std::optional<Atom> minf = mdia ? MP4Atoms::child(bytes, "minf", mdia->body) : std::nullopt;
    const std::optional<Atom> dinf = minf ? MP4Atoms::child(bytes, "dinf", minf->body) : std::nullopt;
    const std::optional<Atom> dref = dinf ? MP4Atoms::child(bytes, "dref", dinf->body) : std::nullopt;
    // Room for 8 bytes of version, flags and count, and for an entry of at least size, type and
    // flags.
    if (!dref || dref->body.length() < 8 + 12)
        return false;
    // The entry after the reference atom's version, flags and count.
    const qsizetype entry = dref->body.lower + 8;
    const qsizetype oldSize = qFromBigEndian<quint32>(bytes.constData() + entry);
    // A flag of 1 claims that the media is in this file, even though the record names another.
    const QByteArray replacement = TestSupport::mp4Atom("alis", TestSupport::be32(markedAsItself ? 1 : 0)
                                                                    + aliasRecord(QFile::encodeName(target)));
    const qint64 grown = replacement.size() - oldSize;
    // All six enclosing atoms grow by the same amount: a 12-byte entry replaced by one of 200 adds
    // 188 to each. Their starts lie before the entry, so the replacement below does not move them.
    for (const qsizetype at : {moov->start, trak.start, mdia->start, minf->start, dinf->start, dref->start})
        qToBigEndian(quint32(qFromBigEndian<quint32>(bytes.constData() + at) + grown), bytes.data() + at);
    bytes.replace(entry, oldSize, replacement);
    // The media's start has moved by `grown` as well, so the cut moves with it.
    return TestSupport::writeFileContents(alias, bytes.first(mdat->start + grown));
}

} // namespace ToolOutput
