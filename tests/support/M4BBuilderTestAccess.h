/*
 * Passes each call straight to the M4BBuilder member of the same name, adding no checks,
 * conversions or state. The members are private, so this works only while M4BBuilder names this
 * class as a friend. Steps that run on a builder take it as their first argument; the others are
 * static and need none. The aliases give tests public names for the builder's private types, and a
 * changed signature in the builder has to be followed here.
 */
#pragma once

#include "build/M4BBuilder.h"

// Reaches the builder's private steps, so that each can be tested on its own.
class M4BBuilderTestAccess
{
public:
    using UnitProgress = M4BBuilder::UnitProgress;
    using ReaderArguments = M4BBuilder::ReaderArguments;
    using RawFormat = M4BBuilder::RawFormat;
    using Delivery = M4BBuilder::Delivery;
    using BookWriter = M4BBuilder::BookWriter;

    // The defaults let a test leave out what it does not study. A default std::stop_token has no
    // stop state, so it never asks for a stop; a test of cancelling has to pass a token from its
    // own std::stop_source.
    static QList<Delivery> stream(const M4BBuilder &builder, const QList<AudioFileInfo> &infos, const QStringList &titles,
                                  const QStringList &writer, const ReaderArguments &reader,
                                  RawFormat format = RawFormat::pcm, const UnitProgress &progress = {},
                                  std::stop_token stop = {})
    {
        return builder.stream(infos, titles, writer, reader, format, progress, stop);
    }

    // The writer here is a BookWriter, where stream takes its writer as a list of arguments.
    static QList<double> passthrough(const M4BBuilder &builder, const QList<AudioFileInfo> &infos,
                                     const QStringList &titles, const BookWriter &writer,
                                     const UnitProgress &progress = {}, std::stop_token stop = {})
    {
        return builder.passthrough(infos, titles, writer, progress, stop);
    }

    static QList<qint64> frameCounts(const M4BBuilder &builder, const QList<QUrl> &files,
                                     const QList<AudioFileInfo> &infos, const QStringList &titles,
                                     std::stop_token stop = {})
    {
        return builder.frameCounts(files, infos, titles, stop);
    }

    // The plan, settings and workspace are passed by reference and stay the caller's, so a test
    // must make the workspace first and keep it alive through the call.
    static QList<double> hybrid(const M4BBuilder &builder, const QList<AudioFileInfo> &infos, const QStringList &titles,
                                const QList<QStringList> &cuts, const BuildPlanner::Plan &plan,
                                const EncodingSettings &settings, const TempWorkspace &workspace, const BookWriter &writer,
                                const UnitProgress &progress = {}, std::stop_token stop = {})
    {
        return builder.hybrid(infos, titles, cuts, plan, settings, workspace, writer, progress, stop);
    }

    static QStringList encoderArguments(const EncodingSettings &settings) { return M4BBuilder::encoderArguments(settings); }
    // An empty optional stands for a book without a cover, so tests can compare the arguments with
    // and without one.
    static QStringList packageArguments(const QStringList &audioInput, const QUrl &metadata,
                                        const std::optional<QUrl> &cover, const QString &language, bool includeChapters,
                                        const QStringList &tagArguments, const QUrl &output)
    {
        return M4BBuilder::packageArguments(audioInput, metadata, cover, language, includeChapters, tagArguments, output);
    }
    static QStringList adtsInputArguments() { return M4BBuilder::adtsInputArguments(); }
    static QStringList cutArguments(const BuildUnit &unit) { return M4BBuilder::cutArguments(unit); }
    // Takes the plan and the settings as well as the inputs, unlike averageBitrate below, which
    // works from the inputs alone.
    static int bitrate(const BuildPlanner::Plan &plan, const QList<AudioFileInfo> &infos, const EncodingSettings &settings)
    {
        return M4BBuilder::bitrate(plan, infos, settings);
    }

    static QString secondsArgument(double seconds) { return M4BBuilder::secondsArgument(seconds); }
    static double lengthOfFrames(qint64 frames, int sampleRate) { return M4BBuilder::lengthOfFrames(frames, sampleRate); }

    // The callback gives a test a way into the middle of saving; left out, it is an empty
    // std::function.
    static QUrl save(const QUrl &book, const QUrl &folder, const QString &baseName,
                     const std::function<void(const QUrl &)> &beforePlacing = {})
    {
        return M4BBuilder::save(book, folder, baseName, beforePlacing);
    }
    // Takes the exact target, where save takes a folder and a base name and returns the resulting
    // URL.
    static void place(const QUrl &book, const QUrl &candidate) { M4BBuilder::place(book, candidate); }
    static bool sameVolume(const QUrl &first, const QUrl &second) { return M4BBuilder::sameVolume(first, second); }
    static int averageBitrate(const QList<AudioFileInfo> &infos) { return M4BBuilder::averageBitrate(infos); }
};
