/*
 * Walks an ADTS stream by alternating between two states: gathering a header in m_header, and
 * skipping the m_rest bytes that follow it.
 */
#include "AdtsFrameCounter.h"

#include <algorithm>
#include <utility>

void AdtsFrameCounter::consume(QByteArrayView bytes)
{
    while (m_valid && !bytes.isEmpty()) {
        if (m_rest > 0) {
            const qsizetype skipped = qsizetype(std::min<qint64>(m_rest, bytes.size()));
            m_rest -= skipped;
            bytes = bytes.sliced(skipped);
            // The blocks count only once the frame's last byte has passed, so a frame cut short
            // adds nothing.
            if (m_rest == 0)
                m_frames += std::exchange(m_blocks, 0);
            continue;
        }
        const qsizetype taken = std::min<qsizetype>(headerLength - m_header.size(), bytes.size());
        m_header.append(bytes.first(taken));
        bytes = bytes.sliced(taken);
        if (m_header.size() == headerLength)
            readHeader();
    }
}

qint64 AdtsFrameCounter::frameLength(QByteArrayView header)
{
    if (header.size() < headerLength)
        return 0;
    const auto byte = [header](int i) { return quint8(header[i]); };
    // Sync word 0xFFF, then the MPEG version bit and the layer, which is always 0.
    const bool synced = byte(0) == 0xFF && (byte(1) & 0xF6) == 0xF0;
    // The 13-bit length spans three bytes and includes the header: 0x00, 0x2E, 0xE0 give 46 * 8 +
    // 7 = 375.
    const qint64 length = (qint64(byte(3) & 0x03) << 11) | (qint64(byte(4)) << 3) | (byte(5) >> 5);
    return synced && length >= headerLength ? length : 0;
}

void AdtsFrameCounter::readHeader()
{
    const qint64 length = frameLength(m_header);
    if (length == 0) {
        // Nothing sets this back, so consume() ignores all later bytes.
        m_valid = false;
        return;
    }
    // The field holds the number of blocks less one, so 0 means one block.
    m_blocks = (quint8(m_header[6]) & 0x03) + 1;
    m_rest = length - headerLength;
    m_header.clear();
    // A frame of just a header never reaches the skipping branch, so it is counted here.
    if (m_rest == 0)
        m_frames += std::exchange(m_blocks, 0);
}
