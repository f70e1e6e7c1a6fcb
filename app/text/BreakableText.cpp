/*
 * Puts invisible marks into paths and links to steer where a line may wrap. The public functions
 * collect the indexes where a break is wanted, and withBreaksAt() merges them with the breaks that
 * Unicode rules would allow, then marks both kinds. The result is for display only, since its
 * characters differ from the original's.
 */
#include "BreakableText.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace BreakableText {

namespace {

constexpr QChar breakAllowed(0x200B);
constexpr QChar breakForbidden(0x2060);
// A line may end at any other space, whatever the marks around it say.
constexpr QChar noBreakSpace(0x00A0);

// `original` with a break allowed before each of `breaks` and at no other place.
QString withBreaksAt(const QString &original, const QSet<qsizetype> &breaks)
{
    QString text = original;
    // Must come before the boundary search, so that spaces offer no breaks. One character replaces
    // one, so the indexes in `breaks` stay right.
    text.replace(u' ', noBreakSpace);
    QList<qsizetype> places(breaks.cbegin(), breaks.cend());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    // The search gives -1 once it is past the end.
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary())
        places.append(at);
    std::sort(places.begin(), places.end());
    // A wanted break often falls on a natural one; without this the same place would get two
    // marks.
    places.erase(std::unique(places.begin(), places.end()), places.end());

    QString marked;
    marked.reserve(text.size() + places.size());
    qsizetype done = 0;
    for (const qsizetype at : std::as_const(places)) {
        // A path ending in '/' yields an index equal to its size, where there is nothing left to
        // separate.
        if (at <= 0 || at >= text.size())
            continue;
        marked += QStringView(text).sliced(done, at - done);
        marked += breaks.contains(at) ? breakAllowed : breakForbidden;
        done = at;
    }
    marked += QStringView(text).sliced(done);
    return marked;
}

} // namespace

QString path(const QString &path)
{
    QSet<qsizetype> breaks;
    // In "/a/b" the search starts at 1, finds the slash at 2 and stores 3, so the mark lands
    // between "/a/" and "b".
    for (qsizetype at = path.indexOf(u'/', 1); at >= 0; at = path.indexOf(u'/', at + 1))
        breaks.insert(at + 1);
    return withBreaksAt(path, breaks);
}

QString link(const QUrl &url)
{
    const QString text = url.toDisplayString();
    const qsizetype schemeEnd = text.indexOf(u':');
    const qsizetype authority = text.indexOf(QLatin1String("://"));
    qsizetype pathStart = authority >= 0 ? authority + 3 : schemeEnd + 1;
    while (pathStart < text.size() && !QStringView(u"/?#").contains(text[pathStart]))
        ++pathStart;
    QSet<qsizetype> breaks;
    for (qsizetype at = pathStart; at < text.size(); ++at) {
        if (text[at] == u'/')
            breaks.insert(at + 1);
        else if (text[at] == u'?' || text[at] == u'&' || text[at] == u'#')
            breaks.insert(at);
    }
    return withBreaksAt(text, breaks);
}

} // namespace BreakableText
