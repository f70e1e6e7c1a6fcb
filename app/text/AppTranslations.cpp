/*
 * Loads a translation table from the embedded resources and swaps it for the one an earlier call
 * installed.
 */
#include "AppTranslations.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace AppTranslations {

bool install(const QLocale &locale)
{
    static std::unique_ptr<QTranslator> installed;
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed = std::make_unique<QTranslator>();
    const QString folder = QStringLiteral(":/i18n");
    const QString table = QStringLiteral("marlowen");
    // The first load looks for names made from the locale, such as marlowen_de; English is
    // requested by name only after that fails.
    if (!installed->load(locale, table, QStringLiteral("_"), folder)
        && !installed->load(table + QStringLiteral("_en"), folder)) {
        installed.reset();
        return false;
    }
    QCoreApplication::installTranslator(installed.get());
    return true;
}

} // namespace AppTranslations
