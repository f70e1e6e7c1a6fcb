#pragma once

#include "model/BookMetadata.h"

#include <QString>
#include <QVariant>
#include <array>
#include <optional>

// Each detail of the book that the views follow and edit one at a time, written once: the name of
// its property, its setter, the type the views see, its field of BookMetadata, and whether the Book
// card relays it as it is ("relayed") or shows it through a text of its own ("own"). AppState's
// properties, setters and signals, the Book card's relays, the keys below and the tests all come
// from this list.
#define MARLOWEN_BOOK_DETAILS(X)                                                                        \
    X(title, setTitle, QString, title, relayed)                                                         \
    X(author, setAuthor, QString, author, relayed)                                                      \
    X(narrator, setNarrator, QString, narrator, relayed)                                                \
    X(series, setSeries, QString, series, relayed)                                                      \
    X(seriesNumber, setSeriesNumber, QVariant, seriesNumber, own)                                       \
    X(bookDescription, setBookDescription, QString, description, relayed)

// What a row of the list gives where the Book card relays its detail, and where it does not.
#define MARLOWEN_BOOK_DETAIL_IF_relayed(...) __VA_ARGS__
#define MARLOWEN_BOOK_DETAIL_IF_own(...)

namespace BookDetails {

// A text detail as the views see it and as they store it.
inline QString exposed(const QString &field)
{
    return field;
}

inline void store(QString &field, const QString &value)
{
    field = value;
}

// A number, or undefined when the book has none; a value that is not a whole number clears it.
inline QVariant exposed(const std::optional<qint64> &field)
{
    return field ? QVariant(*field) : QVariant();
}

inline void store(std::optional<qint64> &field, const QVariant &value)
{
    bool whole = false;
    const qint64 number = value.toLongLong(&whole);
    field = whole ? std::optional(number) : std::nullopt;
}

// The key of each detail, in the list's order.
enum class Key {
#define MARLOWEN_BOOK_DETAIL_KEY(name, setter, Type, field, card) name,
    MARLOWEN_BOOK_DETAILS(MARLOWEN_BOOK_DETAIL_KEY)
#undef MARLOWEN_BOOK_DETAIL_KEY
};

// A detail by its key: its property's name, whether the Book card relays it, and its value in a
// book's details as the views see it and written as they write it.
struct Detail
{
    Key key;
    const char *property;
    bool relayedByCard;
    QVariant (*read)(const BookMetadata &metadata);
    void (*write)(BookMetadata &metadata, const QVariant &value);
};

inline constexpr bool relayed = true;
inline constexpr bool own = false;

inline const std::array all = {
#define MARLOWEN_BOOK_DETAIL_ROW(name, setter, Type, field, card)                                       \
    Detail{Key::name, #name, card,                                                                      \
           [](const BookMetadata &metadata) { return QVariant(exposed(metadata.field)); },   \
           [](BookMetadata &metadata, const QVariant &value) { store(metadata.field, value.value<Type>()); }},
    MARLOWEN_BOOK_DETAILS(MARLOWEN_BOOK_DETAIL_ROW)
#undef MARLOWEN_BOOK_DETAIL_ROW
};

} // namespace BookDetails
