#pragma once

#include <QByteArrayView>
#include <optional>

// Matroska's variable-length integers: the length, 1 to 8 bytes, is told by the leading zero bits
// of the first byte. An element's id keeps that marker bit; a size drops it, and a size whose bits
// are all ones is unknown.
struct EbmlNumber
{
    quint64 value = 0;
    int length = 0;
    // All the value's bits are ones (without the marker).
    bool allOnes = false;

    // The number at `at` of `bytes`, of at most `longest` bytes; nothing where it does not fit.
    static std::optional<EbmlNumber> at(QByteArrayView bytes, qsizetype at, bool keepMarker, int longest = 8)
    {
        if (at >= bytes.size() || quint8(bytes[at]) == 0)
            return std::nullopt;
        const quint8 first = quint8(bytes[at]);
        int length = 1;
        while (!(first & (0x80 >> (length - 1))))
            ++length;
        if (length > longest || at + length > bytes.size())
            return std::nullopt;
        const quint8 bits = quint8((0x80 >> (length - 1)) - 1);
        quint64 value = keepMarker ? first : first & bits;
        bool allOnes = (first & bits) == bits;
        for (int k = 1; k < length; ++k) {
            value = value << 8 | quint8(bytes[at + k]);
            allOnes = allOnes && quint8(bytes[at + k]) == 0xFF;
        }
        return EbmlNumber{value, length, allOnes};
    }
};
