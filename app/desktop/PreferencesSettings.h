#pragma once

#include "state/AppEnvironment.h"
#include "state/Preferences.h"

#include <memory>

// The state's view of the stored preferences; the output folder is asked for through the prompts.
class PreferencesSettings : public AppEnvironment::Settings
{
public:
    PreferencesSettings(std::shared_ptr<Preferences> preferences, std::shared_ptr<AppEnvironment::Prompts> prompts);

    std::optional<QUrl> destinationFolder() override;
    void chooseDestinationFolder(const QString &message, std::function<void(bool chosen)> done) override;
    EncodingSettings encodingSettings() const override;
    LibraryTarget libraryTarget() const override;
    bool sortWhenAdding() const override;

private:
    const std::shared_ptr<Preferences> m_preferences;
    const std::shared_ptr<AppEnvironment::Prompts> m_prompts;
};
