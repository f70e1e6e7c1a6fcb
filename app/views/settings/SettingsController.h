#pragma once

#include "desktop/DialogPrompts.h"
#include "FollowedObject.h"
#include "KeyedValues.h"
#include "state/Preferences.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The settings window's form over the stored preferences: the choices each picker offers, the
// choice that matches the stored value (-1 when the stored value is none of them, which is then
// left as it is), and the output folder's name and icon. Every write goes straight to the
// preferences. The output folder is asked for as the bind asks for it, through the preferences.
class SettingsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(Preferences *preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged REQUIRED)
    // What asks for the output folder: an object that is a Preferences::FolderChooser; the desktop's
    // dialogs while none is given.
    Q_PROPERTY(QObject *folderChooser READ folderChooser WRITE setFolderChooser NOTIFY folderChooserChanged)
    // Every stored preference by its key, for the controls that show a value as it is stored.
    Q_PROPERTY(QQmlPropertyMap *stored READ stored CONSTANT)
    Q_PROPERTY(bool hasDestination READ hasDestination NOTIFY destinationChanged)
    Q_PROPERTY(QUrl destination READ destination NOTIFY destinationChanged)
    Q_PROPERTY(QString destinationName READ destinationName NOTIFY destinationChanged)
    // A name of the desktop's icon theme.
    Q_PROPERTY(QString destinationIcon READ destinationIcon NOTIFY destinationChanged)
    Q_PROPERTY(QStringList libraryTargetNames READ libraryTargetNames CONSTANT)
    Q_PROPERTY(int libraryTargetIndex READ libraryTargetIndex WRITE setLibraryTargetIndex NOTIFY valuesChanged)
    Q_PROPERTY(QStringList policyNames READ policyNames CONSTANT)
    Q_PROPERTY(int policyIndex READ policyIndex WRITE setPolicyIndex NOTIFY valuesChanged)
    Q_PROPERTY(QStringList sampleRateNames READ sampleRateNames CONSTANT)
    Q_PROPERTY(int sampleRateIndex READ sampleRateIndex WRITE setSampleRateIndex NOTIFY valuesChanged)
    Q_PROPERTY(QStringList bitrateNames READ bitrateNames CONSTANT)
    Q_PROPERTY(int bitrateIndex READ bitrateIndex WRITE setBitrateIndex NOTIFY valuesChanged)
    // The channels radio group: 0 mono, 1 stereo; a stored value that is neither reads as stereo.
    Q_PROPERTY(int channelsIndex READ channelsIndex WRITE setChannelsIndex NOTIFY valuesChanged)

public:
    explicit SettingsController(QObject *parent = nullptr);

    // The icon a file manager shows for the folder, as a theme icon name.
    static QString folderIcon(const QString &path);
    // Where `value` stands among `offered`, or -1.
    static int indexOf(const QList<qint64> &offered, qint64 value);

    Preferences *preferences() const { return m_preferences; }
    void setPreferences(Preferences *preferences);
    QQmlPropertyMap *stored() const { return m_stored; }
    bool hasDestination() const;
    QUrl destination() const;
    QString destinationName() const;
    QString destinationIcon() const;
    QStringList libraryTargetNames() const;
    int libraryTargetIndex() const;
    void setLibraryTargetIndex(int index);
    QStringList policyNames() const;
    int policyIndex() const;
    void setPolicyIndex(int index);
    QStringList sampleRateNames() const;
    int sampleRateIndex() const;
    void setSampleRateIndex(int index);
    QStringList bitrateNames() const;
    int bitrateIndex() const;
    void setBitrateIndex(int index);
    int channelsIndex() const;
    void setChannelsIndex(int index);

    QObject *folderChooser() const { return m_folderChooser; }
    void setFolderChooser(QObject *chooser);

    // Stores the folder the user chose; a folder that does not exist changes nothing.
    Q_INVOKABLE bool setDestination(const QUrl &folder);
    // Asks for the output folder, starting at the current one, and stores the choice.
    Q_INVOKABLE void chooseDestination();

Q_SIGNALS:
    void preferencesChanged();
    void folderChooserChanged();
    void destinationChanged();
    void valuesChanged();

private:
    FollowedObject<Preferences> m_preferences{this};
    KeyedValues *m_stored;
    QPointer<QObject> m_folderChooser;
    DialogPrompts m_dialogs;
};
