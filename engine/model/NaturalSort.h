#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// The order people expect for names: letter case ignored, runs of digits compared by value, so
// "Track 2" comes before "Track 10".
namespace NaturalSort {

bool areInIncreasingOrder(const QString &a, const QString &b);

// Compares the standardized paths component by component; when one path is a prefix of the other,
// the shorter comes first.
bool areInIncreasingOrder(const QUrl &a, const QUrl &b);

// Stable: URLs that compare equal keep their order.
QList<QUrl> sorted(const QList<QUrl> &urls);

} // namespace NaturalSort
