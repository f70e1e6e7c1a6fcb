/*
 * Maps each detail key to a field of the book's metadata through one constant table, which
 * reading, writing and comparing share. Access by name first resolves the name to a key. Writes
 * pass through the owner's edit callback and emit nothing here; the owner finds the changed keys
 * with differing() and calls announce() for them.
 */
#include "BookDetails.h"

#include "state/KeyedTable.h"

#include <iterator>

namespace {

using Key = BookDetails::Key;

QVariant exposed(const QString &field)
{
    return field;
}

void store(QString &field, const QVariant &value)
{
    field = value.toString();
}

QVariant exposed(const std::optional<qint64> &field)
{
    return field ? QVariant(*field) : QVariant();
}

// The text "7" stores 7, while "seven" fails to convert and leaves the field without a number.
void store(std::optional<qint64> &field, const QVariant &value)
{
    bool whole = false;
    const qint64 number = value.toLongLong(&whole);
    field = whole ? std::optional(number) : std::nullopt;
}

// Where each detail lives in the book's details.
struct Detail
{
    Key key;
    QVariant (*read)(const BookMetadata &metadata);
    void (*write)(BookMetadata &metadata, const QVariant &value);
};

// The member pointer is a template argument, so the lambdas capture nothing and convert to plain
// function pointers. The field's type picks the matching exposed() and store() overloads.
template <Key key, auto field>
constexpr Detail detail()
{
    return {key, [](const BookMetadata &metadata) { return exposed(metadata.*field); },
            [](BookMetadata &metadata, const QVariant &value) { store(metadata.*field, value); }};
}

// In the order of BookDetails::Key.
constexpr Detail details[] = {
    detail<Key::title, &BookMetadata::title>(),
    detail<Key::author, &BookMetadata::author>(),
    detail<Key::narrator, &BookMetadata::narrator>(),
    detail<Key::series, &BookMetadata::series>(),
    detail<Key::seriesNumber, &BookMetadata::seriesNumber>(),
    detail<Key::bookDescription, &BookMetadata::description>(),
};

// detailOf() indexes the table by the key's value, so a row out of place would read another field.
// A key added after bookDescription needs its row and must replace bookDescription in this check.
static_assert(KeyedTable::inKeyOrder(details) && std::size(details) == std::size_t(Key::bookDescription) + 1);

const Detail &detailOf(Key key)
{
    return details[static_cast<std::size_t>(key)];
}

} // namespace

BookDetails::BookDetails(Read read, Edit edit, QObject *parent)
    : QObject(parent)
    , m_read(std::move(read))
    , m_edit(std::move(edit))
{
}

QString BookDetails::keyName(Key key)
{
    return KeyedTable::keyName(key);
}

std::optional<BookDetails::Key> BookDetails::keyNamed(const QString &name)
{
    return KeyedTable::keyNamed<Key>(name);
}

QStringList BookDetails::keyNames()
{
    return KeyedTable::keyNames<Key>();
}

QVariant BookDetails::value(const BookMetadata &metadata, Key key)
{
    return detailOf(key).read(metadata);
}

void BookDetails::store(BookMetadata &metadata, Key key, const QVariant &value)
{
    detailOf(key).write(metadata, value);
}

void BookDetails::setValue(Key key, const QVariant &value)
{
    m_edit([&](BookMetadata &metadata) { store(metadata, key, value); });
}

QVariant BookDetails::value(const QString &name) const
{
    const std::optional<Key> key = keyNamed(name);
    return key ? value(*key) : QVariant();
}

void BookDetails::setValue(const QString &name, const QVariant &value)
{
    if (const std::optional<Key> key = keyNamed(name))
        setValue(*key, value);
}

// Compares the values as the views see them, so a series number going from none to 3 counts as a
// change. Metadata without a row in the table, such as the language, yields no key.
QList<BookDetails::Key> BookDetails::differing(const BookMetadata &before, const BookMetadata &after)
{
    QList<Key> keys;
    for (const Detail &each : details) {
        if (each.read(before) != each.read(after))
            keys.append(each.key);
    }
    return keys;
}
