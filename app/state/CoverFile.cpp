/*
 * Loads a cover file whole, but only after its size and its first bytes have passed a check.
 * Failures come as two types: ReadError when the file can't be opened or read, ProcessingError
 * when it is too large or not a known image.
 */
#include "CoverFile.h"

#include "tools/CoverProcessor.h"
#include "base/ImageSource.h"
#include "base/RegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <libheif/heif.h>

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
    // libheif is asked first, as Qt recognises HEIF only where a plugin for it is installed.
    if (heif_check_filetype(reinterpret_cast<const uint8_t *>(header.constData()), int(header.size()))
        == heif_filetype_yes_supported)
        return true;
    QBuffer buffer;
    buffer.setData(header);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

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
    // QFile now closes the handle. Releasing it before open had succeeded would leave a failed
    // open with no owner to close it.
    descriptor.release();
    if (file.size() > maxFileSize())
        throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
    // This read advances the file position, so readAll below returns only what follows and the two
    // parts are joined.
    QByteArray header = file.read(headerSize);
    if (file.error() != QFileDevice::NoError)
        throw ReadError(file.errorString());
    if (!hasImageHeader(header))
        throw CoverProcessor::ProcessingError(CoverProcessor::ProcessingError::Kind::unreadableImage);
    QByteArray rest = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ReadError(file.errorString());
    return header + rest;
}

} // namespace CoverFile
