#include "HelperMediaInspector.h"

#include "base/HeldFolder.h"
#include "mp4/InPlaceFile.h"
#include "InspectorReply.h"
#include "mp4/MP4Atoms.h"
#include "mp4/MP4TrackReader.h"
#include "model/CancellationError.h"
#include "model/FFmpegError.h"
#include "tools/FFmpegProcess.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <sys/stat.h>

namespace {

using Error = MediaInspector::Error;

Error cancelled()
{
    return Error(Error::Kind::cancelled, QString());
}

Error readFailure(const std::system_error &error)
{
    return Error(Error::Kind::readFailed, QString::fromLocal8Bit(error.what()));
}

// Only a regular file goes to the framework: a fifo would keep the discovery waiting for a writer,
// a device could be read without end.
void requireRegularFile(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int error = errno;
        throw readFailure(std::system_error(error, std::system_category(), HeldFolder::shown(path).toStdString()));
    }
    if (!S_ISREG(status.st_mode))
        throw Error(Error::Kind::readFailed, HeldFolder::shown(path) + QStringLiteral(": not a regular file"));
}

// GStreamer 1.22's decodebin discards an error that a demuxer posts while decodebin is still
// plugging that demuxer in; the discoverer then hears nothing and waits out its whole timeout. The
// MPEG-4 demuxer fails in exactly that window on a file that begins as MPEG-4 but holds no complete
// movie atom, depending on thread timing. Such a file has no track any player could play, so it is
// answered here without asking the framework.
bool isMPEG4WithoutMovie(const QUrl &fileURL)
{
    try {
        const InPlaceFile file(fileURL, InPlaceFile::Mode::read);
        if (file.read(4, 4) != "ftyp")
            return false;
        return !MP4Atoms::findMoov(file, MP4Atoms::Occurrence::first);
    } catch (const MP4Atoms::MalformedAtom &) {
        return true;
    } catch (const std::system_error &error) {
        throw readFailure(error);
    }
}

// A file whose atoms cannot be walked offers no chapters; a file that cannot be read at all cannot
// be inspected.
QList<MediaInspector::ChapterTrack> chapterTracks(const QUrl &fileURL)
{
    try {
        const std::optional<MP4TrackReader::ChapterTrack> track = MP4TrackReader::readChapterTrack(fileURL);
        if (!track)
            return {};
        return {{track->language, track->sampleCount}};
    } catch (const MP4Atoms::MalformedAtom &) {
        return {};
    } catch (const std::system_error &error) {
        throw readFailure(error);
    }
}

// Stops `halt` once `limit` has passed, unless it is destroyed first.
class Deadline
{
public:
    Deadline(std::chrono::milliseconds limit, std::stop_source halt)
        : m_thread([this, limit, halt](std::stop_token finished) mutable {
            std::mutex lock;
            std::unique_lock locked(lock);
            std::condition_variable_any().wait_for(locked, finished, limit, [] { return false; });
            if (!finished.stop_requested()) {
                m_passed = true;
                halt.request_stop();
            }
        })
    {
    }

    bool passed() const { return m_passed; }

private:
    std::atomic<bool> m_passed = false;
    std::jthread m_thread;
};

} // namespace

HelperMediaInspector::HelperMediaInspector(const QUrl &helper, std::chrono::milliseconds waitLimit)
    : m_helper(helper)
    , m_waitLimit(waitLimit)
{
}

MediaInspector::Inspection HelperMediaInspector::inspect(const QUrl &fileURL, std::stop_token stop) const
{
    if (stop.stop_requested())
        throw cancelled();
    const QString path = fileURL.toLocalFile();
    requireRegularFile(path);
    if (isMPEG4WithoutMovie(fileURL))
        return Inspection{};
    Inspection inspection = discover(path, stop);
    inspection.chapterTracks = chapterTracks(fileURL);
    if (stop.stop_requested())
        throw cancelled();
    return inspection;
}

MediaInspector::Inspection HelperMediaInspector::discover(const QString &path, std::stop_token stop) const
{
    std::stop_source halt;
    const std::stop_callback forward(stop, [&halt] { halt.request_stop(); });
    const Deadline deadline(m_waitLimit, halt);
    const QString helper = m_helper.toLocalFile();
    FFmpegProcess process(m_helper, {path});
    QByteArray reply;
    try {
        reply = process.run({}, FFmpegProcess::StandardOutput::capture(), {}, halt.get_token()).standardOutput;
    } catch (const CancellationError &) {
        if (deadline.passed())
            throw Error(Error::Kind::timedOut, HeldFolder::shown(path));
        throw cancelled();
    } catch (const FFmpegError &error) {
        if (error.kind() == FFmpegError::Kind::launchFailed)
            throw Error(Error::Kind::setupFailed,
                        QStringLiteral("the inspector %1 could not be started: %2").arg(helper, error.details()));
        throw Error(Error::Kind::readFailed, QStringLiteral("the inspector %1 %2").arg(helper, QString::fromUtf8(error.what())));
    }
    return InspectorReply::decode(reply);
}
