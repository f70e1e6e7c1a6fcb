#pragma once

#include <QByteArray>
#include <vector>

// How a copy of a source file leaves out the pictures that ffmpeg's demuxers load whole as they open
// it, told from the file's headers: each picture's header is rewritten as something the demuxer
// skips without reading, and its contents become a hole of the copy, or, where the container keeps
// no offsets into itself and the picture lies inside a packet, the packet is written again without
// it. Every other byte is copied as it is.
struct CoverlessPlan
{
    // What the copy holds in place of the source's bytes [start, end): `bytes`, or, for a hole, as
    // many zero bytes as the range holds, which take no room on disk.
    struct Edit
    {
        qint64 start = 0;
        qint64 end = 0;
        QByteArray bytes;
        bool hole = false;

        // The length of what the copy holds in place of the range.
        qint64 length() const { return hole ? end - start : bytes.size(); }

        bool operator==(const Edit &) const = default;
    };

    // The bytes of the pictures, and of other files attached, that the demuxer would load.
    qint64 pictureBytes = 0;
    // Whether an attached picture is among them, which the tools would report as a video stream.
    bool picture = false;
    // In file order, none overlapping.
    std::vector<Edit> edits;

    // Adds an edit after the last one; one that starts where the last one ends and is of the same
    // kind is merged into it.
    void add(Edit edit);
    // Leaves out the picture, or with `picture` false another attached file, whose header at
    // `header` is written as `skipped` and whose contents [contents, end) become a hole.
    void leaveOut(qint64 header, const QByteArray &skipped, qint64 contents, qint64 end, bool picture = true);
    // Adds the edits and pictures of `other`, which all lie after this plan's.
    void append(const CoverlessPlan &other);

    bool operator==(const CoverlessPlan &) const = default;
};
