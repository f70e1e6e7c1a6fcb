#pragma once

#include "state/Preferences.h"

#include <QTemporaryDir>
#include <memory>

namespace ScratchPreferencesParts {

// Made before the preferences that live in it, and removed after them.
struct Folder
{
    Folder();
    QTemporaryDir folder;
};

} // namespace ScratchPreferencesParts

// The user's kind of settings file, at `path`.
std::shared_ptr<SettingsStore> settingsFile(const QString &path);

// Preferences over a file of their own, "Marlowen.conf" in a fresh folder that goes with them, with
// the defaults registered: each test starts from an empty file and never reaches the user's.
class ScratchPreferences : private ScratchPreferencesParts::Folder, public Preferences
{
public:
    ScratchPreferences();
};
