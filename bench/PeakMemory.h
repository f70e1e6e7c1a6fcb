#pragma once

#include <QByteArray>
#include <QFile>

// The peak resident memory of this process, from the kernel's own accounting.
namespace PeakMemory {

inline double statusMegabytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// The highest resident size since the start or the last reset.
inline double peakMegabytes()
{
    return statusMegabytes("VmHWM:");
}

inline double residentMegabytes()
{
    return statusMegabytes("VmRSS:");
}

// Makes the peak the present resident size.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace PeakMemory
