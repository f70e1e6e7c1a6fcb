#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QList>

// Small MPEG-4 files built in memory: a movie of tracks with their headers, handlers, languages,
// chapter references and sample tables.
namespace MP4TrackFixtures {

QByteArray be16(quint16 value);

// A media header of `version` whose language field holds `language`.
QByteArray mdhd(int version, quint16 language);

QByteArray hdlr(const QByteArray &handler);

struct Track
{
    quint32 id = 1;
    QByteArray handler = "soun";
    quint16 language = 0x55C4;
    int mdhdVersion = 0;
    quint32 chapterReference = 0;
    QByteArray sampleTable = TestSupport::mp4Atom("stsz", TestSupport::be32(0) + TestSupport::be32(0) + TestSupport::be32(3));
};

QByteArray trak(const Track &track);

// A file of ftyp, mdat and a moov holding the tracks.
QByteArray book(const QList<Track> &tracks);

// A sound track that refers to track 2 as its chapters, and that text track.
inline const Track audio{1, "soun", 0x55C4, 0, 2};
inline const Track text{2, "text", 0, 0, 0};

} // namespace MP4TrackFixtures
