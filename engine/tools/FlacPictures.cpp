#include "FlacPictures.h"

#include "mp4/InPlaceFile.h"

namespace FlacPictures {

namespace {

constexpr int pictureType = 6;
constexpr int paddingType = 1;
constexpr quint8 lastBlock = 0x80;

} // namespace

CoverlessPlan plan(const InPlaceFile &file, qint64 offset)
{
    CoverlessPlan found;
    if (file.read(offset, 4) != "fLaC")
        return found;
    // Each block: whether it is the last, its type in seven bits and its length in 24.
    for (qint64 at = offset + 4;;) {
        const QByteArray header = file.read(at, 4);
        if (header.size() < 4)
            return found;
        const quint8 flags = quint8(header[0]);
        const qint64 length = qint64(quint8(header[1])) << 16 | quint8(header[2]) << 8 | quint8(header[3]);
        if ((flags & ~lastBlock) == pictureType)
            found.leaveOut(at, QByteArray(1, char((flags & lastBlock) | paddingType)), at + 4, at + 4 + length);
        if (flags & lastBlock)
            return found;
        at += 4 + length;
    }
}

} // namespace FlacPictures
