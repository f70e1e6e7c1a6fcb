// The ADTS frame counter over any stream, cut into pieces in several ways: every cut gives the count,
// validity and completeness of one straightforward walk over the whole stream.
#include "FuzzSupport.h"

#include "build/AdtsFrameCounter.h"

using FuzzSupport::check;

namespace {

struct Outcome
{
    qint64 frames = 0;
    bool valid = true;
    bool complete = false;

    bool operator==(const Outcome &) const = default;
};

// Frame by frame over the whole stream: a frame counts once all its bytes are there.
Outcome walked(const QByteArray &stream)
{
    Outcome outcome;
    qsizetype position = 0;
    while (stream.size() - position >= AdtsFrameCounter::headerLength) {
        const auto byte = [&](int i) { return quint8(stream[position + i]); };
        const qsizetype length = (qsizetype(byte(3) & 0x03) << 11) | (qsizetype(byte(4)) << 3) | (byte(5) >> 5);
        if (byte(0) != 0xFF || (byte(1) & 0xF0) != 0xF0 || (byte(1) & 0x06) != 0 || length < 7) {
            outcome.valid = false;
            return outcome;
        }
        if (stream.size() - position < length)
            return outcome;
        outcome.frames += (byte(6) & 0x03) + 1;
        position += length;
    }
    outcome.complete = position == stream.size();
    return outcome;
}

Outcome counted(const QByteArray &stream, const QList<qsizetype> &pieces)
{
    AdtsFrameCounter counter;
    qsizetype position = 0;
    for (qsizetype piece = 0; position < stream.size(); ++piece) {
        const qsizetype length = std::min(pieces[piece % pieces.size()], stream.size() - position);
        counter.consume(QByteArrayView(stream).sliced(position, length));
        position += length;
    }
    counter.consume(QByteArrayView());
    return Outcome{counter.frames(), counter.isValid(), counter.isComplete()};
}

// Piece lengths from a small generator seeded by the stream itself, including empty pieces.
QList<qsizetype> scattered(const QByteArray &stream)
{
    quint32 state = quint32(stream.size()) * 2654435761u + (stream.isEmpty() ? 0 : quint8(stream.back()));
    QList<qsizetype> pieces;
    for (int i = 0; i < 31; ++i) {
        state = state * 1664525u + 1013904223u;
        pieces.append(qsizetype(state >> 24) % 23);
    }
    pieces.append(1);
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray stream = FuzzSupport::bytes(data, size);
    const Outcome expected = walked(stream);
    check(counted(stream, {std::max<qsizetype>(stream.size(), 1)}) == expected, "one piece gives the walk's outcome");
    check(counted(stream, scattered(stream)) == expected, "scattered pieces give the walk's outcome");
    if (stream.size() <= 8192)
        check(counted(stream, {1}) == expected, "single bytes give the walk's outcome");
    return 0;
}
