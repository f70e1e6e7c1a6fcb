#pragma once

#include "model/BookMetadata.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// The details of the book that the views follow and edit one at a time, as one keyed object over
// the book of its owner: a value per key, read and written as the views see them (a text, or for
// seriesNumber a whole number, undefined when the book has none), and one signal naming the key
// whose value changed. The owner edits its book through `edit` and announces the changes.
class BookDetails : public QObject
{
    Q_OBJECT
public:
    enum class Key {
        title,
        author,
        narrator,
        series,
        seriesNumber,
        bookDescription,
    };
    Q_ENUM(Key)

    using Read = std::function<const BookMetadata &()>;
    using Edit = std::function<void(const std::function<void(BookMetadata &)> &)>;

    BookDetails(Read read, Edit edit, QObject *parent = nullptr);

    // The name of each key, which the views use; every name in the order of Key.
    static QString keyName(Key key);
    static std::optional<Key> keyNamed(const QString &name);
    static QStringList keyNames();

    // The detail as the views see it in the details given.
    static QVariant value(const BookMetadata &metadata, Key key);
    // The details given with the detail written as the views write it: a value that is not a whole
    // number clears the series number.
    static void store(BookMetadata &metadata, Key key, const QVariant &value);

    QVariant value(Key key) const { return value(m_read(), key); }
    void setValue(Key key, const QVariant &value);
    // The same by the key's name; a name that is no key reads as no value and writes nothing.
    Q_INVOKABLE QVariant value(const QString &name) const;
    Q_INVOKABLE void setValue(const QString &name, const QVariant &value);

    // The keys whose details differ between the two.
    static QList<Key> differing(const BookMetadata &before, const BookMetadata &after);
    // For the owner, once its change is complete.
    void announce(Key key) { Q_EMIT changed(key); }

Q_SIGNALS:
    void changed(BookDetails::Key key);

private:
    Read m_read;
    Edit m_edit;
};
