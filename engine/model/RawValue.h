#pragma once

#include <QList>
#include <QString>
#include <optional>

// Raw values of the option enumerations (their stored forms). Each enumeration specialises
// RawValueTable with `cases`: every case paired with its raw value, in declaration order.
template <typename Enum>
struct RawValueTable;

template <typename Enum>
auto rawValue(Enum value)
{
    for (const auto &[candidate, raw] : RawValueTable<Enum>::cases) {
        if (candidate == value)
            return raw;
    }
    // Only a value cast from outside the cases gets here.
    return RawValueTable<Enum>::cases.front().second;
}

// The case whose raw value equals `raw` exactly, or no value.
template <typename Enum, typename Raw>
std::optional<Enum> fromRawValue(const Raw &raw)
{
    for (const auto &[candidate, candidateRaw] : RawValueTable<Enum>::cases) {
        if (candidateRaw == raw)
            return candidate;
    }
    return std::nullopt;
}

template <typename Enum>
QList<Enum> allCases()
{
    QList<Enum> cases;
    for (const auto &entry : RawValueTable<Enum>::cases)
        cases.append(entry.first);
    return cases;
}
