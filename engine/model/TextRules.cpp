#include "TextRules.h"

#include <QChar>

namespace TextRules {

bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QStringView trimSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every space separator lies in the Basic Multilingual Plane, so UTF-16 units suffice here.
    while (begin < end && isSpaceOrTab(text[begin].unicode()))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace TextRules
