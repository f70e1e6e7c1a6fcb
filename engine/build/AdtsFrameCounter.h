#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Counts the AAC frames of an ADTS stream that arrives in pieces of any size, by walking the frame
// headers: each frame starts with a 7-byte header (9 with a CRC) holding the sync word, the frame's
// whole length and its number of raw data blocks; each raw data block is one AAC frame of 1024
// samples.
class AdtsFrameCounter
{
public:
    void consume(QByteArrayView bytes);

    // AAC frames in the complete ADTS frames seen so far.
    qint64 frames() const noexcept { return m_frames; }
    // False from the first header that is not a valid ADTS header on.
    bool isValid() const noexcept { return m_valid; }
    // True when every header was valid and the stream so far ends between two frames.
    bool isComplete() const noexcept { return m_valid && m_header.isEmpty() && m_rest == 0; }

    static constexpr int headerLength = 7;

    // The whole length of the ADTS frame that `header` (headerLength bytes or more) starts, or 0 when
    // it is not a valid header.
    static qint64 frameLength(QByteArrayView header);

private:
    void readHeader();

    qint64 m_frames = 0;
    // Bytes of the current frame still to skip after its header, and its raw data blocks.
    qint64 m_rest = 0;
    int m_blocks = 0;
    QByteArray m_header;
    bool m_valid = true;
};
