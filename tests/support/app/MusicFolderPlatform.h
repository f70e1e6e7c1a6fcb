#pragma once

#include "desktop/LibraryPlatform.h"

// A desktop with no applications and the music folder the test names (none when it is empty).
class MusicFolderPlatform : public LibraryPlatform
{
public:
    explicit MusicFolderPlatform(QString folder) : m_folder(std::move(folder)) {}

    QList<Application> applications(const QString &) const override { return {}; }
    std::optional<QString> launch(const Application &, const QUrl &) override
    {
        return QStringLiteral("no application here");
    }
    std::optional<QString> openWithDefault(const QUrl &) override { return std::nullopt; }
    QString musicFolder() const override { return m_folder; }

private:
    QString m_folder;
};
