#pragma once

#include "model/AudioFileInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// Stand-ins for ffmpeg and ffprobe that act out shell scripts a test leaves in their folder, and
// the ADTS frames those scripts print.
namespace StandInTools {

// A stand-in ffmpeg that runs the script "<role>.sh" of its folder, the role being given as an
// argument "role=<name>", else "writer" for a run that reads "pipe:0", else the name of its first
// file.
extern const QByteArray ffmpegStub;
// A stand-in ffprobe that runs the script "<name of its file>.probe" of its folder, and fails when
// there is none.
extern const QByteArray ffprobeStub;
// One ADTS frame of 8 bytes with one raw data block: a header for a frame length of 8, then one
// payload byte; as printf writes it.
extern const QByteArray adtsFrame;

// A shell line that prints `count` such frames.
QByteArray printFrames(int count);
// An AAC input at `path`.
AudioFileInfo info(const QString &path, double duration, int sampleRate = 44100);

// Leaves the script "<name>.sh" in `folder` for the stand-in ffmpeg to run in that role.
bool writeRole(const QString &folder, const QString &name, const QByteArray &body);
// One input of each duration, named "in<index>.mp3" in `folder`, whose file is made empty when it
// is missing: the stand-in tools say what it holds.
QList<AudioFileInfo> inputs(const QString &folder, const QList<double> &durations);

} // namespace StandInTools
