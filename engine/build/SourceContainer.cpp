#include "SourceContainer.h"

#include "base/RegularFile.h"
#include "mp4/MP4EditList.h"
#include "mp4/MP4TrackReader.h"

#include <QFile>
#include <QtEndian>
#include <array>
#include <exception>
#include <unistd.h>

namespace {

// Enough of a file's start for an MP3 frame with its gapless header, a FLAC stream info, or the
// header of any of the other containers.
constexpr qsizetype headLength = 4096;
constexpr qsizetype id3HeaderLength = 10;

quint32 bigEndian32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.data() + at);
}

// The length of the ID3v2 tag that `bytes` starts with, or 0: its size is stored in four 7-bit bytes,
// and a footer of ten more bytes follows when its flags say so.
qint64 id3Length(QByteArrayView bytes)
{
    if (bytes.size() < id3HeaderLength || !bytes.startsWith("ID3"))
        return 0;
    qint64 size = 0;
    for (qsizetype k = 6; k < 10; ++k) {
        if (quint8(bytes[k]) & 0x80)
            return 0;
        size = (size << 7) | quint8(bytes[k]);
    }
    return id3HeaderLength + size + ((quint8(bytes[5]) & 0x10) ? id3HeaderLength : 0);
}

// A file's first `length` bytes after any ID3v2 tags, which MP3 and FLAC files may start with.
QByteArray headAfterTags(const FileDescriptor &file, qsizetype length)
{
    qint64 position = 0;
    for (;;) {
        QByteArray head(length, Qt::Uninitialized);
        const ssize_t got = ::pread(file.get(), head.data(), size_t(length), off_t(position));
        if (got <= 0)
            return {};
        head.truncate(got);
        const qint64 tag = id3Length(head);
        if (tag == 0)
            return head;
        position += tag;
    }
}

struct Mp3Frame
{
    bool mpeg1 = false;
    bool mono = false;
    int samples = 0;
};

// The MPEG audio layer III frame header that `bytes` starts with.
std::optional<Mp3Frame> layer3Frame(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    const quint32 header = bigEndian32(bytes, 0);
    const quint32 version = (header >> 19) & 3;
    const quint32 layer = (header >> 17) & 3;
    const quint32 bitrate = (header >> 12) & 15;
    const quint32 rate = (header >> 10) & 3;
    // Version 1 is reserved; layer 1 (binary 01) is layer III.
    if ((header & 0xFFE00000) != 0xFFE00000 || version == 1 || layer != 1 || bitrate == 0 || bitrate == 15 || rate == 3)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    return Mp3Frame{mpeg1, ((header >> 6) & 3) == 3, mpeg1 ? 1152 : 576};
}

std::optional<qint64> mpeg4Samples(const QUrl &file, int sampleRate)
{
    try {
        const std::optional<MP4TrackReader::SoundTiming> timing =
            MP4TrackReader::readSoundTiming(file, MP4TrackReader::largestMoovRead);
        const std::optional<MP4EditList::SoundEdits> track = MP4EditList::read(file, MP4TrackReader::largestMoovRead);
        if (!timing || !track || sampleRate <= 0 || timing->timeScale != quint32(sampleRate)
            || track->mediaTimeScale != timing->timeScale)
            return std::nullopt;
        // AAC frames of 1024 samples each, which ffmpeg decodes whole, the last one too, however short
        // the table makes it.
        qint64 frames = 0;
        for (qsizetype k = 0; k < timing->runs.size(); ++k) {
            const MP4TrackReader::SampleRun &run = timing->runs[k];
            if (run.delta != 1024 && (k + 1 < timing->runs.size() || run.count != 1 || run.delta > 1024))
                return std::nullopt;
            frames += run.count;
        }
        const qint64 stored = frames * 1024;
        // ffmpeg skips the start that a single edit passes over.
        qint64 skipped = 0;
        if (track->edits.size() == 1) {
            const MP4EditList::Edit &edit = track->edits.first();
            if (edit.mediaTime < 0 || edit.mediaRate != 0x10000)
                return std::nullopt;
            skipped = edit.mediaTime;
        } else if (!track->edits.isEmpty()) {
            return std::nullopt;
        }
        return stored > skipped ? std::optional<qint64>(stored - skipped) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<qint64> SourceContainer::mp3GaplessSamples(QByteArrayView bytes)
{
    const std::optional<Mp3Frame> frame = layer3Frame(bytes);
    if (!frame)
        return std::nullopt;
    // The header follows the frame header and the side information.
    qsizetype at = 4 + (frame->mpeg1 ? (frame->mono ? 17 : 32) : (frame->mono ? 9 : 17));
    if (at + 8 > bytes.size() || (bytes.sliced(at, 4) != "Xing" && bytes.sliced(at, 4) != "Info"))
        return std::nullopt;
    const quint32 flags = bigEndian32(bytes, at + 4);
    at += 8;
    if (!(flags & 1) || at + 4 > bytes.size())
        return std::nullopt;
    const qint64 frames = bigEndian32(bytes, at);
    // The frame count, then the byte count, the table of contents and the quality, each when flagged.
    at += 4 + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    // The encoder's tag: its name in nine bytes, then twelve bytes of other fields, then the delay and
    // the padding in twelve bits each.
    if (at + 24 > bytes.size())
        return std::nullopt;
    const QByteArrayView encoder = bytes.sliced(at, 4);
    if (encoder != "LAME" && encoder != "Lavf" && encoder != "Lavc")
        return std::nullopt;
    const quint32 delays = (quint32(quint8(bytes[at + 21])) << 16) | (quint32(quint8(bytes[at + 22])) << 8)
        | quint8(bytes[at + 23]);
    const qint64 samples = frames * frame->samples - (delays >> 12) - (delays & 0xFFF);
    return frames > 0 && samples > 0 ? std::optional<qint64>(samples) : std::nullopt;
}

std::optional<qint64> SourceContainer::flacSamples(QByteArrayView bytes)
{
    // "fLaC", the first metadata block's header (its type, 0 for the stream info, and its length),
    // then the stream info, whose bytes 10 to 17 hold the rate, the channels, the sample size and,
    // in their last 36 bits, the total samples.
    if (bytes.size() < 4 + 4 + 18 || !bytes.startsWith("fLaC") || (quint8(bytes[4]) & 0x7F) != 0)
        return std::nullopt;
    const quint64 packed = qFromBigEndian<quint64>(bytes.data() + 8 + 10);
    const qint64 samples = qint64(packed & ((quint64(1) << 36) - 1));
    return samples > 0 ? std::optional<qint64>(samples) : std::nullopt;
}

std::optional<qint64> SourceContainer::playedSamples(const AudioFileInfo &info)
{
    const std::optional<AudioFileInfo::EditedAudio> &edit = info.edit;
    if (!edit || !edit->single || !edit->end || *edit->end <= edit->start)
        return std::nullopt;
    return *edit->end - edit->start;
}

SourceContainer SourceContainer::read(const QUrl &file, int sampleRate)
{
    QByteArray head;
    try {
        const FileDescriptor opened = RegularFile::open(QFile::encodeName(file.toLocalFile()));
        head = headAfterTags(opened, headLength);
    } catch (const std::exception &) {
        return {};
    }
    const QByteArrayView bytes(head);
    if (bytes.size() >= 12 && bytes.sliced(4, 4) == "ftyp")
        return {mpeg4Samples(file, sampleRate), true};
    if (bytes.startsWith("fLaC"))
        return {flacSamples(bytes), true};
    if (bytes.startsWith("OggS"))
        return {std::nullopt, true};
    if (bytes.size() >= 12 && ((bytes.startsWith("RIFF") && bytes.sliced(8, 4) == "WAVE")
                               || (bytes.startsWith("FORM") && bytes.sliced(8, 4) == "AIFF")))
        return {std::nullopt, true};
    if (layer3Frame(bytes))
        return {mp3GaplessSamples(bytes), true};
    return {};
}
