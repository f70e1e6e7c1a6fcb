#include "GStreamerMediaInspector.h"

#include "InPlaceFile.h"
#include "MP4Atoms.h"
#include "MP4ChapterLanguage.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QByteArray>
#include <QFile>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <system_error>
#include <sys/stat.h>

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

MediaInspector::Error cancelled()
{
    return MediaInspector::Error(MediaInspector::Error::Kind::cancelled, QString());
}

// One discovery, run by the asynchronous discoverer on a main loop of its own, on a thread of its
// own: the caller can stop waiting at any moment, and the loop is told to quit, after which the
// thread shuts the pipeline down, however long that takes.
class Discovery
{
public:
    Discovery()
        : m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
    }
    ~Discovery()
    {
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    Discovery(const Discovery &) = delete;
    Discovery &operator=(const Discovery &) = delete;

    // On the discovery's own thread.
    void run(const QByteArray &uri)
    {
        g_main_context_push_thread_default(m_context);
        discover(uri);
        g_main_context_pop_thread_default(m_context);
        {
            std::lock_guard lock(m_lock);
            m_finished = true;
        }
        m_changed.notify_all();
    }

    // False when `stop` was triggered first; the discovery is then told to quit.
    bool wait(std::stop_token stop)
    {
        {
            std::unique_lock lock(m_lock);
            if (m_changed.wait(lock, stop, [&] { return m_finished; }))
                return true;
        }
        quit();
        return false;
    }

    // After wait() returned true.
    DiscovererInfoPointer result(const QString &path)
    {
        if (m_error)
            throw *m_error;
        if (!m_info)
            throw MediaInspector::Error(MediaInspector::Error::Kind::readFailed,
                                        m_errorMessage.isEmpty() ? path : m_errorMessage);
        if (gst_discoverer_info_get_result(m_info.get()) == GST_DISCOVERER_TIMEOUT)
            throw MediaInspector::Error(MediaInspector::Error::Kind::timedOut, path);
        return std::move(m_info);
    }

private:
    void discover(const QByteArray &uri)
    {
        GError *rawError = nullptr;
        const std::unique_ptr<GstDiscoverer, GObjectDeleter> discoverer(
            gst_discoverer_new(GstClockTime(GStreamerMediaInspector::timeoutSeconds) * GST_SECOND, &rawError));
        if (!discoverer) {
            const ErrorPointer error(rawError);
            m_error = MediaInspector::Error(MediaInspector::Error::Kind::setupFailed,
                                            error ? QString::fromUtf8(error->message) : QStringLiteral("no discoverer"));
            return;
        }
        g_signal_connect(discoverer.get(), "discovered", G_CALLBACK(&Discovery::discovered), this);
        g_signal_connect(discoverer.get(), "finished", G_CALLBACK(&Discovery::finished), this);
        gst_discoverer_start(discoverer.get());
        if (gst_discoverer_discover_uri_async(discoverer.get(), uri.constData()))
            g_main_loop_run(m_loop);
        gst_discoverer_stop(discoverer.get());
    }

    static void discovered(GstDiscoverer *, GstDiscovererInfo *info, const GError *error, gpointer self)
    {
        auto *discovery = static_cast<Discovery *>(self);
        if (info)
            discovery->m_info.reset(GST_DISCOVERER_INFO(g_object_ref(info)));
        if (error)
            discovery->m_errorMessage = QString::fromUtf8(error->message);
    }

    static void finished(GstDiscoverer *, gpointer self) { g_main_loop_quit(static_cast<Discovery *>(self)->m_loop); }

    // From any thread; the loop quits even when it has not started yet.
    void quit()
    {
        GSource *source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop *>(loop));
                return gboolean(G_SOURCE_REMOVE);
            },
            g_main_loop_ref(m_loop), reinterpret_cast<GDestroyNotify>(&g_main_loop_unref));
        g_source_attach(source, m_context);
        g_source_unref(source);
    }

    GMainContext *const m_context;
    GMainLoop *const m_loop;
    // Written on the discovery's thread before m_finished is set, read after.
    DiscovererInfoPointer m_info;
    QString m_errorMessage;
    std::optional<MediaInspector::Error> m_error;

    std::mutex m_lock;
    std::condition_variable_any m_changed;
    bool m_finished = false;
};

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

// Our own readers open only regular files (and missing ones, to report them): opening a fifo would
// wait for a writer, out of reach of the stop token. The framework decides about the rest.
bool isOtherThanRegularFile(const QUrl &fileURL)
{
    struct stat status;
    return ::stat(QFile::encodeName(fileURL.toLocalFile()).constData(), &status) == 0 && !S_ISREG(status.st_mode);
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
        throw cancelled();
    const bool regular = !isOtherThanRegularFile(fileURL);
    if (regular && isMPEG4WithoutMovie(fileURL))
        return Inspection{};
    const QString path = fileURL.toLocalFile();
    if (const std::optional<QString> &failure = initialisationFailure())
        throw Error(Error::Kind::setupFailed, *failure);
    GError *rawError = nullptr;
    const std::unique_ptr<gchar, GFreeDeleter> uri(gst_filename_to_uri(QFile::encodeName(path).constData(), &rawError));
    if (!uri) {
        const ErrorPointer error(rawError);
        throw Error(Error::Kind::readFailed, error ? QString::fromUtf8(error->message) : path);
    }

    const auto discovery = std::make_shared<Discovery>();
    std::thread thread([discovery, uri = QByteArray(uri.get())] { discovery->run(uri); });
    if (!discovery->wait(stop)) {
        // The pipeline may take its time to shut down (a source blocked in a read of a fifo until
        // its writer goes): the thread owns its share of the discovery and ends on its own.
        thread.detach();
        throw cancelled();
    }
    thread.join();
    const DiscovererInfoPointer info = discovery->result(path);

    Inspection inspection;
    // Errors, missing plug-ins and invalid files are answers: the file does not play.
    inspection.playable = gst_discoverer_info_get_result(info.get()) == GST_DISCOVERER_OK && hasAudio(info.get());
    inspection.hasArtwork = hasArtwork(info.get());
    if (regular)
        inspection.chapterTracks = chapterTracks(fileURL);
    if (stop.stop_requested())
        throw cancelled();
    return inspection;
}
