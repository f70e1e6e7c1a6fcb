#include "AppTranslations.h"

#include <QCoreApplication>
#include <QTranslator>
#include <array>
#include <memory>

namespace AppTranslations {

namespace {

// The application's table, then the windows' own, which is there only where the views are linked.
constexpr std::array tables{"marlowen", "marlowen_views"};

std::unique_ptr<QTranslator> load(const QLocale &locale, const QString &table)
{
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QStringLiteral(":/i18n");
    if (!translator->load(locale, table, QStringLiteral("_"), folder)
        && !translator->load(table + QStringLiteral("_en"), folder))
        return nullptr;
    return translator;
}

} // namespace

bool install(const QLocale &locale)
{
    static std::array<std::unique_ptr<QTranslator>, tables.size()> installed;
    bool loaded = true;
    for (size_t at = 0; at < tables.size(); ++at) {
        if (installed[at])
            QCoreApplication::removeTranslator(installed[at].get());
        installed[at] = load(locale, QLatin1String(tables[at]));
        if (installed[at])
            QCoreApplication::installTranslator(installed[at].get());
        else if (at == 0)
            loaded = false;
    }
    return loaded;
}

} // namespace AppTranslations
