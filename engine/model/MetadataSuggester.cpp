/*
 * Proposes book metadata from audio tags, folder names and text, and merges a proposal into
 * existing metadata without overwriting what is filled in. suggest() looks each field up through
 * first() and a list of tag keys, then passes some values through a cleaning or parsing helper.
 * fillEmptyFields() applies such a suggestion to a book. title() and detectLanguage() work from
 * other sources and give no value when the evidence is weak.
 */
#include "MetadataSuggester.h"

#include "model/TextRules.h"

#include <QRegularExpressionMatch>

#include <algorithm>
#include <tuple>
#include <utility>

namespace MetadataSuggester {

namespace {

namespace Keys {
const QStringList album{QStringLiteral("album")};
// The order in each of these lists is the precedence: with both "date" and "year" filled, "date"
// wins. Keys are looked up exactly as spelled here, in lower case.
const QStringList year{QStringLiteral("date"), QStringLiteral("year"),
                       QStringLiteral("originaldate")};
const QStringList publisher{QStringLiteral("publisher"), QStringLiteral("label"),
                            QStringLiteral("organization")};
const QStringList copyright{QStringLiteral("copyright")};
const QStringList description{QStringLiteral("description"), QStringLiteral("synopsis"),
                              QStringLiteral("long_description")};
const QStringList comment{QStringLiteral("comment")};
const QStringList series{QStringLiteral("series"), QStringLiteral("movementname"),
                         QStringLiteral("show")};
const QStringList seriesNumber{QStringLiteral("series-part"), QStringLiteral("series_part"),
                               QStringLiteral("seriespart"), QStringLiteral("movement")};
const QStringList language{QStringLiteral("language")};
// The dedicated narrator keys come before "composer" and "performer", which are taken as the
// narrator only when the first two are empty.
const QStringList narrator{QStringLiteral("narrator"), QStringLiteral("narratedby"),
                           QStringLiteral("composer"), QStringLiteral("performer")};
const QStringList artist{QStringLiteral("artist")};
const QStringList albumArtist{QStringLiteral("album_artist")};
const QStringList author{QStringLiteral("author")};
} // namespace Keys

using Tags = QMap<QString, QString>;

// An empty value is passed over like a missing key, so an empty "date" does not hide a filled
// "year".
std::optional<QString> first(const Tags &tags, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString value = tags.value(key);
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

QString cleanAlbumTitle(const QString &album)
{
    // "Dune (CD 2)" becomes "Dune". An album named just "CD 1" would be stripped to nothing, so it
    // keeps its full name.
    const QString cleaned =
        TextRules::trimSpacesAndTabs(QString(album).remove(discSuffix())).toString();
    return cleaned.isEmpty() ? album : cleaned;
}

// True when either text contains the other, ignoring case. The empty check matters because
// contains() is true for an empty part, which would make an empty name overlap with everything.
bool overlaps(const QString &a, const QString &b)
{
    const QString lowerA = a.toLower();
    const QString lowerB = b.toLower();
    const auto holds = [](const QString &text, const QString &part) {
        return !part.isEmpty() && text.contains(part);
    };
    return holds(lowerA, lowerB) || holds(lowerB, lowerA);
}

// The author and the narrator.
std::pair<QString, QString> authorAndNarrator(const Tags &tags)
{
    const std::optional<QString> narrator = first(tags, Keys::narrator);
    const std::optional<QString> artist = first(tags, Keys::artist);
    const std::optional<QString> albumArtist = first(tags, Keys::albumArtist);
    // Without a narrator tag, an album artist that differs from the artist is taken as the reader.
    if (!narrator && artist) {
        if (!albumArtist)
            return {*artist, QString()};
        // With artist "Writer, Reader" and album artist "Writer", the album artist becomes the
        // author and no narrator is guessed.
        if (overlaps(*artist, *albumArtist))
            return {*albumArtist, QString()};
        return {*artist, *albumArtist};
    }
    // Reached with a narrator tag or without an artist. The album artist is preferred here, then
    // the artist, and the "author" tag is consulted last.
    const std::optional<QString> author = albumArtist ? albumArtist
                                          : artist    ? artist
                                                      : first(tags, Keys::author);
    return {author.value_or(QString()), narrator.value_or(QString())};
}

std::optional<qint64> year(const QString &text)
{
    // Finds the first standalone year from 1000 to 2099: "2019-05-01" gives 2019, but "20190501"
    // gives nothing because no word boundary follows the fourth digit.
    const QRegularExpression pattern =
        TextRules::unicodeRegularExpression(QStringLiteral(R"(\b(1[0-9]{3}|20[0-9]{2})\b)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

std::optional<QString> languageCode(const QString &identifier)
{
    // An empty code means the identifier was not resolved; it becomes no value so callers need not
    // test for an empty string.
    const QString code = BookMetadata::languageCode(identifier.toLower());
    if (code.isEmpty())
        return std::nullopt;
    return code;
}

QString description(const Tags &tags)
{
    QString text = first(tags, Keys::description).value_or(QString());
    if (text.isEmpty()) {
        const QString comment = first(tags, Keys::comment).value_or(QString());
        // A comment stands in for a description only if it looks like prose: at least 40
        // characters as a reader counts them, with a space, and not starting like a web link.
        const bool usable = TextRules::graphemeCount(comment) >= 40
            && comment.contains(QLatin1Char(' '))
            && !comment.toLower().startsWith(QLatin1String("http"));
        if (!usable)
            return {};
        text = comment;
    }
    // The pairs must go first; replacing single carriage returns first would turn each "\r\n" into
    // two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The leading run of numeric characters read as a decimal integer of ASCII digits; "3 of 7" gives
// 3, while "½", other scripts' digits and numbers past 64 bits give nothing.
std::optional<qint64> seriesNumber(const QString &value)
{
    const QList<uint> scalars = value.toUcs4();
    // isNumber() also accepts fractions and other scripts' digits, so they join the run and are
    // refused below. "3½" therefore gives nothing instead of a misleading 3, while "2.5" stops at
    // the point and gives 2.
    const auto runEnd = std::find_if_not(scalars.cbegin(), scalars.cend(),
                                         [](uint c) { return QChar::isNumber(c); });
    if (runEnd == scalars.cbegin())
        return std::nullopt;
    QString run;
    for (auto c = scalars.cbegin(); c != runEnd; ++c) {
        if (*c < '0' || *c > '9')
            return std::nullopt;
        run.append(QLatin1Char(static_cast<char>(*c)));
    }
    bool ok = false;
    const qint64 number = run.toLongLong(&ok, 10);
    return ok ? std::optional(number) : std::nullopt;
}

bool isBlank(const QString &text)
{
    return TextRules::trimSpacesAndTabs(text).isEmpty();
}

} // namespace

const QRegularExpression &discSuffix()
{
    // Matches only at the end of the text and needs a number after the word, so ", disc 1 of 3" is
    // removed from "Dune, disc 1 of 3" while a disc mentioned mid-title stays.
    static const QRegularExpression expression = TextRules::unicodeRegularExpression(
        QStringLiteral(R"(\s*[-–—,:]?\s*[(\[]?\s*(?:cd|disc|disk|диск)\s*\d{1,3}\s*)"
                       R"((?:of\s*\d+)?[)\]]?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

const QRegularExpression &discFolder()
{
    // The whole name must match: "CD 1" and "Part_02" are disc folders, "Part 1 Dune" is not.
    static const QRegularExpression expression = TextRules::unicodeRegularExpression(
        QRegularExpression::anchoredPattern(
            QStringLiteral(R"((?:cd|disc|disk|part|диск|часть)\s*[-_]?\s*\d{1,3})")),
        QRegularExpression::CaseInsensitiveOption);
    return expression;
}

// Entries must be lower case, since title() lowers a folder's name before looking it up here.
const QSet<QString> &genericFolders()
{
    static const QSet<QString> names{
        QStringLiteral("downloads"), QStringLiteral("desktop"),  QStringLiteral("documents"),
        QStringLiteral("music"),     QStringLiteral("audiobooks"), QStringLiteral("audio"),
        QStringLiteral("books"),     QStringLiteral("tmp"),      QStringLiteral("temp"),
        QStringLiteral("users"),     QStringLiteral("volumes"),  QStringLiteral("загрузки"),
        QStringLiteral("рабочий стол"), QStringLiteral("документы"), QStringLiteral("музыка"),
        QStringLiteral("аудиокниги"),
    };
    return names;
}

BookMetadata suggest(const QMap<QString, QString> &tags,
                     const std::optional<QString> &fallbackTitle)
{
    BookMetadata suggestion;
    const std::optional<QString> album = first(tags, Keys::album);
    // The fallback is used only without an album tag, and is taken as given, without the disc
    // suffix removal.
    suggestion.title = album ? cleanAlbumTitle(*album) : fallbackTitle.value_or(QString());
    std::tie(suggestion.author, suggestion.narrator) = authorAndNarrator(tags);
    const std::optional<QString> date = first(tags, Keys::year);
    suggestion.year = date ? year(*date) : std::nullopt;
    suggestion.publisher = first(tags, Keys::publisher).value_or(QString());
    suggestion.copyright = first(tags, Keys::copyright).value_or(QString());
    suggestion.series = first(tags, Keys::series).value_or(QString());
    suggestion.description = description(tags);
    const std::optional<QString> number = first(tags, Keys::seriesNumber);
    suggestion.seriesNumber = number ? seriesNumber(*number) : std::nullopt;
    const std::optional<QString> language = first(tags, Keys::language);
    suggestion.language = language ? languageCode(*language).value_or(QString()) : QString();
    // No tag feeds the genre, so the suggestion leaves it empty whatever a new BookMetadata holds.
    suggestion.genre.clear();
    return suggestion;
}

void fillEmptyFields(BookMetadata &metadata, const BookMetadata &suggestion)
{
    // A text field added to BookMetadata is filled from suggestions only if it is listed here.
    QString BookMetadata::*const texts[] = {
        &BookMetadata::title,     &BookMetadata::author,      &BookMetadata::narrator,
        &BookMetadata::publisher, &BookMetadata::copyright,   &BookMetadata::description,
        &BookMetadata::series,
    };
    for (const auto field : texts) {
        if (isBlank(metadata.*field))
            metadata.*field = suggestion.*field;
    }
    if (!metadata.year)
        metadata.year = suggestion.year;
    // The language counts as not yet chosen while it equals the system's code. An empty suggestion
    // must not replace it, hence the first test.
    if (!suggestion.language.isEmpty() && metadata.language == BookMetadata::systemLanguageCode())
        metadata.language = suggestion.language;
    if (!metadata.seriesNumber)
        metadata.seriesNumber = suggestion.seriesNumber;
}

// Climbs from the innermost folder past disc folders: "Dune/CD 1" inside a library gives "Dune",
// whereas "Downloads/CD 1" ends at a generic name and gives nothing. The first path component is
// never used as a title.
std::optional<QString> title(const QUrl &folder)
{
    QStringList components = TextRules::pathComponents(folder);
    while (components.size() > 1) {
        const QString name = TextRules::normalized(components.last());
        if (discFolder().match(name).hasMatch()) {
            components.removeLast();
            continue;
        }
        if (genericFolders().contains(name.toLower()))
            return std::nullopt;
        return name;
    }
    return std::nullopt;
}

std::optional<QString> detectLanguage(const QStringList &texts,
                                      const LanguageRecognizer::Function &recognize)
{
    const QString joined = texts.join(QLatin1String(". "));
    // Under 12 characters, counting the joining ". ", the recogniser is not called at all.
    if (TextRules::graphemeCount(joined) < 12)
        return std::nullopt;
    const std::optional<LanguageRecognizer::Hypothesis> hypothesis = recognize(joined);
    // Exactly 0.6 is accepted.
    if (!hypothesis || hypothesis->probability < 0.6)
        return std::nullopt;
    return languageCode(hypothesis->language);
}

} // namespace MetadataSuggester
