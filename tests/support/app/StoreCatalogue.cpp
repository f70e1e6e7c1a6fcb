/*
 * Builds catalogues as JSON text and has SimulatedStore::readCatalogue parse them, so the
 * ready-made store depends on the same format as one written by hand.
 */
#include "StoreCatalogue.h"

#include "text/AppLinks.h"

#include <QJsonDocument>

namespace StoreCatalogue {

QJsonObject entry(const QString &id, const char *price, const char *type)
{
    // Both prices come from one text: "0.99" gives "$0.99" and the string "0.99", not a JSON
    // number.
    return QJsonObject{{"id", id},
                       {"displayName", "Name of " + id},
                       {"displayPrice", QStringLiteral("$") + QLatin1String(price)},
                       {"price", QLatin1String(price)},
                       {"type", QLatin1String(type)}};
}

QByteArray of(const QJsonArray &entries)
{
    return QJsonDocument(QJsonObject{{"products", entries}}).toJson();
}

std::shared_ptr<SimulatedStore> twoTipsTwoMonthly()
{
    // Each list must hold at least two identifiers.
    const QStringList &tips = AppLinks::ProductID::tips();
    const QStringList &monthly = AppLinks::ProductID::monthly();
    return std::make_shared<SimulatedStore>(SimulatedStore::readCatalogue(
        of({entry(tips[0], "0.99", "consumable"), entry(tips[1], "1.99", "consumable"),
            entry(monthly[0], "2.99", "autoRenewable"), entry(monthly[1], "4.99", "autoRenewable")})));
}

} // namespace StoreCatalogue
