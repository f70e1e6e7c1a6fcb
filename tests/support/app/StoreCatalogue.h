#pragma once

#include "SimulatedStore.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <memory>

// Catalogues for the simulated store.
namespace StoreCatalogue {

// One entry named "Name of <id>"; `price` is written as text, as the store's catalogue holds it,
// and shown after a dollar sign.
QJsonObject entry(const QString &id, const char *price, const char *type);
// The catalogue that lists `entries` in this order.
QByteArray of(const QJsonArray &entries);
// A store selling the first two tips (0.99 and 1.99) and the first two monthly products (2.99 and
// 4.99), in that order.
std::shared_ptr<SimulatedStore> twoTipsTwoMonthly();

} // namespace StoreCatalogue
