#pragma once

#include "model/AudioFileInfo.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>
#include <variant>

// One chapter of the book: a whole source file, or a span inside one.
struct Chapter
{
    // The state of the source file's analysis.
    struct Analysis
    {
        struct Ready
        {
            AudioFileInfo info;
            bool operator==(const Ready &) const = default;
        };
        struct Failed
        {
            // The text shown to the user.
            QString message;
            bool operator==(const Failed &) const = default;
        };
        struct Pending
        {
            bool operator==(const Pending &) const = default;
        };

        std::variant<Ready, Failed, Pending> value = Pending{};

        bool operator==(const Analysis &) const = default;
    };

    // A closed range of seconds inside the source file.
    struct Segment
    {
        double start = 0;
        double end = 0;

        double length() const { return end - start; }

        bool operator==(const Segment &) const = default;
    };

    QUuid id;
    QUrl sourceURL;
    QString title;
    Analysis analysis;
    // Absent: the chapter is the whole file.
    std::optional<Segment> segment;

    // Seconds; only for a ready analysis.
    std::optional<double> duration() const;
    // The payload of a ready analysis.
    std::optional<AudioFileInfo> info() const;
    // The last path component of the source URL.
    QString filename() const;

    // The ready chapters that replace this one once its file has been analysed: one per embedded
    // mark when the file has two or more, else this chapter itself. `untitled` names a mark without
    // a title from its 1-based index.
    QList<Chapter> splitting(const AudioFileInfo &info,
                             const std::function<QString(qsizetype)> &untitled) const;

    bool operator==(const Chapter &) const = default;
};
