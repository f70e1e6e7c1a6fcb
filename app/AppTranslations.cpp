/*
 * Loads the translation for a locale and installs it application-wide, replacing the one a former
 * call installed.
 */
#include "AppTranslations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace AppTranslations {

bool install(const QLocale &locale)
{
    // Kept across calls, so a repeated call removes the old translator before deleting it.
    static QTranslator *translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    translator = new QTranslator;
    const QString folder = QStringLiteral(":/i18n");
    // English is tried only when nothing loads for the locale.
    if (!translator->load(locale, QStringLiteral("marlowen"), QStringLiteral("_"), folder)
        && !translator->load(QStringLiteral("marlowen_en"), folder)) {
        delete translator;
        translator = nullptr;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace AppTranslations
