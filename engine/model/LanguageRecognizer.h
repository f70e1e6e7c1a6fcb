#pragma once

#include <QString>
#include <functional>
#include <optional>

// Guesses the language of a text. The guess is a replaceable function so callers can be tested
// without the statistical recogniser.
namespace LanguageRecognizer {

struct Hypothesis
{
    // A locale identifier such as "fr" or "zh-Hant".
    QString language;
    // 0 to 1.
    double probability = 0;

    bool operator==(const Hypothesis &) const = default;
};

using Function = std::function<std::optional<Hypothesis>(const QString &text)>;

// The recogniser's single most likely language, with the top language's share of the text as its
// probability when the recogniser calls the result reliable, else 0. No value when it knows none.
std::optional<Hypothesis> mostLikelyLanguage(const QString &text);

} // namespace LanguageRecognizer
