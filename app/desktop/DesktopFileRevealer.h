#pragma once

#include "state/AppEnvironment.h"

#include <functional>

// Shows files in the desktop's file manager through its D-Bus interface, or, without one or when it
// refuses, opens the folder of the first file; the failure is reported when that cannot be done either.
// An empty list shows nothing and fails nothing.
class DesktopFileRevealer : public AppEnvironment::FileRevealer
{
public:
    void reveal(const QList<QUrl> &files, std::function<void()> failed) override;
};
