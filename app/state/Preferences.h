#pragma once

#include "state/SettingsStore.h"
#include "model/EncodingSettings.h"
#include "model/LibraryTarget.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

// The application's stored settings: one store (the INI file ~/.config/Marlowen/Marlowen.conf that
// only its user may read, which the entry hands in), read through strict typed readers. Every
// Preferences object over the same file announces every change made through any of them, so a
// settings window and the main window see each other's writes at once.
// Registered defaults answer for keys with no usable stored value and are never written. Main
// thread only.
class Preferences : public QObject
{
    Q_OBJECT

public:
    enum class Key {
        destinationBookmark,
        libraryTarget,
        sampleRate,
        channels,
        bitrate,
        encodingPolicy,
        enableChapters,
        sortWhenAdding,
        isSupporter,
        hasRatedApp,
        successfulBuilds,
    };
    Q_ENUM(Key)

    // Asks the user for a folder and answers once: the chosen folder, or no value when cancelled.
    class FolderChooser
    {
    public:
        virtual ~FolderChooser() = default;
        virtual void chooseFolder(const QString &message, const std::optional<QUrl> &startFolder,
                                  std::function<void(std::optional<QUrl>)> answer) = 0;
        // Tells the user something about the choice in an alert with only OK; answers nothing.
        virtual void tell(const QString &title, const QString &message) = 0;
    };

    explicit Preferences(std::shared_ptr<SettingsStore> store, QObject *parent = nullptr);

    // The name of the key in the file, which the windows use too.
    static QString keyName(Key key);
    // The key of that name, if there is one.
    static std::optional<Key> keyNamed(const QString &name);
    // The names of every key, in the order of Key.
    static QStringList keyNames();

    // Registers, for the whole process, the defaults that the table of keys gives (a sample rate of
    // 44100, chapters enabled, …). Announces nothing: call it before anything reads a key.
    static void registerDefaults();

    QString filePath() const { return m_store->path(); }

    // Strict readers: a value missing from the file, of another type ("no" is not a Boolean) or out
    // of the key's range (a sample rate or bit rate below 1, a negative build count, a text that is
    // none of the option's raw values) reads as the registered default, else as false, 0 or empty
    // text. The value is a bool, a qint64 or a QString by the key.
    QVariant value(Key key) const;
    bool boolValue(Key key) const { return value(key).toBool(); }
    qint64 integerValue(Key key) const { return value(key).toLongLong(); }
    QString textValue(Key key) const { return value(key).toString(); }
    // Stores the value in the key's type (true/false, a whole number or a text); gives whether the
    // file was written. A change announces itself on every object over the same file, and writing
    // the value a key already reads as announces nothing.
    bool setValue(Key key, const QVariant &value);
    bool removeValue(Key key);
    // The same by the key's name, for the windows; a name that is no key reads as no value and
    // writes nothing.
    Q_INVOKABLE QVariant value(const QString &name) const;
    Q_INVOKABLE bool setValue(const QString &name, const QVariant &value);

    EncodingSettings encodingSettings() const;
    // appleBooks unless the stored text is exactly one of the three raw values.
    LibraryTarget libraryTarget() const;

    // The folder chosen in this run that the file could not keep, else the stored folder, while it
    // names an existing folder; otherwise no value, and the stored path stays as it is.
    std::optional<QUrl> destinationFolder() const;
    // Stores the folder's absolute path, or removes it for no value. Gives false, logged, when the
    // URL is not an existing local folder or the file could not be written; the stored path is
    // then left unchanged. A folder the file could not keep is still the folder of every object
    // over the same file until the process ends or another folder is set.
    bool setDestinationFolder(const std::optional<QUrl> &folder);
    // Asks `chooser` for a folder, starting in the current one, and stores the answer. `done` gets
    // true when a folder was chosen, whether or not the file kept it. The first time in a run that
    // the file cannot keep a chosen folder, the chooser tells the user so, naming the file.
    void chooseDestinationFolder(FolderChooser &chooser, const QString &message, std::function<void(bool)> done);
    // The alert's words when the file at `filePath` could not keep a chosen folder.
    static QString notRememberedTitle();
    static QString notRememberedMessage(const QString &filePath);

    // The path of a file URL with the user's home folder written "~"; the home folder itself and
    // paths that merely share its first letters stay whole.
    static QString displayPath(const QUrl &url);
    // $HOME, which "~" means to the user and to every program of theirs, when it is an absolute
    // path; otherwise the home folder from the user database.
    static QString homeFolder();

Q_SIGNALS:
    // What the key reads as changed, through this object or another over the same file; for
    // destinationBookmark, also the folder a chosen folder the file could not keep.
    void changed(Preferences::Key key);

private:
    QVariant storedValue(Key key) const;
    bool write(Key key, const std::optional<QVariant> &stored);
    // Whether the folder is one chosen in this run that the file could not keep.
    bool keepsUnsavedFolder() const;

    const std::shared_ptr<SettingsStore> m_store;
};
