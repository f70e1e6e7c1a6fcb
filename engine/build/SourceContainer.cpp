#include "SourceContainer.h"

#include "base/RegularFile.h"
#include "mp4/MP4EditList.h"
#include "mp4/MP4TrackReader.h"
#include "tools/EbmlNumber.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough of a file's start for an MP3 frame with its gapless header, a FLAC stream info, a Matroska
// segment's info or the header of any of the other containers.
constexpr qsizetype headLength = 1 << 16;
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

// The top-level atoms of an MPEG-4 file. Whatever else follows them (a tag that a tool appended)
// ends the walk, its bytes read as no size.
constexpr std::array<const char *, 13> topLevelAtoms = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid",
                                                       "meta", "pdin", "moof", "mfra", "styp", "sidx"};

// Where the last top-level atom of an MPEG-4 file of `size` bytes ends by the sizes the atoms state:
// past the end of a file cut short inside its media data. Nothing when an atom's header cannot be
// read or runs "to the end".
std::optional<qint64> mpeg4End(const FileDescriptor &file, qint64 size)
{
    qint64 position = 0;
    while (position < size) {
        uchar header[16];
        const ssize_t got = ::pread(file.get(), header, sizeof header, off_t(position));
        if (got < 8)
            return std::nullopt;
        const QByteArrayView type(reinterpret_cast<const char *>(header) + 4, 4);
        if (std::none_of(topLevelAtoms.begin(), topLevelAtoms.end(), [&](const char *known) { return type == known; }))
            return position;
        qint64 length = qFromBigEndian<quint32>(header);
        if (length == 1) {
            if (got < 16)
                return std::nullopt;
            length = qint64(qFromBigEndian<quint64>(header + 8));
        }
        if (length < 8)
            return std::nullopt;
        position += length;
    }
    return position;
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

struct EbmlElement
{
    quint64 id = 0;
    qsizetype body = 0;
    std::optional<quint64> size;
};

std::optional<EbmlElement> ebmlElement(QByteArrayView bytes, qsizetype at)
{
    const std::optional<EbmlNumber> id = EbmlNumber::at(bytes, at, true);
    const std::optional<EbmlNumber> size = id ? EbmlNumber::at(bytes, at + id->length, false) : std::nullopt;
    if (!size)
        return std::nullopt;
    return EbmlElement{id->value, at + id->length + size->length,
                       size->allOnes ? std::nullopt : std::optional<quint64>(size->value)};
}

constexpr quint64 ebmlHeaderId = 0x1A45DFA3;
constexpr quint64 segmentId = 0x18538067;
constexpr quint64 segmentInfoId = 0x1549A966;
constexpr quint64 durationId = 0x4489;
constexpr quint64 clusterId = 0x1F43B675;

// The ASF header object's id, and that of its file properties, as their bytes lie in the file.
constexpr std::array<quint8, 16> asfHeaderId = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::array<quint8, 16> asfFilePropertiesId = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                        0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

bool startsWithId(QByteArrayView bytes, qsizetype at, const std::array<quint8, 16> &id)
{
    return at + qsizetype(id.size()) <= bytes.size()
        && std::equal(id.begin(), id.end(), bytes.begin() + at, [](quint8 one, char other) { return one == quint8(other); });
}

// The ASF data object, which follows the header object and holds every packet of the file.
constexpr std::array<quint8, 16> asfDataId = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
// An ASF object's header: its id and its size, which counts the header.
constexpr qsizetype asfObjectHeader = 24;

// Where the file properties object of the ASF header that `bytes` starts with begins, when `bytes`
// reach it.
std::optional<qsizetype> asfFileProperties(QByteArrayView bytes)
{
    // The header object's own header, the count of its objects and two reserved bytes.
    if (!startsWithId(bytes, 0, asfHeaderId))
        return std::nullopt;
    for (qsizetype at = asfObjectHeader + 6; at + asfObjectHeader <= bytes.size();) {
        const quint64 size = qFromLittleEndian<quint64>(bytes.data() + at + 16);
        if (size < quint64(asfObjectHeader))
            return std::nullopt;
        if (startsWithId(bytes, at, asfFilePropertiesId))
            return at;
        if (size > quint64(bytes.size() - at))
            return std::nullopt;
        at += qsizetype(size);
    }
    return std::nullopt;
}

// Where the data object of an ASF file that is no broadcast ends by the sizes its header and data
// objects state. Not the file's size its properties give: that counts the index a writer may put
// after the packets, which a player does without.
std::optional<qint64> asfDataEnd(const FileDescriptor &file, QByteArrayView head)
{
    if (!SourceContainer::asfStatesDuration(head))
        return std::nullopt;
    const quint64 headerSize = qFromLittleEndian<quint64>(head.data() + 16);
    uchar data[asfObjectHeader];
    if (headerSize > quint64(std::numeric_limits<off_t>::max())
        || ::pread(file.get(), data, sizeof data, off_t(headerSize)) != qsizetype(sizeof data))
        return std::nullopt;
    const QByteArrayView object(reinterpret_cast<const char *>(data), sizeof data);
    const quint64 dataSize = qFromLittleEndian<quint64>(data + 16);
    // The data object's header, the file's id, its packet count and two reserved bytes.
    constexpr quint64 emptyData = asfObjectHeader + 16 + 8 + 2;
    if (!startsWithId(object, 0, asfDataId) || dataSize < emptyData
        || dataSize > quint64(std::numeric_limits<qint64>::max()) - headerSize)
        return std::nullopt;
    return qint64(headerSize + dataSize);
}

// The frame length of ffmpeg's WMA decoders, which give nothing for the first frame they decode:
// 512 samples up to 16 kHz, 1024 up to 22.05 kHz (and up to 32 kHz in version 1), 2048 up to
// 48 kHz, and twice that for each doubling above it in the later versions.
qint64 wmaFrame(const QString &codec, int sampleRate)
{
    const bool first = codec == QLatin1String("wmav1");
    const bool classic = first || codec == QLatin1String("wmav2");
    if (sampleRate <= 16000)
        return 512;
    if (sampleRate <= 22050 || (first && sampleRate <= 32000))
        return 1024;
    if (sampleRate <= 48000 || classic)
        return 2048;
    return sampleRate <= 96000 ? 4096 : 8192;
}

// The longest frame of each codec that a container may count whole while the decoder ends the audio
// inside it. Codecs whose samples are stored one by one lose none; a codec not listed here is given
// one long block of the transform codecs.
struct CodecFrame
{
    const char *codec;
    qint64 samples;
};

constexpr CodecFrame lastFrames[] = {
    {"aac", 2048}, // 1024, twice that from the decoder of a stream with spectral band replication
    {"mp3", 1152},   {"mp2", 1152},  {"mp1", 384},      {"ac3", 1536},    {"eac3", 1536},
    {"vorbis", 2048}, {"flac", 4608}, {"alac", 4096},   {"speex", 640},   {"wavpack", 0},
    {"tta", 0},
};
constexpr qint64 otherFrame = 2048;

// An Opus header's pre-skip where it was not read: more than the 312 or 356 samples encoders put.
constexpr qint64 longestPreSkip = 3840;
constexpr int opusRate = 48000;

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

std::optional<qint64> SourceContainer::mp3StreamBytes(QByteArrayView bytes)
{
    const std::optional<Mp3Frame> frame = layer3Frame(bytes);
    if (!frame)
        return std::nullopt;
    const qsizetype at = 4 + (frame->mpeg1 ? (frame->mono ? 17 : 32) : (frame->mono ? 9 : 17));
    if (at + 16 > bytes.size() || (bytes.sliced(at, 4) != "Xing" && bytes.sliced(at, 4) != "Info"))
        return std::nullopt;
    // The flags, then the frame count and the byte count, each when flagged.
    const quint32 flags = bigEndian32(bytes, at + 4);
    if (!(flags & 2))
        return std::nullopt;
    const qint64 count = bigEndian32(bytes, at + 8 + ((flags & 1) ? 4 : 0));
    return count > 0 ? std::optional<qint64>(count) : std::nullopt;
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

std::optional<qint64> SourceContainer::matroskaEnd(QByteArrayView bytes)
{
    const std::optional<EbmlElement> header = ebmlElement(bytes, 0);
    if (!header || header->id != ebmlHeaderId || !header->size)
        return std::nullopt;
    const std::optional<EbmlElement> segment = ebmlElement(bytes, header->body + qsizetype(*header->size));
    if (!segment || segment->id != segmentId || !segment->size)
        return std::nullopt;
    return segment->body + qint64(*segment->size);
}

bool SourceContainer::matroskaStatesDuration(QByteArrayView bytes)
{
    const std::optional<EbmlElement> header = ebmlElement(bytes, 0);
    if (!header || header->id != ebmlHeaderId || !header->size)
        return false;
    const std::optional<EbmlElement> segment = ebmlElement(bytes, header->body + qsizetype(*header->size));
    if (!segment || segment->id != segmentId)
        return false;
    qsizetype at = segment->body;
    while (const std::optional<EbmlElement> element = ebmlElement(bytes, at)) {
        if (element->id == clusterId || !element->size || *element->size > quint64(bytes.size()))
            return false;
        const qsizetype end = element->body + qsizetype(*element->size);
        if (element->id == segmentInfoId) {
            for (qsizetype in = element->body; in < std::min(end, bytes.size());) {
                const std::optional<EbmlElement> field = ebmlElement(bytes, in);
                if (!field || !field->size)
                    return false;
                if (field->id == durationId)
                    return *field->size == 4 || *field->size == 8;
                in = field->body + qsizetype(*field->size);
            }
            return false;
        }
        at = end;
    }
    return false;
}

bool SourceContainer::asfStatesDuration(QByteArrayView bytes)
{
    const std::optional<qsizetype> at = asfFileProperties(bytes);
    // The file's id, size, creation date, packet count, play and send durations and preroll, then
    // the flags, of which the first marks a broadcast.
    const qsizetype fields = at.value_or(0) + asfObjectHeader + 16;
    if (!at || fields + 6 * 8 + 4 > bytes.size())
        return false;
    const quint64 playDuration = qFromLittleEndian<quint64>(bytes.data() + fields + 3 * 8);
    return playDuration > 0 && !(qFromLittleEndian<quint32>(bytes.data() + fields + 6 * 8) & 1);
}

std::optional<qint64> SourceContainer::opusPreSkip(QByteArrayView bytes)
{
    // The page header of 27 bytes, its table of segment lengths, then the first packet: "OpusHead",
    // the version, the channels and the pre-skip, little-endian.
    if (bytes.size() < 27 || !bytes.startsWith("OggS"))
        return std::nullopt;
    const qsizetype packet = 27 + quint8(bytes[26]);
    if (packet + 12 > bytes.size() || bytes.sliced(packet, 8) != "OpusHead")
        return std::nullopt;
    return qFromLittleEndian<quint16>(bytes.data() + packet + 10);
}

qint64 SourceContainer::shortfallByDesign(const QString &codec, int sampleRate) const
{
    // ffprobe writes a length in whole microseconds.
    qint64 samples = 1;
    if (codec.startsWith(QLatin1String("wma"))) {
        samples += wmaFrame(codec, sampleRate);
    } else if (codec == QLatin1String("opus")) {
        samples += (preSkip.value_or(longestPreSkip) * sampleRate + opusRate - 1) / opusRate;
    } else if (!codec.startsWith(QLatin1String("pcm_"))) {
        const auto *known = std::find_if(std::begin(lastFrames), std::end(lastFrames),
                                         [&](const CodecFrame &frame) { return codec == QLatin1String(frame.codec); });
        samples += known == std::end(lastFrames) ? otherFrame : known->samples;
    }
    // Matroska keeps a block's time and its duration each in whole milliseconds, ASF its preroll.
    const int milliseconds = kind == Kind::matroska ? 2 : kind == Kind::asf ? 1 : 0;
    return samples + (qint64(milliseconds) * sampleRate + 999) / 1000;
}

std::optional<qint64> SourceContainer::playedSamples(const AudioFileInfo &info)
{
    const std::optional<AudioFileInfo::EditedAudio> &edit = info.edit;
    if (!edit || !edit->single || !edit->end || *edit->end <= edit->start)
        return std::nullopt;
    return *edit->end - edit->start;
}

namespace {

// The kind of container whose file starts with `bytes`, after any ID3v2 tags.
SourceContainer::Kind kindOfHead(QByteArrayView bytes)
{
    using Kind = SourceContainer::Kind;
    const auto holds = [&](qsizetype offset, const char *tag) {
        return bytes.size() >= offset + 4 && bytes.sliced(offset, 4) == tag;
    };
    if (holds(4, "ftyp"))
        return Kind::mpeg4;
    if (holds(0, "fLaC"))
        return Kind::flac;
    if (holds(0, "OggS"))
        return Kind::ogg;
    if (holds(0, "RIFF") && holds(8, "WAVE"))
        return Kind::wav;
    if (holds(0, "FORM") && (holds(8, "AIFF") || holds(8, "AIFC")))
        return Kind::aiff;
    if (holds(0, "\x1A\x45\xDF\xA3"))
        return Kind::matroska;
    if (startsWithId(bytes, 0, asfHeaderId))
        return Kind::asf;
    if (holds(0, "caff"))
        return Kind::caf;
    if (holds(0, "wvpk"))
        return Kind::wavpack;
    if (holds(0, "TTA1"))
        return Kind::tta;
    if (layer3Frame(bytes))
        return Kind::mp3;
    return Kind::unknown;
}

// What the file's first bytes after any ID3v2 tags tell, without its sizes.
SourceContainer containerOf(QByteArrayView bytes, const QUrl &file, int sampleRate)
{
    using Kind = SourceContainer::Kind;
    SourceContainer container;
    container.kind = kindOfHead(bytes);
    switch (container.kind) {
    case Kind::mpeg4:
        container.storedSamples = mpeg4Samples(file, sampleRate);
        container.statesLength = container.seeksExactly = true;
        break;
    case Kind::flac:
        container.storedSamples = SourceContainer::flacSamples(bytes);
        container.statesLength = container.storedSamples.has_value();
        container.seeksExactly = true;
        break;
    case Kind::mp3:
        container.storedSamples = SourceContainer::mp3GaplessSamples(bytes);
        container.statesLength = container.storedSamples.has_value();
        container.seeksExactly = true;
        break;
    case Kind::ogg:
        container.statesLength = true;
        container.preSkip = SourceContainer::opusPreSkip(bytes);
        break;
    case Kind::wav:
    case Kind::aiff:
        container.statesLength = container.seeksExactly = true;
        break;
    case Kind::matroska:
        container.statesLength = SourceContainer::matroskaStatesDuration(bytes);
        break;
    case Kind::asf:
        container.statesLength = SourceContainer::asfStatesDuration(bytes);
        break;
    case Kind::caf:
    case Kind::wavpack:
    case Kind::tta:
        container.statesLength = true;
        break;
    case Kind::unknown:
        break;
    }
    return container;
}

} // namespace

SourceContainer::Kind SourceContainer::kindOf(const QUrl &file)
{
    // Enough for every kind's mark, an MP3 frame's header among them.
    constexpr qsizetype markLength = 64;
    try {
        return kindOfHead(headAfterTags(RegularFile::open(QFile::encodeName(file.toLocalFile())), markLength));
    } catch (const std::exception &) {
        return Kind::unknown;
    }
}

SourceContainer SourceContainer::read(const QUrl &file, int sampleRate)
{
    SourceContainer container;
    try {
        const FileDescriptor opened = RegularFile::open(QFile::encodeName(file.toLocalFile()));
        const QByteArray head = headAfterTags(opened, headLength);
        container = containerOf(head, file, sampleRate);
        struct stat status{};
        if (container.kind == Kind::unknown || ::fstat(opened.get(), &status) != 0)
            return {};
        container.bytes = status.st_size;
        if (container.kind == Kind::mp3) {
            // Some encoders count the tags ahead of the stream in it, others not: the smaller reading
            // never takes a whole file for one cut short.
            container.statedBytes = mp3StreamBytes(head);
        } else if (container.kind == Kind::mpeg4) {
            container.statedBytes = mpeg4End(opened, container.bytes);
        } else if (container.kind == Kind::matroska) {
            container.statedBytes = matroskaEnd(head);
        } else if (container.kind == Kind::asf) {
            container.statedBytes = asfDataEnd(opened, head);
        }
    } catch (const std::exception &) {
        return {};
    }
    return container;
}
