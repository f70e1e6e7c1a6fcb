/*
 * Finds the desktop applications for a MIME type through GIO and starts them on a URL. An
 * application leaves here as plain strings and a URL, with no GIO object behind it, so a launch
 * looks the entry up again, first by its desktop file and then by its identifier. What GIO hands
 * over is held by a smart pointer or freed before the function returns. The single instance keeps
 * no state between calls.
 */
#include "LibraryPlatform.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <algorithm>
#include <memory>

namespace {

template <typename T>
struct GObjectDeleter
{
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPointer = std::unique_ptr<T, GObjectDeleter<T>>;

struct GErrorDeleter
{
    void operator()(GError *error) const { g_error_free(error); }
};

// GIO may give null for a missing string, such as the identifier of an application without one;
// that becomes a null QString.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

class SystemLibraryPlatform final : public LibraryPlatform
{
public:
    QList<Application> applications(const QString &mimeType) const override
    {
        const QByteArray type = mimeType.toUtf8();
        QList<Application> found;
        // The default normally turns up in the full list as well, so entries are compared by
        // identifier: default B, then the list A, B gives B, A.
        const auto append = [&found](GAppInfo *info) {
            Application application = describe(info);
            if (std::none_of(found.cbegin(), found.cend(),
                             [&](const Application &known) { return known.id == application.id; }))
                found.append(std::move(application));
        };
        if (const GObjectPointer<GAppInfo> info(g_app_info_get_default_for_type(type.constData(), FALSE)); info)
            append(info.get());
        GList *all = g_app_info_get_all_for_type(type.constData());
        for (GList *each = all; each != nullptr; each = each->next)
            append(G_APP_INFO(each->data));
        // The list and its elements both belong to the caller. Freeing them here is possible
        // because describe() has copied the strings.
        g_list_free_full(all, g_object_unref);
        return found;
    }

    std::optional<QString> launch(const Application &application, const QUrl &file) override
    {
        const GObjectPointer<GAppInfo> info = appInfo(application);
        if (!info)
            return QStringLiteral("The application “%1” is no longer available.").arg(application.name);
        const QByteArray uri = file.toEncoded();
        // A one-element list on the stack that points into `uri`, so `uri` has to live until the
        // launch call returns.
        GList uris{const_cast<char *>(uri.constData()), nullptr, nullptr};
        GError *rawError = nullptr;
        if (g_app_info_launch_uris(info.get(), &uris, nullptr, &rawError))
            return std::nullopt;
        const std::unique_ptr<GError, GErrorDeleter> error(rawError);
        return error ? text(error->message) : QStringLiteral("The application could not be started.");
    }

    std::optional<QString> openWithDefault(const QUrl &url) override
    {
        GError *rawError = nullptr;
        if (g_app_info_launch_default_for_uri(url.toEncoded().constData(), nullptr, &rawError))
            return std::nullopt;
        const std::unique_ptr<GError, GErrorDeleter> error(rawError);
        return error ? text(error->message) : QStringLiteral("Nothing could open the location.");
    }

    QString musicFolder() const override
    {
        // The XDG convention disables a user folder by pointing it at the home folder.
        const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (music.isEmpty() || QDir(music) == QDir::home())
            return {};
        return music;
    }

private:
    static Application describe(GAppInfo *info)
    {
        Application application{text(g_app_info_get_id(info)), text(g_app_info_get_display_name(info)), {}};
        // Other kinds of GAppInfo have no file; their URL stays empty and appInfo() goes by the
        // identifier alone.
        if (G_IS_DESKTOP_APP_INFO(info)) {
            const QString file = text(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info)));
            if (!file.isEmpty())
                application.url = QUrl::fromLocalFile(file);
        }
        return application;
    }

    static GObjectPointer<GAppInfo> appInfo(const Application &application)
    {
        // A desktop file that is gone or can't be loaded gives null, and the lookup falls through
        // to the identifier.
        if (application.url.isLocalFile()) {
            const QByteArray path = QFile::encodeName(application.url.toLocalFile());
            if (GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(path.constData()))
                return GObjectPointer<GAppInfo>(G_APP_INFO(info));
        }
        if (GDesktopAppInfo *info = g_desktop_app_info_new(application.id.toUtf8().constData()))
            return GObjectPointer<GAppInfo>(G_APP_INFO(info));
        return nullptr;
    }
};

} // namespace

LibraryPlatform &LibraryPlatform::system()
{
    // Initialized once by the language, even when the first calls come from several threads.
    static SystemLibraryPlatform platform;
    return platform;
}
