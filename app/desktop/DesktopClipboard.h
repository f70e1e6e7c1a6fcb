#pragma once

#include "state/AppEnvironment.h"

// The system clipboard.
class DesktopClipboard : public AppEnvironment::Clipboard
{
public:
    // The image types in the order they are looked for.
    static const QStringList &imageTypes();

    QList<QUrl> fileUrls() const override;
    std::optional<QByteArray> imageData() const override;
};
