#include "GStreamerMediaInspector.h"

#include "InPlaceFile.h"
#include "MP4Atoms.h"
#include "MP4ChapterLanguage.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QByteArray>
#include <QFile>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace {

struct GObjectDeleter
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFreeDeleter
{
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};
struct StreamListDeleter
{
    void operator()(GList *list) const { gst_discoverer_stream_info_list_free(list); }
};

using ErrorPointer = std::unique_ptr<GError, GErrorDeleter>;

// gst_init once per process; the outcome is kept for every later caller.
const std::optional<QString> &initialisationFailure()
{
    static std::once_flag once;
    static std::optional<QString> failure;
    std::call_once(once, [] {
        GError *rawError = nullptr;
        if (!gst_init_check(nullptr, nullptr, &rawError)) {
            const ErrorPointer error(rawError);
            failure = error ? QString::fromUtf8(error->message) : QStringLiteral("gst_init failed");
        }
    });
    return failure;
}

bool carriesImage(const GstTagList *tags)
{
    return tags
        && (gst_tag_list_get_tag_size(tags, GST_TAG_IMAGE) > 0
            || gst_tag_list_get_tag_size(tags, GST_TAG_PREVIEW_IMAGE) > 0);
}

// MPEG-4 cover art arrives as a global tag; depending on the demuxer it sits on the container or
// on a stream, so every stream is asked.
bool hasArtwork(GstDiscovererInfo *info)
{
    if (GstDiscovererStreamInfo *top = gst_discoverer_info_get_stream_info(info)) {
        const std::unique_ptr<GstDiscovererStreamInfo, GObjectDeleter> owner(top);
        if (GST_IS_DISCOVERER_CONTAINER_INFO(top)
            && carriesImage(gst_discoverer_container_info_get_tags(GST_DISCOVERER_CONTAINER_INFO(top))))
            return true;
    }
    const std::unique_ptr<GList, StreamListDeleter> streams(gst_discoverer_info_get_stream_list(info));
    for (GList *item = streams.get(); item; item = item->next) {
        if (carriesImage(gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(item->data))))
            return true;
    }
    return false;
}

bool hasAudio(GstDiscovererInfo *info)
{
    const std::unique_ptr<GList, StreamListDeleter> streams(gst_discoverer_info_get_audio_streams(info));
    return streams != nullptr;
}

using DiscovererInfoPointer = std::unique_ptr<GstDiscovererInfo, GObjectDeleter>;

DiscovererInfoPointer discover(const QString &path)
{
    if (const std::optional<QString> &failure = initialisationFailure())
        throw MediaInspector::Error(MediaInspector::Error::Kind::setupFailed, *failure);

    GError *rawError = nullptr;
    const std::unique_ptr<gchar, GFreeDeleter> uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &rawError));
    if (!uri) {
        const ErrorPointer error(rawError);
        throw MediaInspector::Error(MediaInspector::Error::Kind::readFailed,
                                    error ? QString::fromUtf8(error->message) : path);
    }
    const std::unique_ptr<GstDiscoverer, GObjectDeleter> discoverer(
        gst_discoverer_new(GstClockTime(GStreamerMediaInspector::timeoutSeconds) * GST_SECOND, &rawError));
    if (!discoverer) {
        const ErrorPointer error(rawError);
        throw MediaInspector::Error(MediaInspector::Error::Kind::setupFailed,
                                    error ? QString::fromUtf8(error->message) : QStringLiteral("no discoverer"));
    }
    DiscovererInfoPointer info(gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    const ErrorPointer error(rawError);
    if (!info) {
        throw MediaInspector::Error(MediaInspector::Error::Kind::readFailed,
                                    error ? QString::fromUtf8(error->message) : path);
    }
    if (gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_TIMEOUT)
        throw MediaInspector::Error(MediaInspector::Error::Kind::timedOut, path);
    return info;
}

MediaInspector::Error readFailure(const std::system_error &error)
{
    return MediaInspector::Error(MediaInspector::Error::Kind::readFailed, QString::fromLocal8Bit(error.what()));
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
        const std::optional<MP4ChapterLanguage::ChapterTrack> track = MP4ChapterLanguage::readChapterTrack(fileURL);
        if (!track)
            return {};
        return {{track->language, track->sampleCount}};
    } catch (const MP4ChapterLanguage::PatchError &) {
        return {};
    } catch (const std::system_error &error) {
        throw readFailure(error);
    }
}

} // namespace

MediaInspector::Inspection GStreamerMediaInspector::inspect(const QUrl &fileURL, std::stop_token stop) const
{
    if (stop.stop_requested())
        throw Error(Error::Kind::cancelled, QString());
    if (isMPEG4WithoutMovie(fileURL))
        return Inspection{};
    const QString path = fileURL.toLocalFile();
    const DiscovererInfoPointer info = discover(path);

    Inspection inspection;
    // Errors, missing plug-ins and invalid files are answers: the file does not play.
    inspection.playable = gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_OK && hasAudio(info.get());
    inspection.hasArtwork = hasArtwork(info.get());
    inspection.chapterTracks = chapterTracks(fileURL);
    if (stop.stop_requested())
        throw Error(Error::Kind::cancelled, QString());
    return inspection;
}
