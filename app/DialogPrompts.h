#pragma once

#include "AppEnvironment.h"

#include <QObject>

// The questions to the user as the desktop's dialogs. Each dialog is window-modal on the active
// window, or application-modal when there is none, and never blocks the caller: it answers when
// it closes.
class DialogPrompts : public QObject, public AppEnvironment::Prompts
{
    Q_OBJECT

public:
    explicit DialogPrompts(QObject *parent = nullptr);

    void confirmNewAudiobook(std::function<void(bool confirmed)> answer) override;
    void chooseAudioFiles(std::function<void(const QList<QUrl> &files)> answer) override;
    void chooseCoverFile(std::function<void(const std::optional<QUrl> &file)> answer) override;
    void chooseFolder(const QString &message, const std::optional<QUrl> &startFolder,
                      std::function<void(std::optional<QUrl>)> answer) override;
};
