/*
 * Maps each library target to the translated name shown for it, with an empty string for a value
 * outside the enum's listed cases.
 */
#include "LibraryTargetName.h"

#include <QCoreApplication>

QString displayName(LibraryTarget target)
{
    switch (target) {
    case LibraryTarget::none:
        return QCoreApplication::translate("LibraryTarget", "Nothing");
    case LibraryTarget::appleBooks:
        return QCoreApplication::translate("LibraryTarget", "Audiobook Player");
    case LibraryTarget::music:
        return QCoreApplication::translate("LibraryTarget", "Music Library");
    }
    return {};
}
