#pragma once

#include <QString>
#include <QStringView>

// The text rules every part of the engine shares.
namespace TextRules {

// The Unicode space separators and the tab; line breaks are not among them.
bool isSpaceOrTab(char32_t c);

// Removes spaces and tabs (not line breaks) from both ends.
QStringView trimSpacesAndTabs(QStringView text);

} // namespace TextRules
