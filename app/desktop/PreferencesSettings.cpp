/*
 * Answers the state's questions about settings by forwarding each call to the shared Preferences,
 * holding no setting values of its own. Choosing a folder also needs the prompts, which are passed
 * along with the call.
 */
#include "PreferencesSettings.h"

PreferencesSettings::PreferencesSettings(std::shared_ptr<Preferences> preferences,
                                         std::shared_ptr<AppEnvironment::Prompts> prompts)
    : m_preferences(std::move(preferences)), m_prompts(std::move(prompts))
{
}

std::optional<QUrl> PreferencesSettings::destinationFolder()
{
    return m_preferences->destinationFolder();
}

void PreferencesSettings::chooseDestinationFolder(const QString &message, std::function<void(bool)> done)
{
    // The prompts are dereferenced, so the constructor must be given a non-null pointer.
    m_preferences->chooseDestinationFolder(*m_prompts, message, std::move(done));
}

EncodingSettings PreferencesSettings::encodingSettings() const
{
    return m_preferences->encodingSettings();
}

LibraryTarget PreferencesSettings::libraryTarget() const
{
    return m_preferences->libraryTarget();
}

bool PreferencesSettings::sortWhenAdding() const
{
    return m_preferences->boolValue(Preferences::Key::sortWhenAdding);
}
