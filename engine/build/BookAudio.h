#pragma once

#include "build/AudioPipeline.h"
#include "plan/BuildPlanner.h"
#include "build/ProgressBudget.h"
#include "build/UnitRecord.h"
#include "model/AudioFileInfo.h"
#include "tools/FFmpegTools.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <stop_token>

// What the ways of making the book's audio share: the frames each source file stores, which give
// the copy paths every unit's length before any audio streams, the seconds a unit's audio holds
// before its first presented sample, and the lengths of frames. CopiedAudio, HybridAudio and
// TranscodedAudio each make the audio one way and give it as WrittenAudio.
class BookAudio
{
public:
    using Progress = AudioPipeline::Progress;

    // What the copy paths copy: the file each unit's frames come from, and the units with the
    // frames those files store and the lengths they make, which the copy will give: the last unit
    // of joinable sources ends where its file's last frame does, as the book of a joined copy ends.
    struct Sources
    {
        QList<UnitRecord> units;
        QList<QUrl> files;
        // The rate of every unit's audio; 0 when each is at its own file's rate.
        int sampleRate = 0;
        // Passthrough's files all hold the same streams, have their edit lists skip as many samples,
        // are few enough to hold open at once, and each is a whole MPEG-4 file whose sound track
        // gave its count, so that one run may mux them all through a concat list.
        bool joinable = false;
        // Where the copy's progress lies within the path's.
        ProgressBudget::Part progress;

        bool operator==(const Sources &) const = default;
    };

    explicit BookAudio(FFmpegTools tools);

    // The AAC frames of each file's first audio stream as its demuxer delivers them, counted by up
    // to six ffprobe runs at once. A file that cannot be read or counted fails as decodingFailed with
    // the title and file name of its unit; a stop ends in CancellationError.
    QList<qint64> frameCounts(const QList<QUrl> &files, const QList<UnitRecord> &units, std::stop_token stop = {}) const;
    // The units with the seconds that each one's audio carries in the book before its first
    // presented sample, for the units that hold more than one chapter (0 for the others, whose one
    // mark is at their start): what a copied file's edit list hides, which is where its first packet
    // lies before 0, and the encoder's delay of a unit the hybrid path encodes on its own. Transcode
    // encodes the book as one stream whose delay the mux hides. A file whose first packet cannot be
    // read fails as decodingFailed with its unit's title and file name.
    QList<UnitRecord> measureLeading(QList<UnitRecord> units, const BuildPlanner::Plan &plan,
                                     std::stop_token stop = {}) const;

    // The length in seconds of `frames` AAC frames of 1024 samples at `sampleRate`.
    static double lengthOfFrames(qint64 frames, int sampleRate);
    // The unit with these AAC frames and the length they make at `sampleRate`, or at the unit's own
    // rate when that is 0.
    static UnitRecord withFrames(UnitRecord unit, qint64 frames, int sampleRate);
    // How many encoders run at once: one for each core, within a bound.
    static int encoderWidth();
    // The sources with the frames each file stores (ffprobe counts a file that stores none); they
    // are joinable when `mayJoin` and every file is a whole MPEG-4 file that stores its count.
    Sources counted(const QList<UnitRecord> &units, const QList<QUrl> &files, int sampleRate, bool mayJoin,
                    std::stop_token stop) const;

    const FFmpegTools tools;

private:
    // Runs ffprobe with `arguments` for one unit and gives its standard output. A run that ends with
    // a status other than 0 fails as unitFailed(what, …); other errors are thrown unchanged.
    QByteArray probeUnit(const QStringList &arguments, const AudioFileInfo &info, const QString &title,
                         const QString &what, std::stop_token stop) const;
};
