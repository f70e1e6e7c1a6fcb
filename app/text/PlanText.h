#pragma once

#include "plan/BuildPlanner.h"

#include <QCoreApplication>
#include <QString>
#include <optional>

// The sentences that describe a build plan before the build.
class PlanText
{
    Q_DECLARE_TR_FUNCTIONS(PlanText)

public:
    struct HybridCounts
    {
        qsizetype reencoded = 0;
        qsizetype total = 0;

        bool operator==(const HybridCounts &) const = default;
    };

    // Of a hybrid plan: the re-encoded units and all units; both 0 for other plans.
    static HybridCounts hybridCounts(const BuildPlanner::Plan &plan);
    // Copy, re-encode, or how many files of a hybrid book are re-encoded.
    static QString summary(const BuildPlanner::Plan &plan);
    // Why audio is re-encoded; no value when the plan gives no reason.
    static std::optional<QString> reasonText(const BuildPlanner::Plan &plan);
};
