#pragma once

#include "model/BookMetadata.h"
#include "model/Chapter.h"
#include "model/Cover.h"

#include <QList>
#include <optional>

// The book being edited.
struct Audiobook
{
    BookMetadata metadata;
    // In the order of the finished book.
    QList<Chapter> chapters;
    std::optional<Cover> cover;

    // Seconds of the ready chapters; pending and failed chapters add nothing.
    double knownDuration() const;
    // True when no chapter waits for its analysis.
    bool isAnalysisComplete() const;

    bool operator==(const Audiobook &) const = default;
};
