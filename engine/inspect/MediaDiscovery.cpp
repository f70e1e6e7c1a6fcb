/*
 * Runs GStreamer's discoverer on one local file and reduces the answer to two flags, playable and
 * artwork. The path becomes a URI, the discoverer blocks on it for a bounded time, and the helpers
 * then read the resulting info. Each GLib result goes into a smart pointer with the matching
 * release function, so the throws in between leak nothing.
 */
#include "MediaDiscovery.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QFile>
#include <QString>
#include <memory>

namespace {

using Error = MediaInspector::Error;

// These deleters need no null check, because unique_ptr does not call its deleter for a null
// pointer.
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
    // Drops the reference held on each item too, which g_list_free alone would leave behind.
    void operator()(GList *list) const { gst_discoverer_stream_info_list_free(list); }
};

using ErrorPointer = std::unique_ptr<GError, GErrorDeleter>;

QString messageOf(const ErrorPointer &error, const QString &fallback)
{
    // The text is copied, so the caller may pass a temporary ErrorPointer that frees the GError
    // once the throw expression is done.
    return error ? QString::fromUtf8(error->message) : fallback;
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
    // GLib represents an empty list as a null pointer, so non-null means at least one audio
    // stream.
    return streams != nullptr;
}

} // namespace

namespace MediaDiscovery {

MediaInspector::Inspection discover(const QByteArray &path)
{
    GError *rawError = nullptr;
    if (!gst_init_check(nullptr, nullptr, &rawError))
        throw Error(Error::Kind::setupFailed, messageOf(ErrorPointer(rawError), QStringLiteral("gst_init failed")));

    const std::unique_ptr<gchar, GFreeDeleter> uri(gst_filename_to_uri(path.constData(), &rawError));
    if (!uri)
        throw Error(Error::Kind::readFailed, messageOf(ErrorPointer(rawError), QFile::decodeName(path)));

    const std::unique_ptr<GstDiscoverer, GObjectDeleter> discoverer(
        gst_discoverer_new(GstClockTime(timeoutSeconds) * GST_SECOND, &rawError));
    if (!discoverer)
        throw Error(Error::Kind::setupFailed, messageOf(ErrorPointer(rawError), QStringLiteral("no discoverer")));

    const std::unique_ptr<GstDiscovererInfo, GObjectDeleter> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &rawError));
    // Owned before the checks below, since the discoverer can set an error and still return an
    // info.
    const ErrorPointer error(rawError);
    if (!info)
        throw Error(Error::Kind::readFailed, messageOf(error, QFile::decodeName(path)));
    // Tested before the flags are filled in, so a slow file is reported as timed out and not as
    // unplayable.
    if (gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_TIMEOUT)
        throw Error(Error::Kind::timedOut, QFile::decodeName(path));

    MediaInspector::Inspection inspection;
    // Any other result than OK gives false here, and so does a file that decodes but holds only
    // video.
    inspection.playable = gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_OK && hasAudio(info.get());
    inspection.hasArtwork = hasArtwork(info.get());
    return inspection;
}

} // namespace MediaDiscovery
