/*
 * Turns loosely typed stored values into settings that read as valid. A table row per key gives
 * its type, range and default; a read checks the stored value against the row and falls back to
 * the registered default, then to a zero value. A write compares what the key reads as before and
 * after, and a difference goes through one process-wide hub, from which the objects over the same
 * file, the writer included, emit their own signal. The destination folder has its own path, since
 * the hub can hold one that the file could not keep.
 */
#include "Preferences.h"

#include "model/AppLogger.h"
#include "state/KeyedTable.h"
#include "text/BreakableText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QPointer>
#include <QMetaType>
#include <QRegularExpression>
#include <QStringDecoder>
#include <iterator>
#include <limits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

using Key = Preferences::Key;

enum class Kind { boolean, integer, text };

struct KeySpec
{
    Key key;
    Kind kind;
    // What the key reads as once the defaults are registered, when the file has no usable value.
    QVariant (*byDefault)() = nullptr;
    // Both bounds are inclusive and are checked for integers only. The text rows pass 0, 0 merely
    // to reach isCase, the field after them.
    qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 maximum = std::numeric_limits<qint64>::max();
    // For texts that name a case: whether the text is one of the raw values.
    bool (*isCase)(const QString &) = nullptr;
};

template <typename Enum>
bool isRawValue(const QString &text)
{
    return fromRawValue<Enum>(text).has_value();
}

// Integer keys that encodingSettings() narrows to int are kept within these bounds, so its casts
// lose nothing.
constexpr qint64 intMin = std::numeric_limits<int>::min();
constexpr qint64 intMax = std::numeric_limits<int>::max();

// A constexpr table cannot hold a QVariant, so each row holds a function that makes one. Numbers
// and Booleans go through this template; a string literal cannot be a template argument, so the
// texts have functions of their own.
template <auto value>
QVariant constant()
{
    return QVariant(value);
}

QVariant appleBooks()
{
    return QStringLiteral("appleBooks");
}

QVariant automatic()
{
    return QStringLiteral("automatic");
}

// In the order of Preferences::Key.
constexpr KeySpec keySpecs[] = {
    {Key::destinationBookmark, Kind::text},
    {Key::libraryTarget, Kind::text, appleBooks, 0, 0, isRawValue<LibraryTarget>},
    // A rate or bit rate of zero or less could only fail the build.
    {Key::sampleRate, Kind::integer, constant<qint64(44100)>, 1, intMax},
    {Key::channels, Kind::integer, constant<qint64(2)>, intMin, intMax},
    {Key::bitrate, Kind::integer, constant<qint64(128000)>, 1, intMax},
    {Key::encodingPolicy, Kind::text, automatic, 0, 0, isRawValue<EncodingSettings::Policy>},
    {Key::enableChapters, Kind::boolean, constant<true>},
    {Key::sortWhenAdding, Kind::boolean, constant<true>},
    {Key::isSupporter, Kind::boolean},
    {Key::hasRatedApp, Kind::boolean},
    {Key::successfulBuilds, Kind::integer, nullptr, 0},
};

// spec() indexes the table by the key's number, so a misplaced row would give a key another one's
// rules. The count catches rows missing at the end: successfulBuilds is 10, so 11 rows are needed.
// A key added after it must take its place here.
static_assert(KeyedTable::inKeyOrder(keySpecs) && std::size(keySpecs) == std::size_t(Key::successfulBuilds) + 1);

const KeySpec &spec(Key key)
{
    return keySpecs[static_cast<std::size_t>(key)];
}

// Process-wide: the registered defaults and the announcements that tie every Preferences object
// over one file together.
class PreferencesHub : public QObject
{
    Q_OBJECT
public:
    static PreferencesHub &shared()
    {
        static PreferencesHub *hub = new PreferencesHub; // lives as long as the process
        return *hub;
    }

    QMap<Key, QVariant> defaults;
    // By settings file: the folder chosen in this run that the file could not keep, and whether
    // the user was told that it will not be remembered.
    QHash<QString, QString> unsavedFolders;
    QSet<QString> toldNotRemembered;

Q_SIGNALS:
    void changed(const QString &filePath, Preferences::Key key);
};

// Takes a real Boolean or exactly the texts "true" and "false". Others such as "1" or "True" give
// no value, where QVariant's own conversion would turn them into a Boolean.
std::optional<bool> strictBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<qint64> strictInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::QString: {
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]+$"));
        const QString text = value.toString();
        // The pattern comes first because toLongLong alone would also accept forms such as "+5" or
        // " 5".
        if (!digits.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        // Digits can still overflow: 9223372036854775808 matches the pattern but is one too large
        // for a qint64, so it gives no value.
        return ok ? std::optional(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The stored value in the key's own type, or an invalid QVariant when none is usable.
QVariant usable(const KeySpec &key, const QVariant &stored)
{
    switch (key.kind) {
    case Kind::boolean:
        if (const auto value = strictBool(stored))
            return *value;
        return {};
    case Kind::integer:
        // A stored sample rate of "0" parses but lies below the row's minimum of 1, so it counts
        // as absent and the key reads as its default. It is not clamped to 1.
        if (const auto value = strictInteger(stored); value && *value >= key.minimum && *value <= key.maximum)
            return *value;
        return {};
    case Kind::text:
        if (stored.typeId() == QMetaType::QString && (!key.isCase || key.isCase(stored.toString())))
            return stored.toString();
        return {};
    }
    return {};
}

QVariant zero(Kind kind)
{
    switch (kind) {
    case Kind::boolean:
        return false;
    case Kind::integer:
        return qint64(0);
    case Kind::text:
        return QString();
    }
    return {};
}

// A home folder's path as text: valid UTF-8 and absolute, without a trailing slash.
std::optional<QString> absoluteFolder(QByteArrayView path)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(path);
    // The error state is known only once the line above has decoded the bytes. An unset or empty
    // variable ends here too, as its text has no leading slash.
    if (decoder.hasError() || !text.startsWith(u'/'))
        return std::nullopt;
    return QDir::cleanPath(text);
}

bool isExistingFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isDir();
}

} // namespace

Preferences::Preferences(std::shared_ptr<SettingsStore> store, QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
{
    // With this object as the connection's context, the connection ends when the object is
    // destroyed. The hub reaches every object, so each one filters by its own store's path.
    connect(&PreferencesHub::shared(), &PreferencesHub::changed, this,
            [this](const QString &changedFile, Key key) {
                if (changedFile == m_store->path())
                    Q_EMIT changed(key);
            });
}

QString Preferences::keyName(Key key)
{
    return KeyedTable::keyName(key);
}

QStringList Preferences::keyNames()
{
    return KeyedTable::keyNames<Key>();
}

std::optional<Preferences::Key> Preferences::keyNamed(const QString &name)
{
    return KeyedTable::keyNamed<Key>(name);
}

void Preferences::registerDefaults()
{
    // Until this has run, a key without a usable stored value reads as zero, so the sample rate
    // would be 0, not 44100. Running it again just inserts the same values.
    auto &defaults = PreferencesHub::shared().defaults;
    for (const KeySpec &keySpec : keySpecs) {
        if (keySpec.byDefault)
            defaults.insert(keySpec.key, keySpec.byDefault());
    }
}

QVariant Preferences::storedValue(Key key) const
{
    return m_store->values().value(keyName(key));
}

QVariant Preferences::value(Key key) const
{
    const KeySpec &keySpec = spec(key);
    if (QVariant value = usable(keySpec, storedValue(key)); value.isValid())
        return value;
    return PreferencesHub::shared().defaults.value(key, zero(keySpec.kind));
}

bool Preferences::setValue(Key key, const QVariant &value)
{
    // Only the type is enforced here, not the range or the raw values. A sample rate of 0 is
    // handed to the store as it is, and value() then rejects it and answers 44100 once the
    // defaults are registered.
    switch (spec(key).kind) {
    case Kind::boolean:
        return write(key, QVariant(value.toBool()));
    case Kind::integer:
        return write(key, QVariant(value.toLongLong()));
    case Kind::text:
        return write(key, QVariant(value.toString()));
    }
    return false;
}

QVariant Preferences::value(const QString &name) const
{
    const std::optional<Key> key = keyNamed(name);
    return key ? value(*key) : QVariant();
}

bool Preferences::setValue(const QString &name, const QVariant &value)
{
    const std::optional<Key> key = keyNamed(name);
    return key && setValue(*key, value);
}

bool Preferences::removeValue(Key key)
{
    return write(key, std::nullopt);
}

bool Preferences::write(Key key, const std::optional<QVariant> &stored)
{
    // What the key reads as is compared, not what is stored. Removing a stored 48000 moves the
    // sample rate to its default of 44100 and is announced; removing a stored 44100 is not.
    const QVariant before = value(key);
    const bool written = m_store->write(keyName(key), stored);
    if (value(key) != before)
        Q_EMIT PreferencesHub::shared().changed(m_store->path(), key);
    return written;
}

EncodingSettings Preferences::encodingSettings() const
{
    EncodingSettings settings;
    settings.sampleRate = int(integerValue(Key::sampleRate));
    // Only 1 means mono; any other count the range lets through, such as 0 or 6, becomes stereo.
    settings.channels = integerValue(Key::channels) == 1 ? EncodingSettings::Channels::mono
                                                         : EncodingSettings::Channels::stereo;
    settings.bitrate = int(integerValue(Key::bitrate));
    settings.codec = EncodingSettings::Codec::aac;
    settings.policy = textValue(Key::encodingPolicy) == QLatin1String("alwaysReencode")
                          ? EncodingSettings::Policy::alwaysReencode
                          : EncodingSettings::Policy::automatic;
    settings.enableChapters = boolValue(Key::enableChapters);
    return settings;
}

LibraryTarget Preferences::libraryTarget() const
{
    // The fallback matters when no default is registered, since the text is then empty and names
    // no target.
    return fromRawValue<LibraryTarget>(textValue(Key::libraryTarget)).value_or(LibraryTarget::appleBooks);
}

std::optional<QUrl> Preferences::destinationFolder() const
{
    // A folder held by the hub hides the stored one even after it has been deleted from disk: the
    // result is then no value, not the stored folder.
    QString path = PreferencesHub::shared().unsavedFolders.value(m_store->path());
    if (path.isEmpty()) {
        const QVariant stored = usable(spec(Key::destinationBookmark), storedValue(Key::destinationBookmark));
        path = stored.isValid() ? stored.toString() : QString();
    }
    if (!isExistingFolder(path))
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

bool Preferences::setDestinationFolder(const std::optional<QUrl> &folder)
{
    // The path is empty both for no value and for a URL that is not local. Only the second is
    // refused below; the first goes on to remove the key.
    const QString path = folder && folder->isLocalFile() ? QDir::cleanPath(folder->toLocalFile()) : QString();
    if (folder && !isExistingFolder(path)) {
        AppLogger::shared().error(QStringLiteral("Could not create bookmark for destination folder: ")
                                  + QStringLiteral("“%1” is not an existing local folder").arg(folder->toString()));
        return false;
    }
    auto &hub = PreferencesHub::shared();
    // Both readings are taken before the write because either can change alone. Removing the path
    // of a deleted folder leaves destinationFolder() without a value before and after, yet the
    // stored text changes and must be announced.
    const std::optional<QUrl> before = destinationFolder();
    const QVariant storedBefore = value(Key::destinationBookmark);
    const QString key = keyName(Key::destinationBookmark);
    // This goes to the store directly, not through write(), which would announce the change before
    // the hub's folder is updated, so listeners would read the old one. Clearing the folder
    // forgets the hub's entry even if the file could not be written.
    const bool written = m_store->write(key, folder ? std::optional<QVariant>(path) : std::nullopt);
    // A chosen folder the file could not keep is used until the process ends.
    if (written || !folder)
        hub.unsavedFolders.remove(m_store->path());
    else
        hub.unsavedFolders.insert(m_store->path(), path);
    if (destinationFolder() != before || value(Key::destinationBookmark) != storedBefore)
        Q_EMIT hub.changed(m_store->path(), Key::destinationBookmark);
    if (!written)
        AppLogger::shared().error(QStringLiteral("Could not create bookmark for destination folder: ")
                                  + QStringLiteral("“%1” could not be written").arg(m_store->path()));
    return written;
}

bool Preferences::keepsUnsavedFolder() const
{
    return PreferencesHub::shared().unsavedFolders.contains(m_store->path());
}

void Preferences::chooseDestinationFolder(FolderChooser &chooser, const QString &message,
                                          std::function<void(bool)> done)
{
    // The answer may come after this object is gone, hence the QPointer: nothing is stored then,
    // but `done` still runs. The chooser is captured by reference and must outlive its answer.
    chooser.chooseFolder(
        message, destinationFolder(),
        [self = QPointer(this), &chooser, done = std::move(done)](const std::optional<QUrl> &chosen) {
            // The order of the conditions matters, as setDestinationFolder() does the storing. It
            // also returns false for a folder that does not exist, which leaves no entry in the
            // hub; keepsUnsavedFolder() tells the two failures apart.
            if (chosen && self && !self->setDestinationFolder(chosen) && self->keepsUnsavedFolder()
                && !PreferencesHub::shared().toldNotRemembered.contains(self->filePath())) {
                // Marked before the alert opens, so another failed choice made while it is showing
                // does not raise a second one.
                PreferencesHub::shared().toldNotRemembered.insert(self->filePath());
                chooser.tell(notRememberedTitle(), notRememberedMessage(self->filePath()));
            }
            done(chosen.has_value());
        });
}

QString Preferences::notRememberedTitle()
{
    return tr("The Folder Will Not Be Remembered");
}

QString Preferences::notRememberedMessage(const QString &filePath)
{
    return tr("Marlowen could not save its settings in “%1”. It uses the folder you chose until it "
              "quits, and asks again next time.")
        .arg(BreakableText::path(filePath));
}

QString Preferences::homeFolder()
{
    if (const std::optional<QString> home = absoluteFolder(qgetenv("HOME")))
        return *home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // A zero result alone is not enough: getpwuid_r also returns 0 when the user has no entry,
    // leaving `found` null. The strings of the entry live in `buffer`, so pw_dir is converted
    // while that still exists.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
        if (const std::optional<QString> home = absoluteFolder(found->pw_dir))
            return *home;
    }
    return QDir::homePath();
}

QString Preferences::displayPath(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const QString home = homeFolder();
    // The slash keeps neighbours apart: with the home /home/ana, /home/anabel/x stays whole, while
    // /home/ana/Books loses its first 9 characters and becomes ~/Books.
    const QString prefix = home + QLatin1Char('/');
    if (path.startsWith(prefix))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

#include "Preferences.moc"
