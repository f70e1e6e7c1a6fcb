/*
 * Checks the temporary folder and registers the defaults before the Preferences base is
 * constructed over its file; a missing folder aborts the process.
 */
#include "ScratchPreferences.h"
#include "desktop/SettingsFile.h"

ScratchPreferencesParts::Folder::Folder()
{
    if (!folder.isValid())
        qFatal("no temporary folder for the preferences");
    Preferences::registerDefaults();
}

std::shared_ptr<SettingsStore> settingsFile(const QString &path)
{
    return std::make_shared<SettingsFile>(path);
}

ScratchPreferences::ScratchPreferences()
    : Preferences(settingsFile(folder.filePath(QStringLiteral("Marlowen.conf"))))
{
}
