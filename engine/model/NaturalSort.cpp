/*
 * Orders names and file URLs with a collator set up the same way for single comparisons and for
 * whole lists. A URL is compared as its list of normalized path components, so folder names are
 * weighed before the names inside them.
 */
#include "NaturalSort.h"

#include "model/TextRules.h"

#include <QCollator>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace NaturalSort {

namespace {

// Built anew on each call, so a changed default locale counts from the next comparison or sort.
QCollator naturalCollator()
{
    // Qt's collation for the C locale ignores numeric mode and would put "Track 10" before
    // "Track 2", so the C locale sorts the English way.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QStringList components(const QUrl &url)
{
    QStringList parts = TextRules::pathComponents(url);
    for (QString &part : parts)
        part = TextRules::normalized(part);
    return parts;
}

// The first differing component decides: "Book 2/09" precedes "Book 10/01" because 2 < 10, and the
// second components are never compared.
bool componentsInIncreasingOrder(const QCollator &collator, const QStringList &a,
                                 const QStringList &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int order = collator.compare(a[i], b[i]);
        if (order != 0)
            return order < 0;
    }
    // Equal lists give false, as std::stable_sort requires of its comparison.
    return a.size() < b.size();
}

} // namespace

bool areInIncreasingOrder(const QString &a, const QString &b)
{
    return naturalCollator().compare(a, b) < 0;
}

bool areInIncreasingOrder(const QUrl &a, const QUrl &b)
{
    return componentsInIncreasingOrder(naturalCollator(), components(a), components(b));
}

QList<QUrl> sorted(const QList<QUrl> &urls)
{
    // Keeps each URL's components beside it, so they are computed once per URL and not at every
    // comparison.
    struct Keyed
    {
        QStringList components;
        QUrl url;
    };
    QList<Keyed> keyed;
    keyed.reserve(urls.size());
    for (const QUrl &url : urls)
        keyed.append({components(url), url});
    const QCollator collator = naturalCollator();
    std::stable_sort(keyed.begin(), keyed.end(), [&collator](const Keyed &a, const Keyed &b) {
        return componentsInIncreasingOrder(collator, a.components, b.components);
    });
    QList<QUrl> result;
    result.reserve(keyed.size());
    for (const Keyed &item : keyed)
        result.append(item.url);
    return result;
}

} // namespace NaturalSort
