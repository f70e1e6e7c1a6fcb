/*
 * Cleans a text into UTF-8 the CLD2 library accepts, runs its detector and reduces the answer to
 * one language code with a probability. Only the first of the detector's three ranked languages is
 * used.
 */
#include "LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <QByteArray>
#include <QChar>
#include <QList>

#include <climits>

namespace LanguageRecognizer {

namespace {

// The recogniser takes only interchange-valid UTF-8: no control characters other than white
// space and no noncharacters. Those carry no language, so they become spaces.
QByteArray interchangeText(const QString &text)
{
    // Working on whole code points keeps characters outside the 16-bit range intact; a space
    // instead of plain removal keeps the words on either side apart.
    QString cleaned;
    cleaned.reserve(text.size());
    const QList<uint> scalars = text.toUcs4();
    for (const char32_t c : scalars) {
        const bool control = QChar::category(c) == QChar::Other_Control && !QChar::isSpace(c);
        const bool nonCharacter = QChar::isNonCharacter(c) || QChar::isSurrogate(c);
        if (control || nonCharacter)
            cleaned.append(QLatin1Char(' '));
        else
            cleaned.append(QString::fromUcs4(&c, 1));
    }
    return cleaned.toUtf8();
}

} // namespace

std::optional<Hypothesis> mostLikelyLanguage(const QString &text)
{
    const QByteArray bytes = interchangeText(text);
    // CLD2 takes the length as an int, so a longer text is refused before the cast below could
    // change its size.
    if (bytes.size() > INT_MAX)
        return std::nullopt;
    const CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    // The detector fills three entries in each of these arrays, so they must not be made shorter.
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE,
                                   CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {};
    double scores[3] = {};
    int textBytes = 0;
    bool reliable = false;
    int validPrefixBytes = 0;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(bytes.constData(), static_cast<int>(bytes.size()), true,
                                            &hints, 0, languages, percents, scores, nullptr,
                                            &textBytes, &reliable, &validPrefixBytes);
    if (languages[0] == CLD2::UNKNOWN_LANGUAGE)
        return std::nullopt;
    // A share of 87 percent becomes 0.87. An unreliable result keeps its language but gets 0,
    // which falls below the threshold in MetadataSuggester::detectLanguage().
    const double probability = reliable ? percents[0] / 100.0 : 0;
    return Hypothesis{QString::fromLatin1(CLD2::LanguageCode(languages[0])), probability};
}

} // namespace LanguageRecognizer
