#include "OutputNamer.h"

#include "model/TextRules.h"

#include <QFile>
#include <QList>

#include <sys/stat.h>

namespace OutputNamer {

namespace {

constexpr qsizetype maxNameBytes = 200;

QString fallbackName()
{
    return QStringLiteral("Audiobook");
}

// Path separators, the colon and control and format characters (tabs, line breaks, zero-width
// characters) have no place in a file name.
QString sanitize(const QString &text)
{
    QString mapped;
    for (const char32_t c : TextRules::normalized(text).toUcs4()) {
        if (c == U'/' || c == U':' || c == U'\\') {
            mapped.append(QLatin1Char('-'));
            continue;
        }
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            mapped.append(QLatin1Char(' '));
        else
            mapped.append(QString::fromUcs4(&c, 1));
    }
    QString folded = TextRules::foldWhiteSpace(mapped);
    qsizetype leading = 0;
    while (leading < folded.size()
           && (folded[leading] == QLatin1Char('.') || folded[leading] == QLatin1Char(' ')))
        ++leading;
    return folded.mid(leading);
}

QString truncate(const QString &text, qsizetype maxBytes)
{
    return TextRules::trimSpacesAndTabs(TextRules::truncatedToUtf8Bytes(text, maxBytes)).toString();
}

bool pathIsTaken(const QString &path)
{
    // lstat, so that a dangling link counts as taken: writing through it would create its target.
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QString baseName(const BookMetadata &metadata)
{
    const QString title = sanitize(metadata.title);
    const QString author = sanitize(metadata.author);
    QString joined;
    if (!author.isEmpty() && !title.isEmpty())
        joined = author + QStringLiteral(" - ") + title;
    else if (!title.isEmpty())
        joined = title;
    else if (!author.isEmpty())
        joined = author;
    else
        joined = fallbackName();
    const QString name = truncate(joined, maxNameBytes);
    // Only a first character longer than the limit (a letter under a long run of combining marks)
    // leaves nothing.
    return name.isEmpty() ? fallbackName() : name;
}

QUrl uniqueURL(const QUrl &folder, const QString &baseName, const QString &pathExtension)
{
    QString folderPath = folder.toLocalFile();
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath.append(QLatin1Char('/'));
    const QString extension = QLatin1Char('.') + pathExtension;
    QString candidate = folderPath + baseName + extension;
    for (qint64 n = 2; pathIsTaken(candidate); ++n)
        candidate = folderPath + baseName + QLatin1Char(' ') + QString::number(n) + extension;
    return QUrl::fromLocalFile(candidate);
}

} // namespace OutputNamer
