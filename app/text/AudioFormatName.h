#pragma once

#include <QCoreApplication>
#include <QString>

// The name of a codec as the user reads it.
class AudioFormatName
{
    Q_DECLARE_TR_FUNCTIONS(AudioFormatName)

public:
    // From ffprobe's codec name, compared exactly: the well-known names spelled out, any PCM
    // variant as "uncompressed audio", any WMA variant as "WMA", anything else in upper case.
    static QString name(const QString &codec);
};
