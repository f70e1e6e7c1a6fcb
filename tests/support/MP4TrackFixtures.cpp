/*
 * Builds small MP4 files in memory by nesting atoms from the inside out: book joins the tracks,
 * and trak wraps each one's header, chapter reference, handler and sample table.
 */
#include "MP4TrackFixtures.h"

namespace MP4TrackFixtures {

using TestSupport::be32;
using TestSupport::mp4Atom;

QByteArray be16(quint16 value)
{
    return be32(value).sliced(2);
}

QByteArray mdhd(int version, quint16 language)
{
    // Version 1 has 64-bit times and duration, 28 bytes against 16, which moves the language field
    // behind them.
    const QByteArray times = version == 1 ? QByteArray(8 + 8 + 4 + 8, '\0') : QByteArray(4 + 4 + 4 + 4, '\0');
    return mp4Atom("mdhd", be32(quint32(version) << 24) + times + be16(language) + be16(0));
}

QByteArray hdlr(const QByteArray &handler)
{
    return mp4Atom("hdlr", be32(0) + be32(0) + handler + QByteArray(12, '\0') + QByteArray(1, '\0'));
}

QByteArray trak(const Track &track)
{
    const QByteArray tkhd = mp4Atom("tkhd", be32(0) + be32(0) + be32(0) + be32(track.id) + QByteArray(68, '\0'));
    // A reference of 0 means none, and the atom is left out.
    const QByteArray tref = track.chapterReference ? mp4Atom("tref", mp4Atom("chap", be32(track.chapterReference)))
                                                   : QByteArray();
    const QByteArray minf = mp4Atom("minf", mp4Atom("stbl", track.sampleTable));
    return mp4Atom("trak", tkhd + tref
                       + mp4Atom("mdia", mdhd(track.mdhdVersion, track.language) + hdlr(track.handler) + minf));
}

QByteArray book(const QList<Track> &tracks)
{
    QByteArray traks;
    for (const Track &track : tracks)
        traks += trak(track);
    // The media data comes before moov, so a reader must step over it to reach the tracks.
    return mp4Atom("ftyp", "M4B \0\0\0\0") + mp4Atom("mdat", QByteArray(40, 'a'))
        + mp4Atom("moov", mp4Atom("mvhd", QByteArray(100, '\0')) + traks);
}

} // namespace MP4TrackFixtures
