#pragma once

#include <QCoreApplication>
#include <QString>
#include <QUrl>
#include <exception>

// The user's words for one failed build, as the failure card shows them.
struct BuildFailure
{
    Q_DECLARE_TR_FUNCTIONS(BuildFailure)

public:
    QString title;
    QString message;
    // Technical text behind "Show Details"; may be empty.
    QString details;

    // From the build's error; `destination` is the output folder, whose own name stands in the
    // title of a save failure. A build that found no folder to work in says so, with each folder
    // and why in the details. Other errors than these get the generic words, with their own
    // description as the details.
    static BuildFailure from(const std::exception &error, const QUrl &destination);

    bool operator==(const BuildFailure &) const = default;
};
