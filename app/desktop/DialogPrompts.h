#pragma once

#include "state/AppEnvironment.h"

#include <QObject>

// The questions to the user as the desktop's dialogs. Each dialog stands over the window the user
// is in (else the first window shown) and blocks that window, or the whole application when no
// window is shown; it never blocks the caller: it answers when it closes.
class DialogPrompts : public QObject, public AppEnvironment::Prompts
{
    Q_OBJECT

public:
    explicit DialogPrompts(QObject *parent = nullptr);

    // The cover chooser's first filter: every image type a cover is read from.
    static QString coverImagesFilter();

    void confirmNewAudiobook(std::function<void(bool confirmed)> answer) override;
    void chooseAudioFiles(std::function<void(const QList<QUrl> &files)> answer) override;
    void chooseAudioFolders(std::function<void(const QList<QUrl> &folders)> answer) override;
    void chooseCoverFile(std::function<void(const std::optional<QUrl> &file)> answer) override;
    void chooseFolder(const QString &message, const std::optional<QUrl> &startFolder,
                      std::function<void(std::optional<QUrl>)> answer) override;
    void tell(const QString &title, const QString &message) override;
};
