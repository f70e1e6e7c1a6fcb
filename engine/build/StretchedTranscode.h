#pragma once

#include "build/AudioPipeline.h"
#include "build/BookPackager.h"
#include "build/UnitRecord.h"
#include "model/EncodingSettings.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>

class StretchProgress;

// Encodes the book's joined PCM in stretches, one encoder for each and as many at once as there are
// cores, and joins their AAC frames into the one stream a single encoder would have written. The
// stretches meet on the frame grid of the whole stream; each encoder starts some seventy seconds before
// its stretch and runs a few frames past it, and only the frames of its own stretch are kept, so the
// decoder's overlap-add meets the same signal on both sides of a join and hears no seam.
class StretchedTranscode
{
public:
    // A stretch of the joined stream in samples: the part whose frames it gives, and the part its
    // encoder reads.
    struct Stretch
    {
        qint64 begin = 0;
        qint64 end = 0;
        qint64 readBegin = 0;
        qint64 readEnd = 0;

        bool operator==(const Stretch &) const = default;
    };

    // The encoders' output did not have the frames a join needs; one encoder must do the book.
    class Unjoinable : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr qint64 frameSamples = 1024;
    // Frames each encoder reads before its stretch, about seventy seconds. An encoder's rate control
    // starts cautious and settles slowly, slowest on a steady sound: after 1024 frames of one tone, a
    // new tone just before the join left the stretch 15 dB under one encoder for nine seconds, which is
    // heard as a seam. After 2048 frames it was within a fraction of a dB at every join we measured;
    // this many leaves a margin.
    static constexpr qint64 prerollFrames = 3072;
    // Frames each encoder reads after its stretch, so that it chooses the windows of its last frames
    // seeing what follows, as one encoder would.
    static constexpr qint64 postrollFrames = 4;
    // Below this length a stretch gains less than its counting and its pre-roll cost.
    static constexpr double shortestStretch = 120;

    // The stretches for a book of `seconds` on `cores`; 1 means one encoder.
    static int stretchCount(double seconds, int cores);
    // Up to `count` stretches that cover `samples`, each meeting the next on the frame grid.
    static QList<Stretch> layout(qint64 samples, int count);

    // How a unit's reader may be started.
    struct Source
    {
        // The samples its reader delivers, as its file's container stores them; nothing when they
        // must be counted by decoding the unit.
        std::optional<qint64> storedSamples;
        // Whether its reader may start inside it, at a sample it then finds exactly: a whole file at
        // the book's rate in a container that places every packet to the sample. Any other unit is
        // read from its start and passes on only the part a stretch needs.
        bool seekable = false;

        bool operator==(const Source &) const = default;
    };

    // How the stretches may read each unit: a whole file at the book's rate `sampleRate` takes its
    // count from its container where that stores it, and is read from near where a stretch needs it
    // where the container places its samples exactly. A cut unit, or one read through the resampler,
    // is counted and read from its start: its reader would not find the same samples from elsewhere.
    static QList<Source> sources(const QList<UnitRecord> &units, int sampleRate);

    // The arguments of the reader that decodes unit `index` to interleaved float PCM from its sample
    // `from` on; 0 is its start, and only a seekable unit is asked for another sample.
    using Reader = std::function<QStringList(int index, qint64 from)>;

    // A seekable unit's reader starts this many samples before the first one a stretch needs: a
    // decoder that starts inside a stream takes a few frames (an MP3 frame's bit reservoir, the
    // overlap of the transforms) before its samples are those it gives reading from the start.
    static constexpr qint64 seekMargin = 1 << 16;

    // The mux that writes the joined stream, prepared for the units with the lengths they are
    // written with. The book's own mux writes the stream once, straight into the book.
    using Into = std::function<BookPackager::Mux(const QList<UnitRecord> &units)>;

    explicit StretchedTranscode(FFmpegTools tools);

    // Learns every unit's exact length (from its container where that stores it, else by decoding
    // it), prepares the mux `into` gives for those lengths, encodes the stretches at once, each
    // reader starting near the part its stretch needs, and has that mux write the joined frames
    // into the book. Gives the mux, whose units hold their lengths. Throws what the pipeline throws, and
    // Unjoinable, also when a file does not decode to the samples it was counted at; a file the mux wrote
    // without one encoder's timing is removed.
    BookPackager::Mux encode(const QList<UnitRecord> &units, const QList<Source> &sources, const Reader &reader,
                             int sampleRate, int channels, const EncodingSettings &settings, int count,
                             const Into &into, const AudioPipeline::Progress &progress = {},
                             std::stop_token stop = {}) const;

    const FFmpegTools tools;

private:
    // The samples each unit's reader delivers: the stored ones, and those of the other units counted
    // by `width` readers at once.
    QList<qint64> sampleCounts(const QList<UnitRecord> &units, const QList<Source> &sources, const Reader &reader,
                               qint64 frameBytes, int width, StretchProgress &progress, std::stop_token stop) const;
    // Encodes stretch `j` of the joined stream, whose units begin at `starts` and hold `counts`
    // samples, into the ADTS file `file`.
    void encodeStretch(int j, const Stretch &stretch, const QList<UnitRecord> &units, const QList<Source> &sources,
                       const Reader &reader, const QList<qint64> &starts, const QList<qint64> &counts,
                       const QStringList &writer, qint64 frameBytes, int sampleRate, StretchProgress &progress,
                       std::stop_token stop) const;
    // Gathers the frames each stretch gives into the ADTS file `joined`, muxes it with `mux`, and
    // checks the timing of the file that writes.
    void join(const QList<Stretch> &stretches, const QList<QUrl> &files, const QUrl &joined, int sampleRate,
              const BookPackager::Mux &mux, StretchProgress &progress, std::stop_token stop) const;
};
