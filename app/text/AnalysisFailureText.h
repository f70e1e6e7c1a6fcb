#pragma once

#include <QCoreApplication>
#include <QString>
#include <exception>

// What a chapter says when its file could not be analysed.
class AnalysisFailureText
{
    Q_DECLARE_TR_FUNCTIONS(AnalysisFailureText)

public:
    // By the kind of AudioAnalysisError; any other error reads as undecodable.
    static QString forError(const std::exception &error);
    // The analysis could not run because ffprobe is missing.
    static QString toolsMissing();
};
