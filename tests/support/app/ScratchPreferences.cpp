#include "ScratchPreferences.h"

ScratchPreferencesParts::Folder::Folder()
{
    if (!folder.isValid())
        qFatal("no temporary folder for the preferences");
    Preferences::registerDefaults();
}

ScratchPreferences::ScratchPreferences() : Preferences(folder.filePath(QStringLiteral("Marlowen.conf"))) {}
