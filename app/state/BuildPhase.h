#pragma once

#include "text/BuildFailure.h"
#include "plan/BindValidator.h"
#include "plan/BuildProgress.h"
#include "plan/BuildResult.h"

#include <QObject>
#include <variant>

// Where the build sheet stands: the card the main window shows, with what that card shows.
struct BuildPhase
{
    Q_GADGET

public:
    // The checklist before a build.
    struct Reviewing
    {
        BindValidator::Report report;
        bool operator==(const Reviewing &) const = default;
    };
    struct Building
    {
        BuildProgress progress;
        bool operator==(const Building &) const = default;
    };
    struct Finished
    {
        BuildResult result;
        bool operator==(const Finished &) const = default;
    };
    struct Failed
    {
        BuildFailure failure;
        bool operator==(const Failed &) const = default;
    };
    // No card: the main window is editable.
    struct Idle
    {
        bool operator==(const Idle &) const = default;
    };

    // The cases in declaration order, matching the alternatives of `value`.
    enum class Kind { reviewing, building, finished, failed, idle };
    Q_ENUM(Kind)

    std::variant<Reviewing, Building, Finished, Failed, Idle> value = Idle{};

    Kind kind() const { return static_cast<Kind>(value.index()); }
    bool is(Kind expected) const { return kind() == expected; }

    bool operator==(const BuildPhase &) const = default;
};
