#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <string>

// Reading a file chosen, dropped or pasted as a cover. The file's first bytes are looked at before
// the rest is read, so that an audio file or any other large non-image costs one small read.
namespace CoverFile {

// How many leading bytes the image decoders are shown to recognise the format.
inline constexpr qint64 headerSize = 4096;

// The file could not be opened or read; `what()` describes why.
class ReadError : public std::exception
{
public:
    explicit ReadError(const QString &description);
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_description;
    std::string m_what;
};

// True when some image decoder recognises the format from `header`, the start of a file.
bool hasImageHeader(const QByteArray &header);

// The largest file read: the decoders' own allocation limit, beyond which no image decodes.
qint64 maxFileSize();

// The whole file. Throws ReadError when it cannot be read or is no regular file (a FIFO, whose
// reads could wait forever, is refused before anything is read), and CoverProcessor::ProcessingError
// (unreadableImage) without reading further when it is larger than maxFileSize() or its header is
// no image format's.
QByteArray read(const QString &path);

} // namespace CoverFile
