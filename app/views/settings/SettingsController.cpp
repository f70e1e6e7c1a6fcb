/*
 * Translates between the stored preferences and the indices, names and icon that a settings form
 * shows. Setters only write to the preferences; the preferences' changed signal then comes back
 * through the handler made in setPreferences, which refreshes the keyed map and emits the
 * notification for the affected properties. Getters read the preferences at each call, so no copy
 * of a value is kept in this class's own fields.
 */
#include "SettingsController.h"

#include "LibraryTargetName.h"
#include "model/EncodingSettings.h"
#include "model/LibraryTarget.h"
#include "model/RawValue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <gio/gio.h>

namespace {

// Widens the offered ints to qint64, the type indexOf searches, so a large stored value is
// compared whole instead of being cut down to int.
template <size_t N>
QList<qint64> values(const std::array<int, N> &offered)
{
    return QList<qint64>(offered.begin(), offered.end());
}

template <size_t N>
QStringList names(const std::array<int, N> &offered)
{
    QStringList list;
    for (int value : offered)
        list << QString::number(value);
    return list;
}

// The order of these two lists defines the picker indices: getters look a value up in them and
// setters take the value at the index, so names must be listed in the same order.
const QList<LibraryTarget> targets = allCases<LibraryTarget>();
const QList<EncodingSettings::Policy> policies = allCases<EncodingSettings::Policy>();

} // namespace

SettingsController::SettingsController(QObject *parent)
    : QObject(parent)
    , m_stored(new KeyedValues(
          Preferences::keyNames(),
          [this](const QString &key) { return m_preferences ? m_preferences->value(key) : QVariant(); },
          [this](const QString &key, const QVariant &value) {
              if (m_preferences)
                  m_preferences->setValue(key, value);
          },
          this))
{
}

QString SettingsController::folderIcon(const QString &path)
{
    QString name = QStringLiteral("folder");
    // GIO expects the path in the file system's own encoding, which encodeName gives. The GFile is
    // owned here and released at the end.
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    // The query gives null when it fails, as for a folder that does not exist; the name then stays
    // "folder". No error object is requested, so there is none to free.
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info != nullptr) {
        GIcon *icon = g_file_info_get_icon(info);
        // Only a themed icon has names to look up; any other kind of icon also leaves "folder".
        // The icon is borrowed from info, so info may be released only after the names have been
        // read.
        if (icon != nullptr && G_IS_THEMED_ICON(icon)) {
            // Most specific first ("folder-music", then "folder"): the first the theme holds.
            for (const gchar *const *each = g_themed_icon_get_names(G_THEMED_ICON(icon)); each && *each; ++each) {
                const QString candidate = QString::fromUtf8(*each);
                if (QIcon::hasThemeIcon(candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        g_object_unref(info);
    }
    g_object_unref(file);
    return name;
}

int SettingsController::indexOf(const QList<qint64> &offered, qint64 value)
{
    return int(offered.indexOf(value));
}

void SettingsController::setPreferences(Preferences *preferences)
{
    if (!m_preferences.replace(preferences))
        return;
    if (preferences != nullptr) {
        connect(preferences, &Preferences::changed, this, [this](Preferences::Key key) {
            using Key = Preferences::Key;
            // The keyed map is brought up to date before the signals go out, so a handler that
            // reads it sees the new value.
            m_stored->refresh(Preferences::keyName(key));
            // All destination properties hang on the one bookmark key, and all picker indices
            // share valuesChanged, so a change of bitrate makes each picker read its index again.
            if (key == Key::destinationBookmark)
                Q_EMIT destinationChanged();
            else if (key == Key::libraryTarget || key == Key::encodingPolicy || key == Key::sampleRate
                     || key == Key::bitrate || key == Key::channels)
                Q_EMIT valuesChanged();
        });
    }
    // Runs for null preferences too, so that controls drop the values of the previous object.
    m_stored->refreshAll();
    Q_EMIT preferencesChanged();
    Q_EMIT destinationChanged();
    Q_EMIT valuesChanged();
}

bool SettingsController::hasDestination() const
{
    return m_preferences && m_preferences->destinationFolder().has_value();
}

QUrl SettingsController::destination() const
{
    return m_preferences ? m_preferences->destinationFolder().value_or(QUrl()) : QUrl();
}

QString SettingsController::destinationName() const
{
    // The last part of the path: "/home/me/Books" gives "Books". Without a destination the path is
    // empty and so is the name.
    return QFileInfo(destination().toLocalFile()).fileName();
}

QString SettingsController::destinationIcon() const
{
    return hasDestination() ? folderIcon(destination().toLocalFile()) : QString();
}

QStringList SettingsController::libraryTargetNames() const
{
    QStringList list;
    for (LibraryTarget target : targets)
        list << displayName(target);
    return list;
}

int SettingsController::libraryTargetIndex() const
{
    return m_preferences ? int(targets.indexOf(m_preferences->libraryTarget())) : -1;
}

void SettingsController::setLibraryTargetIndex(int index)
{
    // An index of -1, which a picker has while nothing matches, is ignored, so a stored value
    // outside the offered choices is not overwritten.
    if (m_preferences && index >= 0 && index < targets.size())
        m_preferences->setValue(Preferences::Key::libraryTarget, rawValue(targets.at(index)));
}

QStringList SettingsController::policyNames() const
{
    // Written out by hand, so these must follow the order of the policies list, whose index the
    // getter and setter use.
    return {QCoreApplication::translate("SettingsController", "Only When Needed"),
            QCoreApplication::translate("SettingsController", "Always")};
}

int SettingsController::policyIndex() const
{
    return m_preferences ? int(policies.indexOf(m_preferences->encodingSettings().policy)) : -1;
}

void SettingsController::setPolicyIndex(int index)
{
    if (m_preferences && index >= 0 && index < policies.size())
        m_preferences->setValue(Preferences::Key::encodingPolicy, rawValue(policies.at(index)));
}

QStringList SettingsController::sampleRateNames() const
{
    return names(EncodingSettings::sampleRates);
}

int SettingsController::sampleRateIndex() const
{
    // A stored rate that is not among the offered ones gives -1, so the picker shows no choice
    // instead of a wrong one.
    return m_preferences ? indexOf(values(EncodingSettings::sampleRates), m_preferences->integerValue(Preferences::Key::sampleRate)) : -1;
}

void SettingsController::setSampleRateIndex(int index)
{
    if (m_preferences && index >= 0 && size_t(index) < EncodingSettings::sampleRates.size())
        m_preferences->setValue(Preferences::Key::sampleRate, EncodingSettings::sampleRates.at(size_t(index)));
}

QStringList SettingsController::bitrateNames() const
{
    return names(EncodingSettings::bitrates);
}

int SettingsController::bitrateIndex() const
{
    return m_preferences ? indexOf(values(EncodingSettings::bitrates), m_preferences->integerValue(Preferences::Key::bitrate)) : -1;
}

void SettingsController::setBitrateIndex(int index)
{
    if (m_preferences && index >= 0 && size_t(index) < EncodingSettings::bitrates.size())
        m_preferences->setValue(Preferences::Key::bitrate, EncodingSettings::bitrates.at(size_t(index)));
}

int SettingsController::channelsIndex() const
{
    if (m_preferences == nullptr)
        return -1;
    return m_preferences->encodingSettings().channels == EncodingSettings::Channels::mono ? 0 : 1;
}

void SettingsController::setChannelsIndex(int index)
{
    if (m_preferences && (index == 0 || index == 1))
        m_preferences->setValue(Preferences::Key::channels, index + 1);
}

bool SettingsController::setDestination(const QUrl &folder)
{
    return m_preferences && m_preferences->setDestinationFolder(folder);
}

void SettingsController::setFolderChooser(QObject *chooser)
{
    if (m_folderChooser == chooser)
        return;
    // Held through a QPointer, which turns null when the chooser is destroyed; chooseDestination
    // then falls back on the dialogs.
    m_folderChooser = chooser;
    Q_EMIT folderChooserChanged();
}

void SettingsController::chooseDestination()
{
    if (!m_preferences)
        return;
    // A cast across from QObject to the chooser interface; it gives null for no object as well as
    // for one that is not a chooser.
    auto *given = dynamic_cast<Preferences::FolderChooser *>(m_folderChooser.data());
    // The callback has nothing to do, because a stored choice reaches the form through the
    // preferences' changed signal.
    m_preferences->chooseDestinationFolder(given ? *given : m_dialogs, QString(), [](bool) {});
}
