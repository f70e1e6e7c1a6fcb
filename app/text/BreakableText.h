#pragma once

#include <QString>
#include <QUrl>

// A path or a link set in running text, such as an alert's message, where the line may break only
// at its separators: a folder's name, or a part of a link's query, is never split across lines
// unless it alone is wider than a line. The places are marked with invisible characters: a zero
// width space where a break is allowed, a word joiner where the text's own rules would allow one;
// its spaces become no-break spaces.
namespace BreakableText {

// Breaks after each '/' but the first.
QString path(const QString &path);

// The link as the user reads it (QUrl::toDisplayString), with breaks after each '/' of its path and
// before the '?', each '&' and the '#' that follow; the scheme and host stay together.
QString link(const QUrl &url);

} // namespace BreakableText
