/*
 * Derives the book's length and analysis state from its chapters on each call; a book without
 * chapters gives 0 and true.
 */
#include "Audiobook.h"

#include <algorithm>

double Audiobook::knownDuration() const
{
    double total = 0;
    for (const Chapter &chapter : chapters)
        total += chapter.duration().value_or(0);
    return total;
}

bool Audiobook::isAnalysisComplete() const
{
    return std::none_of(chapters.cbegin(), chapters.cend(), [](const Chapter &chapter) {
        return std::holds_alternative<Chapter::Analysis::Pending>(chapter.analysis.value);
    });
}
