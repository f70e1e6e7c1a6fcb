#pragma once

#include "AppEnvironment.h"

#include <functional>

// Shows files in the desktop's file manager through its D-Bus interface, or, without one or when it
// refuses, opens the folder of the first file; the failure is reported when that cannot be done either.
class DesktopFileRevealer : public AppEnvironment::FileRevealer
{
public:
    void reveal(const QList<QUrl> &files) override;
    // The same, calling `failed` on the calling thread when nothing on the desktop could show them.
    void revealOrFail(const QList<QUrl> &files, std::function<void()> failed);
};
