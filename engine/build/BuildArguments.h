#pragma once

#include "plan/BuildUnit.h"
#include "model/EncodingSettings.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Every command line the build gives ffmpeg and ffprobe, so that what a run does can be read and
// tested in one place.
namespace BuildArguments {

// Seconds as a command-line value: the shortest fixed-notation text that reads back as the same
// double, always with a fractional digit.
QString seconds(double seconds);
// "-ss" with the start and, unless the span runs to the end of its file, "-t" with its length. A
// whole file that `readsFromASeek` (SourceContainer) is read from "-ss" 0.
QStringList cut(const BuildUnit &unit, bool readsFromASeek = false);
// For a span that runs to the end of its file: "-to" with the time where a player stops, when the
// file's edit list ends its audio there, before the end of the frame that holds it, which ffmpeg
// would otherwise decode whole. As an input option it counts from the file's start, wherever the
// reader seeks.
QStringList playedEnd(const BuildUnit &unit);

// ffmpeg's AAC encoder at the bit rate the build reports.
QStringList encoder(const EncodingSettings &settings);
// Whether the encoder at `sampleRate` is the operating system's own AAC encoder. There is none on
// Linux, so ffmpeg's own encodes every rate and the answer is always false.
bool usesAudioToolbox(int sampleRate);

// The input arguments that start a reader at sample `sample` of a stream at `sampleRate`: the time
// in whole microseconds, which ffmpeg turns back into that sample.
QStringList seek(qint64 sample, int sampleRate);

// A reader that copies a file's first audio stream to standard output as ADTS.
QStringList copyReader(const QUrl &file);
// A reader that passes on an ADTS file the build encoded itself.
QStringList adtsFileReader(const QUrl &file);
// A reader that decodes the span `cut` of a file's first audio stream to interleaved float PCM.
QStringList pcmReader(const QStringList &cut, const QUrl &file, int sampleRate, int channels);
// The output arguments that give an MPEG-4 file the movie time scale `sampleRate`, in which its edit
// list ends the audio: with the default of a thousand, the end is rounded to the millisecond, and
// the book's last frame comes out a few samples longer or shorter than its audio.
QStringList exactEnd(int sampleRate);
// The writer that encodes the joined PCM of standard input into the MPEG-4 audio file `output`.
QStringList pcmWriter(int sampleRate, int channels, const EncodingSettings &settings, const QUrl &output);
// The writer that encodes the PCM of standard input, one stretch of the book, into the ADTS file
// `stretch`.
QStringList stretchWriter(int sampleRate, int channels, const EncodingSettings &settings, const QUrl &stretch);
// Puts the `frames` AAC frames of the ADTS file `joined` into the MPEG-4 file that a mux writes with
// `afterAudio` (its arguments after its audio input, its file last) as one encoder's stream: the
// first frame is the encoder's priming, hidden before the start, and the last one holds
// `lastFrameSamples` samples of the stream.
QStringList joinedFrames(qint64 frames, qint64 lastFrameSamples, const QUrl &joined, const QStringList &afterAudio);
// Encodes the span `cut` of a file's first audio stream on its own, as an ADTS file.
QStringList segmentEncoder(const QStringList &cut, const QUrl &file, int sampleRate, int channels,
                           const EncodingSettings &settings, const QUrl &segment);

// The mux's audio input when it reads ADTS from standard input.
QStringList adtsInput();
// The mux's audio input when it reads the files that the concat list `list` names, one after another.
QStringList concatInput(const QUrl &list);
// The concat list of the sources the run reads from (SourceInput::name()), one MPEG-4 file each, in
// that order, each lasting the microseconds given for it in the joined stream.
QByteArray concatList(const QList<qint64> &microseconds);
// The mux: the audio of `audioInput` ("-i" and the audio file, or the ADTS of standard input), the
// ffmetadata document and the cover, every stream copied into `output`. `tagArguments` set the
// values the document cannot carry. A `movieTimeScale` (the audio's sample rate) lets the edit list
// end the audio on the sample where it ends; without one it keeps whole milliseconds.
QStringList package(const QStringList &audioInput, const QUrl &metadata, const std::optional<QUrl> &cover,
                    const QString &language, bool includeChapters, const QStringList &tagArguments,
                    const QUrl &output, int movieTimeScale = 0);

// ffprobe: the packets the demuxer delivers of a file's first audio stream.
QStringList frameCount(const QUrl &file);
// ffprobe: the time of the first packet of a file's first audio stream.
QStringList firstPacketTime(const QUrl &file);

} // namespace BuildArguments
