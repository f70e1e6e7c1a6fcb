#include "FileScanner.h"

#include "model/TextRules.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace FileScanner {

namespace {

// shared-mime-info files these playlists and download lists under audio/, yet nothing plays them.
const QStringList &notAudioTypes()
{
    static const QStringList types{
        QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/x-scpls"),
        QStringLiteral("audio/x-ms-asx"), QStringLiteral("audio/x-iriver-pla"),
        QStringLiteral("audio/x-amzxml"),
    };
    return types;
}

bool isAudioType(const QMimeType &type)
{
    if (!type.isValid())
        return false;
    for (const QString &excluded : notAudioTypes()) {
        if (type.inherits(excluded))
            return false;
    }
    const auto isAudio = [](const QString &name) {
        return name.startsWith(QLatin1String("audio/"));
    };
    const QStringList ancestors = type.allAncestors();
    return isAudio(type.name()) || std::any_of(ancestors.cbegin(), ancestors.cend(), isAudio);
}

QString fileName(const fs::path &path)
{
    return QFile::decodeName(path.filename().native().c_str());
}

QString localPath(const fs::path &path)
{
    return QFile::decodeName(path.native().c_str());
}

// Sorts one regular file into the result.
void classify(const fs::path &path, const QUrl &url, Result &result)
{
    const QString name = fileName(path);
    const QString local = localPath(path);
    if (audioExtensions().contains(TextRules::pathExtension(name).toLower())) {
        result.audioFiles.append(url);
        return;
    }
    // The name first, then the content when the name says nothing (an MP3 without extension).
    if (isAudioType(QMimeDatabase().mimeTypeForFile(local, QMimeDatabase::MatchDefault)))
        result.audioFiles.append(url);
    else if (!name.startsWith(QLatin1Char('.')))
        result.skippedFiles.append(url);
}

// A name that decodes and encodes back to other bytes names another file, or none.
bool isMisnamed(const fs::path &path)
{
    const std::string native = path.filename().native();
    return QFile::encodeName(QFile::decodeName(native.c_str())) != QByteArrayView(native);
}

// One folder's items in the byte order of their names (the order `ls` shows in the C locale: the
// file system lists them in no stable order), each subfolder walked where its name falls. An item
// or folder that cannot be read is passed over, and the walk goes on with the next one.
void walk(const fs::path &folder, Result &result, const std::stop_token &stop)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator items(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && !stop.stop_requested() && items != fs::directory_iterator(); items.increment(error))
        entries.push_back(*items);
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry &a, const fs::directory_entry &b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    for (const fs::directory_entry &entry : entries) {
        if (stop.stop_requested())
            return;
        const fs::path &path = entry.path();
        if (fileName(path).startsWith(QLatin1Char('.')))
            continue;
        std::error_code statusError;
        const fs::file_status status = entry.symlink_status(statusError);
        if (statusError)
            continue;
        if (isMisnamed(path) && (fs::is_directory(status) || fs::is_regular_file(status)))
            result.misnamedFiles.append(localPath(path));
        else if (fs::is_directory(status))
            walk(path, result, stop);
        else if (fs::is_regular_file(status))
            classify(path, QUrl::fromLocalFile(localPath(path)), result);
    }
}

} // namespace

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("mp3"), QStringLiteral("mp2"), QStringLiteral("m4a"), QStringLiteral("m4b"),
        QStringLiteral("m4r"), QStringLiteral("mp4"), QStringLiteral("aac"), QStringLiteral("adts"),
        QStringLiteral("wav"), QStringLiteral("w64"), QStringLiteral("flac"), QStringLiteral("aif"),
        QStringLiteral("aiff"), QStringLiteral("aifc"), QStringLiteral("caf"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("wma"), QStringLiteral("asf"),
        QStringLiteral("mka"), QStringLiteral("ape"), QStringLiteral("wv"), QStringLiteral("dsf"),
        QStringLiteral("tta"),
    };
    return extensions;
}

Result scan(const QList<QUrl> &urls, std::stop_token stop)
{
    Result result;
    for (const QUrl &url : urls) {
        if (stop.stop_requested())
            break;
        if (!url.isLocalFile())
            continue;
        const QString local = url.toLocalFile();
        const fs::path path(QFile::encodeName(local).toStdString());
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        // A name given on the command line that was not valid UTF-8 reaches us with its bad bytes
        // replaced, and so names nothing.
        if (error && local.contains(QChar::ReplacementCharacter)) {
            result.misnamedFiles.append(local);
            continue;
        }
        if (error)
            continue;
        if (fs::is_directory(status))
            walk(path, result, stop);
        else if (fs::is_regular_file(status))
            classify(path, url, result);
    }
    return result;
}

} // namespace FileScanner
