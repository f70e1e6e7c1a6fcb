/*
 * Builds audio files whose attached pictures are mostly zero bytes that take no room on disk.
 * make() picks a builder by kind: most have ffmpeg encode a tone, then splice picture metadata
 * into the bytes by hand, while Matroska and AIFF let ffmpeg write the pictures and have the zeros
 * punched out afterwards. Layouts pass between the helpers as lists of Piece, whose zeros count in
 * the length fields but are not held in memory, until writeSparse() lays them out. Ogg needs real
 * bytes for its checksums, so makeOgg() writes page by page instead. Headers hold the length of
 * what they enclose, so structures are built from the inside out.
 */
#include "PictureFixtures.h"

#include "model/FFmpegError.h"
#include "mp4/MP4Atoms.h"
#include "tools/OggPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>
#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace PictureFixtures {

namespace {

using MP4Atoms::Atom;
using MP4Atoms::Range;

// The title put by hand into ID3v2 tags. The ffmpeg arguments spell the same text themselves, so a
// change here has to be made there too.
constexpr QByteArrayView title = "Pictured";

// Callers cast 64-bit lengths down to this, so a structure sized with it has to stay below 4 GiB.
QByteArray be32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The size counts its own eight bytes of header: a payload of 25 bytes gives an atom of 33.
QByteArray atom(const QByteArray &type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + type + payload;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With "-y" ffmpeg replaces an existing file instead of asking. A failed run becomes false plus a
// message, and `error` may be null.
bool runFFmpeg(const FFmpegTools &tools, const QStringList &arguments, QString *error)
{
    try {
        tools.ffmpeg(QStringList{"-y"} + arguments)->run({}, FFmpegProcess::StandardOutput::discard());
        return true;
    } catch (const std::exception &failure) {
        if (error)
            *error = QString::fromUtf8(failure.what());
        return false;
    }
}

// These are input options, so they have to come before any output option on the command line.
QStringList tone(double seconds)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds)};
}

// Drops the top byte, so the value must be below 2^24: 0x012345 gives 01 23 45.
QByteArray be24(quint32 value)
{
    return be32(value).sliced(1);
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Spreads 28 bits over four bytes of seven bits each, leaving each top bit clear: 300 is 2 * 128 +
// 44 and gives 00 00 02 2C. Bits from 2^28 up are lost.
QByteArray syncsafe(quint32 value)
{
    return be32((value & 0x7F) | (value >> 7 & 0x7F) << 8 | (value >> 14 & 0x7F) << 16 | (value >> 21 & 0x7F) << 24);
}

// Counts the zeros as if they were written out, since length fields describe the file's contents
// and not its use of the disk.
qint64 lengthOf(const QList<Piece> &pieces)
{
    qint64 length = 0;
    for (const Piece &piece : pieces)
        length += piece.bytes.size() + piece.zeros;
    return length;
}

// `pieces` with `bytes` put in front.
QList<Piece> after(const QByteArray &bytes, QList<Piece> pieces)
{
    // A count of no pictures leaves an empty list, on which first() may not be called.
    if (pieces.isEmpty())
        return {Piece{bytes, 0}};
    pieces.first().bytes.prepend(bytes);
    return pieces;
}

// `pieces` with `bytes` put at their end.
QList<Piece> before(QList<Piece> pieces, const QByteArray &bytes)
{
    // This has to be a piece of its own: added to the last piece's bytes, it would land ahead of
    // that piece's zeros.
    pieces.append(Piece{bytes, 0});
    return pieces;
}

// The same picture `count` times, each after its header.
QList<Piece> pictures(int count, qint64 padding, const std::function<QByteArray(qint64 length)> &header)
{
    QList<Piece> pieces;
    // The header is told the length with the padding, so the zeros belong to the picture. It is
    // called once per picture, in file order, which makeFLAC() relies on to find the last one.
    for (int k = 0; k < count; ++k)
        pieces.append(Piece{header(png().size() + padding) + png(), padding});
    return pieces;
}

void setBe32(QByteArray &bytes, qsizetype at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

// `atoms` holds the offsets where atoms start, which is where their 32-bit sizes lie. They must be
// exactly the atoms that enclose the place of insertion: 100 bytes added to an item list enlarge
// ilst, meta, udta and moov by 100 each.
void grow(QByteArray &bytes, const QList<qsizetype> &atoms, qint64 by)
{
    for (const qsizetype at : atoms)
        setBe32(bytes, at, quint32(qFromBigEndian<quint32>(bytes.constData() + at) + by));
}

// A file made by ffmpeg from the tone, with the title; `arguments` choose its codec and container.
QByteArray toneFile(const FFmpegTools &tools, const QString &path, double seconds, const QStringList &arguments,
                    QString *error)
{
    // ffmpeg picks the container from the extension, so the temporary name repeats it: "a.m4a"
    // gives "a.m4a.tone.m4a".
    const QString made = path + QStringLiteral(".tone") + QStringLiteral(".") + path.section(u'.', -1);
    if (!runFFmpeg(tools, tone(seconds) + QStringList{"-ac", "2", "-metadata", "title=Pictured"} + arguments + QStringList{made}, error))
        return {};
    QByteArray bytes = contents(made);
    QFile::remove(made);
    return bytes;
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// ---- MPEG-4

QByteArray dataHeader(qint64 length)
{
    // A "data" atom of type 14, a PNG, and no locale.
    return be32(quint32(16 + length)) + "data" + be32(14) + be32(0);
}

// Puts one "covr" atom into ffmpeg's file, either at the end of the item list already there or
// inside new user data of a track, then enlarges the atoms around it.
bool makeM4A(const FFmpegTools &tools, Kind kind, const QString &path, double seconds, qint64 padding, int count,
             QString *error)
{
    QByteArray bytes = toneFile(tools, path, seconds, {"-c:a", "aac", "-b:a", "64k"}, error);
    const QList<Atom> top = MP4Atoms::children(bytes, Range{0, bytes.size()});
    // Sample tables hold absolute file offsets into the audio. With the movie last, the insertion
    // moves nothing ahead of it and those offsets stay right; with audio behind it they would all
    // have to be rewritten.
    if (top.isEmpty() || top.last().type != "moov")
        return fail(error, QStringLiteral("ffmpeg did not write the movie last"));
    const Atom moov = top.last();
    QList<Piece> covr = pictures(count, padding, &dataHeader);
    // All pictures share one "covr", each in a "data" atom of its own.
    covr = after(be32(quint32(8 + lengthOf(covr))) + "covr", covr);
    qsizetype at = 0;
    // The starts of the atoms whose sizes must grow, collected per kind; the movie encloses every
    // place of insertion.
    QList<qsizetype> enclosing{moov.start};
    if (kind == Kind::m4aTrack) {
        const std::optional<Atom> trak = MP4Atoms::child(bytes, "trak", moov.body);
        if (!trak)
            return fail(error, QStringLiteral("no track"));
        // Readers recognise an item list by the "mdir" handler, so the new "meta" needs this atom
        // ahead of its "ilst".
        const QByteArray hdlr = atom("hdlr", be32(0) + be32(0) + "mdir" + "appl" + QByteArray(9, '\0'));
        const qint64 ilst = 8 + lengthOf(covr);
        // The 4 is the version and flags that follow the "meta" header. With a "covr" of 1000
        // bytes and the 33 of "hdlr", ilst is 1008, meta 1053 and udta 1061.
        const qint64 meta = 8 + 4 + hdlr.size() + ilst;
        covr = after(be32(quint32(8 + meta)) + "udta" + be32(quint32(meta)) + "meta" + be32(0) + hdlr
                         + be32(quint32(ilst)) + "ilst",
                     covr);
        // The new user data becomes the track's last child, so only the track and the movie
        // enclose it.
        at = trak->body.upper;
        enclosing.append(trak->start);
    } else {
        const std::optional<Atom> udta = MP4Atoms::child(bytes, "udta", moov.body);
        const std::optional<Atom> meta = udta ? MP4Atoms::child(bytes, "meta", udta->body) : std::nullopt;
        // Skips the version and flags of "meta", which come before its children.
        const std::optional<Atom> ilst = meta ? MP4Atoms::child(bytes, "ilst", Range{meta->body.lower + 4, meta->body.upper})
                                              : std::nullopt;
        // The test of `ilst` comes first because it proves that `udta` and `meta` hold values.
        // "meta" must fill the user data exactly, or m4aMeta would leave stray bytes behind once
        // the header around it is given up.
        if (!ilst || meta->start != udta->body.lower || meta->body.upper != udta->body.upper)
            return fail(error, QStringLiteral("ffmpeg's item list is not alone in its user data"));
        at = ilst->body.upper;
        enclosing << udta->start << meta->start << ilst->start;
        if (kind == Kind::m4aMeta) {
            // The user data's header becomes an empty "free" atom: its "meta" is the movie's own.
            setBe32(bytes, udta->start, 8);
            // The new type is as long as the old one, so the offsets already collected stay valid.
            bytes.replace(udta->start + 4, 4, "free");
            // The "free" atom ends before "meta" and no longer encloses the pictures; if it grew,
            // it would swallow the start of "meta".
            enclosing.removeOne(udta->start);
        }
    }
    // The sizes are patched before the bytes are split at `at`, since the two parts written below
    // are copies.
    grow(bytes, enclosing, lengthOf(covr));
    return writeSparse(path, before(after(bytes.first(at), covr), bytes.sliced(at)));
}

// ---- ID3v2

// A tag of `version` (2, 3 or 4) with the title and the pictures, as pieces.
QList<Piece> id3Tag(int version, qint64 padding, int count)
{
    // Version 2.2 has a 24-bit size and no flags; 2.3 has a plain 32-bit size and 2.4 a syncsafe
    // one, both followed by two flag bytes. The size leaves out the frame's own header.
    const auto frame = [&](QByteArrayView id, qint64 length) {
        if (version == 2)
            return id.toByteArray() + be24(quint32(length));
        return id.toByteArray() + (version == 4 ? syncsafe(quint32(length)) : be32(quint32(length))) + QByteArray(2, '\0');
    };
    // The leading zero byte declares the text to be Latin-1.
    const QByteArray text = QByteArray(1, '\0') + title.toByteArray();
    const QByteArray titleFrame = frame(version == 2 ? "TT2" : "TIT2", text.size()) + text;
    // Latin-1 text, the format (a MIME type from version 2.3), the front cover, no description.
    const QByteArray describe = version == 2 ? QByteArray("\0PNG\x03\0", 6) : QByteArray("\0image/png\0\x03\0", 13);
    // The frame's size covers the description as well as the picture: in version 2.3, 13 bytes and
    // a picture of 1000 give 1013.
    QList<Piece> frames = pictures(count, padding, [&](qint64 length) {
        return frame(version == 2 ? "PIC" : "APIC", describe.size() + length) + describe;
    });
    frames = after(titleFrame, frames);
    // The tag's size is syncsafe in all three versions and leaves out these ten bytes. It needs
    // the length of all frames, so this header goes on last.
    return after(QByteArray("ID3") + char(version) + QByteArray(2, '\0') + syncsafe(quint32(lengthOf(frames))), frames);
}

bool makeMP3(const FFmpegTools &tools, Kind kind, const QString &path, double seconds, qint64 padding, int count,
             QString *error)
{
    // "-id3v2_version 0" keeps ffmpeg from writing a tag of its own, which would otherwise follow
    // the one put in front here.
    const QByteArray audio =
        toneFile(tools, path, seconds, {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "0"}, error);
    if (audio.isEmpty())
        return false;
    const int version = kind == Kind::mp3v22 ? 2 : kind == Kind::mp3v23 ? 3 : 4;
    return writeSparse(path, before(id3Tag(version, padding, count), audio));
}

bool makeWAV(const FFmpegTools &tools, const QString &path, double seconds, qint64 padding, int count, QString *error)
{
    QByteArray wav = toneFile(tools, path, seconds, {"-c:a", "pcm_s16le"}, error);
    if (!wav.startsWith("RIFF"))
        return fail(error, QStringLiteral("no WAV file"));
    QList<Piece> tag = id3Tag(3, padding, count);
    const qint64 length = lengthOf(tag);
    // RIFF chunks start at even offsets. The padding byte counts in the file's size but not in the
    // chunk's, so `length` is taken before it is added: a tag of 1001 bytes keeps 1001 as its size
    // and occupies 1002.
    if (length % 2)
        tag.append(Piece{QByteArray(1, '\0'), 0});
    // The RIFF size leaves out the first eight bytes of the file, and the new chunk adds eight of
    // header to its contents.
    qToLittleEndian(quint32(wav.size() - 8 + 8 + lengthOf(tag)), wav.data() + 4);
    return writeSparse(path, after(wav + "id3 " + le32(quint32(length)), tag));
}

// ---- FLAC

bool makeFLAC(const FFmpegTools &tools, const QString &path, double seconds, qint64 padding, int count, QString *error)
{
    QByteArray flac = toneFile(tools, path, seconds, {"-c:a", "flac"}, error);
    // The magic, a block header and the stream information, 42 bytes. That block must stay the
    // first one, so the pictures go right behind it.
    constexpr qsizetype streamInfoEnd = 4 + 4 + 34;
    if (!flac.startsWith("fLaC") || flac.size() < streamInfoEnd)
        return fail(error, QStringLiteral("no FLAC file"));
    // The top bit of a block's first byte marks the last metadata block. It is cleared here
    // because pictures follow, and handed on to the last picture if the stream information carried
    // it.
    const bool streamInfoLast = quint8(flac[4]) & 0x80;
    flac[4] = char(quint8(flac[4]) & 0x7F);
    int made = 0;
    QList<Piece> blocks = pictures(count, padding, [&](qint64 length) {
        // `made` is only counted while the mark is to be handed on; otherwise a later block of
        // ffmpeg's still carries it.
        const bool last = streamInfoLast && ++made == count;
        // Front cover, MIME type, empty description, width, height, depth, no palette and data
        // length, 41 bytes in all. Width and height must agree with png().
        const QByteArray description = be32(3) + be32(9) + "image/png" + be32(0) + be32(16) + be32(16) + be32(32) + be32(0)
            + be32(quint32(length));
        // Block type 6 is a picture. The 24-bit size covers description and picture together,
        // which is what limits the padding.
        return QByteArray(1, char(6 | (last ? 0x80 : 0))) + be24(quint32(description.size() + length)) + description;
    });
    return writeSparse(path, before(after(flac.first(streamInfoEnd), blocks), flac.sliced(streamInfoEnd)));
}

// ---- Files that ffmpeg writes with the pictures, whose zeros are then punched out

QStringList pictureFiles(const QString &path, int count, qint64 padding)
{
    QStringList files;
    for (int k = 0; k < count; ++k) {
        files.append(path + QStringLiteral(".picture-%1.png").arg(k));
        if (!writeSparse(files.last(), {Piece{png(), padding}}))
            return {};
    }
    return files;
}

bool makeWithFFmpeg(const FFmpegTools &tools, Kind kind, const QString &path, double seconds, qint64 padding, int count,
                    QString *error)
{
    const QStringList files = pictureFiles(path, count, padding);
    QStringList inputs = tone(seconds);
    QStringList outputs{"-map", "0:a", "-ac", "2", "-metadata", "title=Pictured"};
    for (int k = 0; k < count; ++k) {
        // An attachment is no input: it is an output option, and "s:t:k" addresses the k-th
        // attachment to give it the MIME type that Matroska needs.
        if (kind == Kind::mka) {
            outputs << "-attach" << files[k] << QStringLiteral("-metadata:s:t:%1").arg(k) << "mimetype=image/png"
                    << QStringLiteral("-metadata:s:t:%1").arg(k) << QStringLiteral("filename=cover-%1.png").arg(k);
        } else {
            // "-pattern_type none" takes the path literally, so a "%" in it is not read as a
            // number pattern. The tone is input 0, which makes picture k input k + 1.
            inputs << "-f" << "image2" << "-pattern_type" << "none" << "-i" << files[k];
            outputs << "-map" << QStringLiteral("%1:v").arg(k + 1);
        }
    }
    // Copying the video stream keeps the PNG bytes with their zeros; encoding it again would drop
    // them.
    if (kind == Kind::mka)
        outputs << "-c:a" << "aac";
    else
        outputs << "-c:a" << "pcm_s16be" << "-c:v" << "copy" << "-disposition:v" << "attached_pic" << "-write_id3v2" << "1";
    // The picture files are removed whether or not ffmpeg succeeded, so the result is kept until
    // after that.
    const bool made = runFFmpeg(tools, inputs + outputs + QStringList{path}, error);
    for (const QString &file : files)
        QFile::remove(file);
    // ffmpeg writes the zeros out in full, so the file takes its whole size on disk until this
    // call.
    return made && punchZeroBlocks(path);
}

// ---- Ogg

struct OggPage
{
    // Bit 1 marks a page that begins with the rest of a packet from the page before.
    quint8 flags = 0;
    quint64 granule = 0;
    quint32 serial = 0;
    // One byte per segment, at most 255 of them; their sum is the length of the body.
    QByteArray lacing;
    QByteArray body;
};

QList<OggPage> oggPages(const QByteArray &bytes)
{
    QList<OggPage> pages;
    // Takes pages to follow one another from the first byte, and stops when fewer than the 27
    // bytes of a fixed header are left.
    for (qsizetype at = 0; at + 27 <= bytes.size();) {
        // The sequence number and the checksum are not kept, since oggPage() makes both anew.
        OggPage page{quint8(bytes[at + 5]), qFromLittleEndian<quint64>(bytes.constData() + at + 6),
                     qFromLittleEndian<quint32>(bytes.constData() + at + 14), bytes.mid(at + 27, quint8(bytes[at + 26])), {}};
        qsizetype length = 0;
        // Read as unsigned because char may be signed, which would turn 255 into -1. Lacing of
        // 255, 255, 10 means 520 bytes.
        for (const char segment : page.lacing)
            length += quint8(segment);
        page.body = bytes.mid(at + 27 + page.lacing.size(), length);
        at += 27 + page.lacing.size() + length;
        pages.append(page);
    }
    return pages;
}

QByteArray oggPage(const OggPage &page, quint32 sequence)
{
    QByteArray bytes = QByteArray("OggS", 4) + char(0) + char(page.flags) + QByteArray(8, '\0') + le32(page.serial)
        + le32(sequence) + QByteArray(4, '\0') + char(page.lacing.size()) + page.lacing + page.body;
    qToLittleEndian(page.granule, bytes.data() + 6);
    // The checksum covers the whole page with its own field set to zero, so it is computed last,
    // after the granule is in place.
    qToLittleEndian(OggPictures::checksum(bytes), bytes.data() + 22);
    return bytes;
}

// The bytes of a packet made of pieces whose zeros stand for a run of one filler byte, written out
// page by page.
struct LongPacket
{
    QList<Piece> pieces;
    char filler = 'A';

    qint64 length() const { return lengthOf(pieces); }
    // Builds only the part asked for, so a packet of hundreds of megabytes is never in memory at
    // once. With 10 bytes and 300 fillers, read(5, 255) gives 5 bytes and 250 fillers. A range
    // beyond the end comes back short.
    QByteArray read(qint64 from, qint64 count) const
    {
        QByteArray bytes;
        qint64 start = 0;
        // Each piece's own bytes, then its run of the filler.
        const auto take = [&](qint64 size, const std::function<QByteArray(qint64, qint64)> &part) {
            const qint64 lower = std::max(from, start);
            const qint64 upper = std::min(from + count, start + size);
            if (upper > lower)
                bytes += part(lower - start, upper - lower);
            // Advances even when nothing was taken, so that later spans keep their place in the
            // packet.
            start += size;
        };
        for (const Piece &piece : pieces) {
            take(piece.bytes.size(), [&](qint64 at, qint64 n) { return piece.bytes.mid(at, n); });
            take(piece.zeros, [&](qint64, qint64 n) { return QByteArray(n, filler); });
        }
        return bytes;
    }
};

// The base64 text of `prefix` followed by `zeros` zero bytes, as pieces whose zeros stand for 'A's.
QList<Piece> base64(const QByteArray &prefix, qint64 zeros)
{
    // The prefix and the zeros that complete its last group of three bytes, then whole groups of
    // zeros, each "AAAA", then the rest.
    const qint64 completing = std::min<qint64>(zeros, (3 - prefix.size() % 3) % 3);
    // For a prefix of 10 bytes and 7 zeros, 2 zeros complete the prefix's groups, 1 whole group
    // follows and 2 zeros are left: 16 characters, 4 fillers and "AAA=", which is the 24
    // characters that 17 bytes need. Any "=" thus falls at the very end.
    const qint64 groups = (zeros - completing) / 3;
    const qint64 rest = zeros - completing - groups * 3;
    return {Piece{(prefix + QByteArray(completing, '\0')).toBase64(), groups * 4},
            Piece{QByteArray(rest, '\0').toBase64(), 0}};
}

// Reads the header packets out of ffmpeg's pages, enlarges the comment packet and writes the
// stream again. The audio pages keep their contents, flags and granules and get new sequence
// numbers and checksums.
bool makeOgg(const FFmpegTools &tools, Kind kind, const QString &path, double seconds, qint64 padding, int count,
             QString *error)
{
    const bool vorbis = kind == Kind::oggVorbis;
    const QList<OggPage> pages =
        oggPages(toneFile(tools, path, seconds, {"-c:a", vorbis ? "libvorbis" : "libopus"}, error));
    // The header packets, and the index of the page that ends the last of them.
    QList<QByteArray> headers{{}};
    // Zero stands for "not found": page 0 holds only the identification header, so audio can't
    // begin there.
    qsizetype audioFrom = 0;
    const int headerCount = vorbis ? 3 : 2;
    for (qsizetype p = 0; p < pages.size() && audioFrom == 0; ++p) {
        qsizetype at = 0;
        for (qsizetype k = 0; k < pages[p].lacing.size(); ++k) {
            const int segment = quint8(pages[p].lacing[k]);
            // One more entry than headers means that all of them are complete, so a further
            // segment on this page would be audio. The header pages are laid out anew, and that
            // audio would be lost.
            if (headers.size() > headerCount)
                return fail(error, QStringLiteral("audio shares a page with the headers"));
            headers.last() += pages[p].body.mid(at, segment);
            at += segment;
            // A segment below 255 ends a packet, so an empty entry is opened for the next one. For
            // Opus, two finished headers leave three entries.
            if (segment < 255)
                headers.append(QByteArray());
        }
        if (headers.size() > headerCount)
            audioFrom = p + 1;
    }
    if (audioFrom == 0)
        return fail(error, QStringLiteral("no Ogg headers"));
    // The comments: the codec's prefix, the vendor, the count, the comments, for Vorbis the framing
    // byte; the pictures are added after the comments.
    const QByteArray &comment = headers[1];
    const qsizetype prefix = vorbis ? 7 : 8;
    const qsizetype vendorEnd = prefix + 4 + qFromLittleEndian<quint32>(comment.constData() + prefix);
    const quint32 comments = qFromLittleEndian<quint32>(comment.constData() + vendorEnd);
    // For Vorbis the final framing byte is left out here and put back behind the pictures.
    const QByteArray items = comment.sliced(vendorEnd + 4, comment.size() - vendorEnd - 4 - (vorbis ? 1 : 0));
    LongPacket packet;
    packet.pieces.append(Piece{comment.first(vendorEnd) + le32(comments + quint32(count)) + items, 0});
    for (int k = 0; k < count; ++k) {
        // The same fields as a FLAC picture block, but with the PNG itself joined on, since base64
        // has to run across both without a break.
        const QByteArray description = be32(3) + be32(9) + "image/png" + be32(0) + be32(16) + be32(16) + be32(32)
            + be32(0) + be32(quint32(png().size() + padding)) + png();
        const QList<Piece> text = base64(description, padding);
        const QByteArray key = "METADATA_BLOCK_PICTURE=";
        // The comment's length counts the key and the whole text, the fillers included, although
        // `text` carries those only as a number.
        packet.pieces.append(Piece{le32(quint32(key.size() + lengthOf(text))) + key + text[0].bytes, text[0].zeros});
        packet.pieces.append(text[1]);
    }
    if (vorbis)
        packet.pieces.append(Piece{QByteArray(1, '\1'), 0});

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(error, file.errorString());
    quint32 sequence = 0;
    // The first page goes out with the flags it was read with, which keeps the mark that begins
    // the stream.
    file.write(oggPage(pages[0], sequence++));
    // The comments, then the other headers, each packet laced in segments of 255 bytes.
    QList<std::pair<const LongPacket *, QByteArray>> rest{{&packet, {}}};
    // Vorbis has a setup header left to write here; Opus has none and the loop does nothing.
    for (qsizetype h = 2; h < headerCount; ++h)
        rest.append({nullptr, headers[h]});
    OggPage page{0, 0, pages[0].serial, {}, {}};
    for (const auto &[longPacket, bytes] : rest) {
        const qint64 length = longPacket ? longPacket->length() : bytes.size();
        // The loop ends on a segment below 255 and not on the length, because a packet of 510
        // bytes needs a closing segment of 0 after 255 and 255.
        for (qint64 at = 0;; at += 255) {
            const qint64 segment = std::min<qint64>(255, length - at);
            page.lacing += char(segment);
            page.body += longPacket ? longPacket->read(at, segment) : bytes.mid(at, segment);
            if (page.lacing.size() == 255) {
                // A page on which no packet ends must have all bits of its granule set; header
                // packets that do end have granule 0.
                const bool ends = std::any_of(page.lacing.begin(), page.lacing.end(), [](char s) { return quint8(s) < 255; });
                page.granule = ends ? 0 : ~quint64(0);
                file.write(oggPage(page, sequence++));
                // A full segment never ends a packet, so the next page begins with the rest of it
                // and is flagged as continued.
                page = OggPage{quint8(segment == 255 ? 1 : 0), 0, pages[0].serial, {}, {}};
            }
            if (segment < 255)
                break;
        }
    }
    // Writes the page in progress, so that audio starts on a fresh page. A packet ends on it,
    // hence the granule stays 0.
    if (!page.lacing.isEmpty())
        file.write(oggPage(page, sequence++));
    for (qsizetype p = audioFrom; p < pages.size(); ++p)
        file.write(oggPage(pages[p], sequence++));
    return file.flush() && file.error() == QFileDevice::NoError;
}

} // namespace

const char *name(Kind kind)
{
    // Without a default, compilers can warn when a new kind is missing here.
    switch (kind) {
    case Kind::m4aUserData: return "M4A, the movie's user data";
    case Kind::m4aMeta: return "M4A, the movie's metadata";
    case Kind::m4aTrack: return "M4A, a track's user data";
    case Kind::mp3v22: return "MP3, ID3v2.2";
    case Kind::mp3v23: return "MP3, ID3v2.3";
    case Kind::mp3v24: return "MP3, ID3v2.4";
    case Kind::flac: return "FLAC";
    case Kind::mka: return "Matroska";
    case Kind::oggVorbis: return "Ogg Vorbis";
    case Kind::opus: return "Opus";
    case Kind::aiff: return "AIFF";
    case Kind::wav: return "WAV";
    }
    return "";
}

// A path given to make() has to end in this extension, since ffmpeg chooses the container by it.
QString extension(Kind kind)
{
    switch (kind) {
    case Kind::m4aUserData:
    case Kind::m4aMeta:
    case Kind::m4aTrack: return QStringLiteral("m4a");
    case Kind::mp3v22:
    case Kind::mp3v23:
    case Kind::mp3v24: return QStringLiteral("mp3");
    case Kind::flac: return QStringLiteral("flac");
    case Kind::mka: return QStringLiteral("mka");
    case Kind::oggVorbis: return QStringLiteral("ogg");
    case Kind::opus: return QStringLiteral("opus");
    case Kind::aiff: return QStringLiteral("aiff");
    case Kind::wav: return QStringLiteral("wav");
    }
    return {};
}

bool make(const FFmpegTools &tools, Kind kind, const QString &path, double seconds, qint64 padding, int count,
          QString *error)
{
    switch (kind) {
    case Kind::m4aUserData:
    case Kind::m4aMeta:
    case Kind::m4aTrack: return makeM4A(tools, kind, path, seconds, padding, count, error);
    case Kind::mp3v22:
    case Kind::mp3v23:
    case Kind::mp3v24: return makeMP3(tools, kind, path, seconds, padding, count, error);
    case Kind::flac: return makeFLAC(tools, path, seconds, padding, count, error);
    case Kind::mka:
    case Kind::aiff: return makeWithFFmpeg(tools, kind, path, seconds, padding, count, error);
    case Kind::oggVorbis:
    case Kind::opus: return makeOgg(tools, kind, path, seconds, padding, count, error);
    case Kind::wav: return makeWAV(tools, path, seconds, padding, count, error);
    }
    // Reached only for a value outside the enumeration; `error` is left as it was.
    return false;
}

QByteArray png()
{
    // Encoded once and then shared, so the size put into a header and the bytes that follow it
    // come from the same data.
    static const QByteArray bytes = [] {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(QColor(200, 120, 40));
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
        return encoded;
    }();
    return bytes;
}

bool writeSparse(const QString &path, const QList<Piece> &pieces)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qint64 at = 0;
    bool written = true;
    for (const Piece &piece : pieces) {
        // Writing at an offset skips the zeros, and the gap is left for the file system to keep as
        // a hole. A short write counts as a failure.
        written = written && ::pwrite(fd, piece.bytes.constData(), size_t(piece.bytes.size()), at) == piece.bytes.size();
        at += piece.bytes.size() + piece.zeros;
    }
    // Gives the last piece its zeros: after 100 bytes and 1000 zeros the file would otherwise end
    // at 100 and not at 1100.
    written = written && ::ftruncate(fd, at) == 0;
    // close() comes first in the condition so that the descriptor is released even when writing
    // failed.
    return ::close(fd) == 0 && written;
}

bool punchZeroBlocks(const QString &path)
{
    constexpr qint64 block = 64 << 10;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray bytes(block, Qt::Uninitialized);
    bool punched = true;
    for (qint64 at = 0;; at += block) {
        const ssize_t got = ::pread(fd, bytes.data(), size_t(block), at);
        // A tail shorter than a block stays allocated.
        if (got < block)
            break;
        // A hole reads back as zeros, so the contents don't change, and KEEP_SIZE leaves the
        // file's length alone even for a hole at its end.
        if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; }))
            punched = punched && ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, block) == 0;
    }
    return ::close(fd) == 0 && punched;
}

qint64 allocatedBytes(const QString &path)
{
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    return qint64(status.st_blocks) * 512;
}

} // namespace PictureFixtures
