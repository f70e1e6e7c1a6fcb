#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>
#include <cstddef>
#include <cstdint>

// libFuzzer's entry point, which every target defines and the replay main calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Pieces shared by the fuzz targets.
namespace FuzzSupport {

// Prints the broken property and aborts, which libFuzzer and the replay test both report as a fault.
[[noreturn]] void violated(const char *property);

inline void check(bool holds, const char *property)
{
    if (!holds)
        violated(property);
}

// A QCoreApplication for the whole run, as the image plugins and the locale services expect one;
// libFuzzer's own main makes none.
void ensureApplication();

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A file that lives in memory only and is reached through a path, for the in-place patches, which
// open files by name: no disk is touched however many inputs run.
class MemoryFile
{
public:
    explicit MemoryFile(QByteArrayView contents);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    QUrl url() const;
    // The whole file as it is now.
    QByteArray contents() const;

private:
    int m_fd = -1;
};

} // namespace FuzzSupport
