#pragma once

#include "AppCommands.h"
#include "state/AppState.h"
#include "state/ChapterListModel.h"
#include "state/Preferences.h"
#include "support/SupportStore.h"

#include <QtQml/qqmlregistration.h>

// The application's state objects as QML types, so views can declare them as required properties.
// The application makes them; QML never does.

struct ForeignAppState
{
    Q_GADGET
    QML_FOREIGN(AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_UNCREATABLE("The application makes the one AppState.")
};

struct ForeignChapterListModel
{
    Q_GADGET
    QML_FOREIGN(ChapterListModel)
    QML_NAMED_ELEMENT(ChapterListModel)
    QML_UNCREATABLE("The chapter list model belongs to AppState.")
};

struct ForeignPreferences
{
    Q_GADGET
    QML_FOREIGN(Preferences)
    QML_NAMED_ELEMENT(Preferences)
    QML_UNCREATABLE("The application makes the preferences.")
};

struct ForeignSupportStore
{
    Q_GADGET
    QML_FOREIGN(SupportStore)
    QML_NAMED_ELEMENT(SupportStore)
    QML_UNCREATABLE("The application makes the support store.")
};

struct ForeignAppCommands
{
    Q_GADGET
    QML_FOREIGN(AppCommands)
    QML_NAMED_ELEMENT(AppCommands)
    QML_UNCREATABLE("The application makes the menu commands.")
};
