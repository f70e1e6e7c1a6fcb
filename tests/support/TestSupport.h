#pragma once

#include "build/UnitRecord.h"
#include "model/AudioFileInfo.h"
#include "model/Chapter.h"
#include "model/EncodingSettings.h"
#include "tools/FFmpegTools.h"

#include <QByteArray>
#include <QString>
#include <QList>
#include <QStringList>
#include <sys/types.h>

// Shared pieces of the tests: the build's helpers folder, small stub tools and audio fixtures made
// with the real ffmpeg at test time.
namespace TestSupport {

// The helpers folder of the build tree, with links to the system's ffmpeg and ffprobe.
QString helpersDirectory();
FFmpegTools tools();

// Writes an executable /bin/sh script named `name` into `directory` and gives its path.
QString writeScript(const QString &directory, const QString &name, const QByteArray &body);

// Runs the real ffmpeg (no front arguments) with `arguments` and fails the test when it fails.
// Typical use: makeFixture({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", path}).
bool runFFmpeg(const QStringList &arguments, QString *errorText = nullptr);

// Runs the real ffmpeg once for each list of arguments, a few runs at a time, so that a program's
// fixtures are made at once. False, with one failed run's error, when any run fails.
bool runFFmpegAll(const QList<QStringList> &runs, QString *errorText = nullptr);

// Makes an audio file at `path` from ffmpeg's lavfi sine source; `extraArguments` come before the
// path (codec, sample rate, tags). Gives false and fills `errorText` on failure.
bool makeSine(const QString &path, double seconds, const QStringList &extraArguments = {},
              QString *errorText = nullptr);

// Plays the file at `path` through a GStreamer decoding pipeline as fast as it decodes; true when it
// reaches its end without an error. Fills `errorText` on failure.
bool playsToTheEnd(const QString &path, QString *errorText = nullptr);

// The whole content of the file at `path`, or empty when it cannot be read.
QByteArray fileContents(const QString &path);
// Replaces the file at `path` with `bytes`; gives false when anything fails.
bool writeFileContents(const QString &path, const QByteArray &bytes);

// MPEG-4 fixtures: an atom of `type` (four bytes) around `payload`, with a 32-bit size.
QByteArray mp4Atom(const QByteArray &type, const QByteArray &payload = {});
// Big-endian integers as atoms store them.
QByteArray be32(quint32 value);
QByteArray be64(quint64 value);

// Writes `bytes` to the file `name` in `directory` and gives its path; the test program stops when
// that fails.
QString fixtureFile(const QString &directory, const QString &name, const QByteArray &bytes);

// Encoding settings with these values and the defaults for the rest.
EncodingSettings encoding(int sampleRate, EncodingSettings::Channels channels, int bitrate);
// An AAC file info of `duration` seconds with this bit rate and nothing else known.
AudioFileInfo timedInfo(double duration, std::optional<qint64> bitrate);

// A chapter with a new id, titled `title`, whose analysis gave `info`.
Chapter readyChapter(const AudioFileInfo &info, const QString &title);

// One whole-file unit per info, with the title of the same index and no span cut; copied where
// `copied` says so (missing flags count as true).
QList<UnitRecord> unitRecords(const QList<AudioFileInfo> &infos, const QStringList &titles,
                              const QList<bool> &copied = {});

// Makes a 3-second AAC book at `path` with three chapters of one second ("One", "Two", "Three") and
// the tags title "Book" and artist "Author", muxed as an iPod M4B; `extraArguments` come before the
// path (such as "-movflags", "+faststart").
bool makeChapteredBook(const QString &path, const QStringList &extraArguments = {}, QString *errorText = nullptr);

// Makes a 6 s stereo AAC book at `path` as the ipod muxer writes it (brand "M4B "), tagged title
// "Book", artist "Ann" and media type 2; with chapters at 0, 2 and 4 s and a 64x64 JPEG cover when
// `withChaptersAndCover`. Leaves the ffmetadata and cover files beside it.
bool makeM4B(const QString &path, bool withChaptersAndCover, QString *errorText = nullptr);

} // namespace TestSupport

// Image fixtures for the cover tests.
#include <QImage>

namespace TestSupport {

// `image` encoded as `format` ("png", "jpeg", …); empty when Qt cannot write it.
QByteArray encodedImage(const QImage &image, const char *format);

// A 32-bit BMP of `side` × `side` blank pixels: an image as large as it looks, cheap to make.
QByteArray blankBmp(int side);

// The JPEG with an Exif APP1 segment that holds only the orientation tag (1 to 8) inserted after
// its start-of-image marker: Qt writes no Exif data itself.
QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation);

// `image` as HEIC through libheif's HEVC encoder; empty when there is none or encoding fails.
QByteArray heicImage(const QImage &image);

// An image of `size` filled with `inner`, with a band of `border` pixels of `outer` around it.
QImage framedImage(QSize size, int border, QColor outer, QColor inner);

} // namespace TestSupport

// Stand-in tools for the build tests.
namespace TestSupport {

// Whether a process with this id still exists (the null signal reaches it).
bool processExists(pid_t pid);
// The processes whose parent is this one.
QList<pid_t> childProcesses();

// Writes the /bin/sh scripts "ffmpeg" and "ffprobe" into `directory` and gives tools that run them.
FFmpegTools stubTools(const QString &directory, const QByteArray &ffmpegBody, const QByteArray &ffprobeBody);

// The most runs at once in a log to which each run appends a line "start" when it begins and
// "end" when it ends.
int mostAtOnce(const QString &logPath);

} // namespace TestSupport

// Waiting for work that ends on the main thread.
#include <QFuture>
#include <QFutureWatcher>
#include <QSignalSpy>

namespace TestSupport {

// True once the future has finished, within a minute; runs the event loop meanwhile, so queued
// calls arrive.
template <typename T>
bool waitFor(const QFuture<T> &future)
{
    if (future.isFinished())
        return true;
    QFutureWatcher<T> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(future);
    return finished.wait(60000) || future.isFinished();
}

} // namespace TestSupport
