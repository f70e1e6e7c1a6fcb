#pragma once

#include "state/SettingsFile.h"
#include "model/EncodingSettings.h"
#include "model/LibraryTarget.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

// The application's stored settings: one INI file (~/.config/Marlowen/Marlowen.conf) that only its
// user may read, read through strict typed readers. Every Preferences object over the same file
// announces every change made through any of them, so a settings window and the main window see
// each other's writes at once.
// Registered defaults answer for keys with no usable stored value and are never written. Main
// thread only.
class Preferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString libraryTarget READ libraryTargetText WRITE setLibraryTargetText NOTIFY libraryTargetChanged)
    Q_PROPERTY(int sampleRate READ sampleRate WRITE setSampleRate NOTIFY sampleRateChanged)
    Q_PROPERTY(int channels READ channels WRITE setChannels NOTIFY channelsChanged)
    Q_PROPERTY(int bitrate READ bitrate WRITE setBitrate NOTIFY bitrateChanged)
    Q_PROPERTY(QString encodingPolicy READ encodingPolicyText WRITE setEncodingPolicyText NOTIFY encodingPolicyChanged)
    Q_PROPERTY(bool enableChapters READ enableChapters WRITE setEnableChapters NOTIFY enableChaptersChanged)
    Q_PROPERTY(bool sortWhenAdding READ sortWhenAdding WRITE setSortWhenAdding NOTIFY sortWhenAddingChanged)
    Q_PROPERTY(bool isSupporter READ isSupporter WRITE setIsSupporter NOTIFY isSupporterChanged)
    Q_PROPERTY(bool hasRatedApp READ hasRatedApp WRITE setHasRatedApp NOTIFY hasRatedAppChanged)
    Q_PROPERTY(qint64 successfulBuilds READ successfulBuilds WRITE setSuccessfulBuilds NOTIFY successfulBuildsChanged)
    Q_PROPERTY(QUrl destinationFolder READ destinationFolderURL NOTIFY destinationFolderChanged)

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

    // The user's file.
    explicit Preferences(QObject *parent = nullptr);
    // Another INI file, such as a test's own.
    explicit Preferences(const QString &filePath, QObject *parent = nullptr);

    // The name of the key in the file.
    static QString keyName(Key key);
    // ~/.config/Marlowen/Marlowen.conf, following XDG_CONFIG_HOME.
    static QString defaultFilePath();

    // Registers, for the whole process, the defaults of libraryTarget ("appleBooks"), sampleRate
    // (44100), channels (2), bitrate (128000), encodingPolicy ("automatic"), enableChapters and
    // sortWhenAdding (true). Announces nothing: call it before anything reads a key.
    static void registerDefaults();

    const QString &filePath() const { return m_file.path(); }

    // Strict readers: a value missing from the file, of another type ("no" is not a Boolean) or out
    // of the key's range (a sample rate or bit rate below 1, a negative build count, a text that is
    // none of the option's raw values) reads as the registered default, else as false, 0 or empty
    // text.
    bool boolValue(Key key) const;
    qint64 integerValue(Key key) const;
    QString textValue(Key key) const;
    // Each returns whether the file was written; a change announces itself on every object over
    // the same file, and writing the value a key already reads as announces nothing.
    bool setBoolValue(Key key, bool value);
    bool setIntegerValue(Key key, qint64 value);
    bool setTextValue(Key key, const QString &value);
    bool removeValue(Key key);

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
    // The home folder from the user database, or the environment's when that has none.
    static QString homeFolder();

    // The property forms, for the windows.
    QString libraryTargetText() const { return textValue(Key::libraryTarget); }
    void setLibraryTargetText(const QString &value) { setTextValue(Key::libraryTarget, value); }
    int sampleRate() const { return int(integerValue(Key::sampleRate)); }
    void setSampleRate(int value) { setIntegerValue(Key::sampleRate, value); }
    int channels() const { return int(integerValue(Key::channels)); }
    void setChannels(int value) { setIntegerValue(Key::channels, value); }
    int bitrate() const { return int(integerValue(Key::bitrate)); }
    void setBitrate(int value) { setIntegerValue(Key::bitrate, value); }
    QString encodingPolicyText() const { return textValue(Key::encodingPolicy); }
    void setEncodingPolicyText(const QString &value) { setTextValue(Key::encodingPolicy, value); }
    bool enableChapters() const { return boolValue(Key::enableChapters); }
    void setEnableChapters(bool value) { setBoolValue(Key::enableChapters, value); }
    bool sortWhenAdding() const { return boolValue(Key::sortWhenAdding); }
    void setSortWhenAdding(bool value) { setBoolValue(Key::sortWhenAdding, value); }
    bool isSupporter() const { return boolValue(Key::isSupporter); }
    void setIsSupporter(bool value) { setBoolValue(Key::isSupporter, value); }
    bool hasRatedApp() const { return boolValue(Key::hasRatedApp); }
    void setHasRatedApp(bool value) { setBoolValue(Key::hasRatedApp, value); }
    qint64 successfulBuilds() const { return integerValue(Key::successfulBuilds); }
    void setSuccessfulBuilds(qint64 value) { setIntegerValue(Key::successfulBuilds, value); }
    QUrl destinationFolderURL() const { return destinationFolder().value_or(QUrl()); }

Q_SIGNALS:
    void destinationFolderChanged();
    void libraryTargetChanged();
    void sampleRateChanged();
    void channelsChanged();
    void bitrateChanged();
    void encodingPolicyChanged();
    void enableChaptersChanged();
    void sortWhenAddingChanged();
    void isSupporterChanged();
    void hasRatedAppChanged();
    void successfulBuildsChanged();

private:
    // What a key reads as, for comparing before and after a write.
    QVariant effectiveValue(Key key) const;
    QVariant storedValue(Key key) const;
    bool write(Key key, const std::optional<QVariant> &value);
    // Whether the folder is one chosen in this run that the file could not keep.
    bool keepsUnsavedFolder() const;
    void announce(Key key);

    SettingsFile m_file;
};
