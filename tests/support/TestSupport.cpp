/*
 * Runs the real ffmpeg, stub scripts and GStreamer for the tests, and builds the files, byte
 * strings and model objects they work on. The ffmpeg fixtures go through runFFmpeg, which takes
 * its program from helpersDirectory, and plain files go through writeFileContents. Failure comes
 * back as false or an empty value, with an error text where the caller passes a pointer, but
 * fixtureFile ends the program instead. The functions share no variables, only the files at the
 * paths they are given, so calls that run at the same time need different paths.
 */
#include "TestSupport.h"

#include <gst/gst.h>

#include <QDir>
#include <QUuid>
#include <csignal>
#include <unistd.h>
#include <algorithm>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace TestSupport {

QString helpersDirectory()
{
    return QStringLiteral(MARLOWEN_TEST_HELPERS_DIR);
}

FFmpegTools tools()
{
    return FFmpegTools(QUrl::fromLocalFile(helpersDirectory()));
}

// Gives an empty path when the file cannot be opened. The #! line is added here, so `body` must
// not bring its own.
QString writeScript(const QString &directory, const QString &name, const QByteArray &body)
{
    const QString path = QDir(directory).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n");
    file.write(body);
    // Closing writes out the buffer and gives up the write handle; Linux refuses to run a file
    // that is still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Blocks until ffmpeg ends, for at most two minutes. -nostdin keeps it from waiting for keys, and
// -y lets it replace an existing file instead of asking.
bool runFFmpeg(const QStringList &arguments, QString *errorText)
{
    QProcess process;
    process.setProgram(QDir(helpersDirectory()).filePath(QStringLiteral("ffmpeg")));
    process.setArguments(QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                                     QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")}
                         + arguments);
    process.start();
    // waitForFinished is false on a timeout and also when the program cannot start. The exit code
    // means something only after a normal exit, so the status is tested first.
    const bool ok = process.waitForFinished(120'000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (!ok && errorText)
        *errorText = QString::fromUtf8(process.readAllStandardError());
    return ok;
}

bool runFFmpegAll(const QList<QStringList> &runs, QString *errorText)
{
    // next++ hands each index to exactly one worker, so no run is done twice and a free worker
    // takes the next one waiting.
    std::atomic<qsizetype> next = 0;
    std::mutex lock;
    bool ok = true;
    {
        // The workers join when this block ends, which is what makes reading `ok` after it sound.
        // They are declared after the variables they capture.
        std::vector<std::jthread> workers;
        // Between one and four workers: a machine with 16 cores still gets four, since each run is
        // a process of its own.
        for (int k = 0; k < std::clamp(QThread::idealThreadCount(), 1, 4); ++k)
            workers.emplace_back([&] {
                for (qsizetype i = next++; i < runs.size(); i = next++) {
                    QString error;
                    if (runFFmpeg(runs[i], &error))
                        continue;
                    // The lock guards both `ok` and `errorText`. Only the worker that finds `ok`
                    // still true stores its text, so the first failure recorded is the one
                    // reported; the remaining runs go on.
                    const std::lock_guard guard(lock);
                    if (ok && errorText)
                        *errorText = error;
                    ok = false;
                }
            });
    }
    return ok;
}

bool makeSine(const QString &path, double seconds, const QStringList &extraArguments, QString *errorText)
{
    const QString source = QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds);
    return runFFmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source}
                         + extraArguments + QStringList{path},
                     errorText);
}

// Builds a pipeline that decodes into a sink which discards the sound, then waits on its bus for
// the end of the stream or an error. sync=false lets the sink run without the clock, so a long
// file does not take its playing time.
bool playsToTheEnd(const QString &path, QString *errorText)
{
    // Repeated calls to gst_init do nothing, so each call of this function can make it.
    gst_init(nullptr, nullptr);
    GError *parseError = nullptr;
    GstElement *pipeline = gst_parse_launch("filesrc name=source ! decodebin ! audioconvert ! fakesink sync=false",
                                            &parseError);
    if (pipeline == nullptr) {
        if (errorText)
            *errorText = QString::fromUtf8(parseError ? parseError->message : "no pipeline");
        g_clear_error(&parseError);
        return false;
    }
    GstElement *source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    // The path is set as a property, not written into the pipeline text, where spaces and quotes
    // would need escaping.
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    // gst_bin_get_by_name gave a reference of its own, which is released here; the pipeline keeps
    // the element alive.
    gst_object_unref(source);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Other messages are dropped while waiting. After 60 seconds the result is null, which counts
    // as a failure with its own text below.
    GstMessage *message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool played = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!played && errorText) {
        if (message != nullptr) {
            GError *error = nullptr;
            // The filter lets through only the end and errors, so a message that is not the end
            // can be parsed as an error.
            gst_message_parse_error(message, &error, nullptr);
            *errorText = QString::fromUtf8(error ? error->message : "error");
            g_clear_error(&error);
        } else {
            *errorText = QStringLiteral("no end within a minute");
        }
    }
    if (message != nullptr)
        gst_message_unref(message);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference goes, or its streaming
    // threads would still be running.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return played;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The flush is part of the result because QFile buffers: a full disk may show only when the bytes
// leave the buffer. The old content is lost even when the write then fails.
bool writeFileContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
           && file.flush();
}

// The size counts its own four bytes and the type, so a payload of 5 bytes gives 13 and an empty
// one gives 8. `type` is not checked for its length.
QByteArray mp4Atom(const QByteArray &type, const QByteArray &payload)
{
    return be32(quint32(8 + payload.size())) + type + payload;
}

QByteArray be32(quint32 value)
{
    // Shifts bind tighter than &, so each term is one whole byte: 0x01020304 gives 01 02 03 04.
    const char bytes[] = {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF), char(value & 0xFF)};
    // The explicit length keeps zero bytes, which would otherwise end the string.
    return QByteArray(bytes, 4);
}

QByteArray be64(quint64 value)
{
    return be32(quint32(value >> 32)) + be32(quint32(value & 0xFFFFFFFF));
}

// Needs an existing directory; qFatal aborts, so callers can use the path without a check.
QString fixtureFile(const QString &directory, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(directory).filePath(name);
    if (!writeFileContents(path, bytes))
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

EncodingSettings encoding(int sampleRate, EncodingSettings::Channels channels, int bitrate)
{
    EncodingSettings settings;
    settings.sampleRate = sampleRate;
    settings.channels = channels;
    settings.bitrate = bitrate;
    return settings;
}

AudioFileInfo timedInfo(double duration, std::optional<qint64> bitrate)
{
    return AudioFileInfo(QUrl::fromLocalFile(QStringLiteral("/a.m4a")), duration, AudioFormat(), QStringLiteral("aac"),
                         std::nullopt, 44100, 2, bitrate, {}, false, {});
}

// The chapter's source and the analysed info carry the same URL, so the two agree.
Chapter readyChapter(const AudioFileInfo &info, const QString &title)
{
    Chapter chapter;
    chapter.id = QUuid::createUuid();
    chapter.sourceURL = info.url;
    chapter.title = title;
    chapter.analysis.value = Chapter::Analysis::Ready{info};
    return chapter;
}

// Unit i gets the chapter pair {i, i + 1} and one length, the whole duration of its file. A title
// missing from a short list becomes an empty string, because value() is used and not [].
QList<UnitRecord> unitRecords(const QList<AudioFileInfo> &infos, const QStringList &titles, const QList<bool> &copied)
{
    QList<UnitRecord> records;
    for (qsizetype i = 0; i < infos.size(); ++i) {
        BuildUnit unit;
        unit.info = infos[i];
        unit.chapters = {i, i + 1};
        unit.chapterLengths = {infos[i].duration};
        records.append(UnitRecord{unit, titles.value(i), {}, copied.value(i, true)});
    }
    return records;
}

bool makeChapteredBook(const QString &path, const QStringList &extraArguments, QString *errorText)
{
    QByteArray document = ";FFMETADATA1\ntitle=Book\nartist=Author\n";
    const char *titles[] = {"One", "Two", "Three"};
    // With a time base of 1/1000 the marks are milliseconds: index 1 gives START=1000 and
    // END=2000, titled "Two".
    for (int index = 0; index < 3; ++index)
        document += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                        .arg(index * 1000)
                        .arg((index + 1) * 1000)
                        .arg(QLatin1String(titles[index]))
                        .toUtf8();
    const QString metadataPath = path + QStringLiteral(".ffmetadata");
    if (!writeFileContents(metadataPath, document))
        return false;
    // Input 0 is the sound and input 1 the metadata file, so both -map_metadata and -map_chapters
    // name 1.
    const QStringList arguments{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:sample_rate=44100:duration=3"),
                                QStringLiteral("-i"), metadataPath, QStringLiteral("-map"), QStringLiteral("0:a"),
                                QStringLiteral("-map_metadata"), QStringLiteral("1"), QStringLiteral("-map_chapters"),
                                QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                                QStringLiteral("-f"), QStringLiteral("ipod")};
    const bool made = runFFmpeg(arguments + extraArguments + QStringList{path}, errorText);
    // Removed whether or not ffmpeg succeeded, so only the book stays behind.
    QFile::remove(metadataPath);
    return made;
}

// Inputs and output options are gathered in two lists because ffmpeg applies options to the file
// that follows them: all inputs, the cover included, have to stand before the output's options.
bool makeM4B(const QString &path, bool withChaptersAndCover, QString *errorText)
{
    QByteArray metadata = ";FFMETADATA1\ntitle=Book\nartist=Ann\n";
    // Without the flag the loop never runs and the metadata holds tags only. A start of 2000 gives
    // the chapter "Part 2", ending at 4000.
    for (int start = 0; withChaptersAndCover && start < 6000; start += 2000)
        metadata += QStringLiteral("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=Part %3\n")
                        .arg(start).arg(start + 2000).arg(start / 2000 + 1).toUtf8();
    const QString metadataPath = path + QStringLiteral(".ffmetadata");
    if (!writeFileContents(metadataPath, metadata))
        return false;

    QStringList arguments{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6",
                          "-f", "ffmetadata", "-i", metadataPath};
    // A chapter map of -1 tells ffmpeg to copy no chapters.
    QStringList outputOptions{"-map", "0:a", "-map_metadata", "1", "-map_chapters", withChaptersAndCover ? "1" : "-1"};
    if (withChaptersAndCover) {
        const QString cover = path + QStringLiteral(".jpg");
        if (!runFFmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1", cover}, errorText))
            return false;
        // The cover becomes input 2, after the sine and the metadata; "2:v" below relies on that
        // order.
        arguments << "-i" << cover;
        outputOptions << "-map" << "2:v" << "-c:v" << "copy" << "-disposition:v:0" << "attached_pic";
    }
    return runFFmpeg(arguments + outputOptions
                         + QStringList{"-ac", "2", "-c:a", "aac", "-metadata", "media_type=2", "-f", "ipod",
                                       "-brand", "M4B ", path},
                     errorText);
}

} // namespace TestSupport

// Image fixtures for the cover tests.
#include <QPainter>
#include <QtEndian>
#include "ImageEncoding.h"

namespace TestSupport {

QByteArray encodedImage(const QImage &image, const char *format)
{
    return ImageEncoding::encoded(image, format);
}

// Encodes one pixel to get a valid header, then stretches the data with zeros and corrects the
// header. Empty when Qt cannot write the format.
QByteArray blankBmp(int side)
{
    QByteArray bmp = encodedImage(QImage(1, 1, QImage::Format_RGB32), "bmp");
    if (bmp.isEmpty())
        return {};
    // Four bytes a pixel and 54 bytes of headers: a side of 100 gives 40,054. The cast comes first
    // so that the product is not computed as int.
    bmp.resize(qsizetype(side) * side * 4 + 54, '\0');
    // The file size, width and height at offsets 2, 18 and 22 still describe the one-pixel image;
    // left so, a reader would see a 1 × 1 picture.
    qToLittleEndian(quint32(bmp.size()), bmp.data() + 2);
    qToLittleEndian(qint32(side), bmp.data() + 18);
    qToLittleEndian(qint32(side), bmp.data() + 22);
    return bmp;
}

QByteArray withExifOrientation(const QByteArray &jpeg, quint16 orientation)
{
    const auto bigEndian16 = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    // A big-endian TIFF header, then one IFD at offset 8: one entry (tag 0x0112 Orientation, type 3
    // SHORT, count 1, the value left-aligned in the 4-byte field), and no next IFD.
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" "0001" "0112" "0003" "00000001")
        + bigEndian16(orientation) + QByteArray(2, '\0') + QByteArray(4, '\0');
    // The length 6 is given because the identifier ends in two zero bytes.
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment's length counts its own two bytes but not the marker: 6 bytes of identifier and
    // 26 of TIFF give 32, stored as 34.
    const QByteArray segment = QByteArray::fromHex("ffe1") + bigEndian16(quint16(payload.size() + 2)) + payload;
    // The first two bytes are the start-of-image marker, which must stay in front.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QByteArray heicImage(const QImage &source)
{
    return ImageEncoding::heic(source);
}

QImage framedImage(QSize size, int border, QColor outer, QColor inner)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(outer);
    QPainter painter(&image);
    // Source mode writes `inner` as it is, alpha included; the default mode would blend a
    // translucent colour with `outer`.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(0, 0), size).adjusted(border, border, -border, -border), inner);
    return image;
}

} // namespace TestSupport

namespace TestSupport {

FFmpegTools stubTools(const QString &directory, const QByteArray &ffmpegBody, const QByteArray &ffprobeBody)
{
    writeScript(directory, QStringLiteral("ffmpeg"), ffmpegBody);
    writeScript(directory, QStringLiteral("ffprobe"), ffprobeBody);
    return FFmpegTools(QUrl::fromLocalFile(directory));
}

// Keeps a running count and its peak: start, start, end, start, end, end gives 2. Any other line,
// such as the empty piece after the last newline, counts as 0, and an unreadable log gives 0.
int mostAtOnce(const QString &logPath)
{
    int running = 0;
    int most = 0;
    for (const QByteArray &line : fileContents(logPath).split('\n')) {
        running += line == "start" ? 1 : line == "end" ? -1 : 0;
        most = std::max(most, running);
    }
    return most;
}

bool processExists(pid_t pid)
{
    // Zero and negative ids would address process groups, so they are ruled out first. A child
    // that has ended but has not been waited for still counts as existing.
    return pid > 0 && ::kill(pid, 0) == 0;
}

QList<pid_t> childProcesses()
{
    QList<pid_t> found;
    const QByteArray self = QByteArray::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Entries of /proc that are not processes, and processes that have just ended, give no
        // content and are skipped below.
        const QByteArray stat = fileContents(QStringLiteral("/proc/%1/stat").arg(entry));
        // The command name stands in parentheses and may itself hold spaces and parentheses, so
        // only the last one marks its end.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // Past ") " the fields are the state and then the parent's id: "42 (a) b) S 7" gives
        // fields[1] = "7".
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1] == self)
            found.append(pid_t(entry.toInt()));
    }
    return found;
}

} // namespace TestSupport
