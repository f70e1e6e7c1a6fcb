#include "CoverFile.h"

#include "tools/CoverProcessor.h"
#include "base/ImageSource.h"
#include "base/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <libheif/heif.h>

#include <algorithm>

namespace CoverFile {

ReadError::ReadError(const QString &description)
    : m_description(description)
    , m_what(description.toStdString())
{
}

bool hasImageHeader(const QByteArray &header)
{
    if (header.isEmpty())
        return false;
    if (heif_check_filetype(reinterpret_cast<const uint8_t *>(header.constData()), int(header.size()))
        == heif_filetype_yes_supported)
        return true;
    QBuffer buffer;
    buffer.setData(header);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

namespace {

// Reads up to `length` bytes into `data` at `offset`; fewer only at the end of the file.
qint64 readInto(QFile &file, QByteArray &data, qint64 offset, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 read = file.read(data.data() + offset + done, length - done);
        if (read < 0)
            throw ReadError(file.errorString());
        if (read == 0)
            break;
        done += read;
    }
    return done;
}

} // namespace

qint64 maxFileSize()
{
    return ImageSource::largestData;
}

QByteArray read(const QString &path)
{
    FileDescriptor descriptor;
    try {
        descriptor = RegularFile::open(QFile::encodeName(path));
    } catch (const RegularFile::OpenError &error) {
        throw ReadError(error.description());
    }
    QFile file;
    if (!file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw ReadError(file.errorString());
    descriptor.release();
    const qint64 size = file.size();
    if (size > maxFileSize())
        throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
    QByteArray header(std::min(size, headerSize), Qt::Uninitialized);
    header.truncate(readInto(file, header, 0, header.size()));
    if (!hasImageHeader(header))
        throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
    // One buffer of the file's size that the rest is read into: the bytes are never held twice.
    QByteArray data(std::max(size, qint64(header.size())), Qt::Uninitialized);
    std::copy(header.cbegin(), header.cend(), data.begin());
    data.truncate(header.size() + readInto(file, data, header.size(), data.size() - header.size()));
    // A file that grew while it was read: whatever came after, within the limit. Only then does the
    // buffer grow.
    QByteArray more(64 * 1024, Qt::Uninitialized);
    while (const qint64 read = readInto(file, more, 0, more.size())) {
        if (data.size() + read > maxFileSize())
            throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
        data.append(more.constData(), read);
    }
    return data;
}

} // namespace CoverFile
