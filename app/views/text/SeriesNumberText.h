#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The series number as the Number field's text, both ways.
namespace SeriesNumberText {

// The decimal form, or the empty text when there is no number.
QString text(std::optional<qint64> number);

// What typing `text` stores: the first four ASCII digits as a decimal number ("0042" is 42), none
// when no such digit is left. Letters, signs and digits of other scripts never reach the number.
std::optional<qint64> number(const QString &text);

} // namespace SeriesNumberText
