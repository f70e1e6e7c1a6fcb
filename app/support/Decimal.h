#pragma once

#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// An exact decimal number: a signed significand over a power of ten. Prices are decimals, and a
// binary floating-point value cannot hold 0.99 or 1.99 exactly, so prices never pass through one.
class Decimal
{
public:
    static constexpr int maxScale = 18;

    constexpr Decimal() = default;

    // Plain decimal notation: an optional "-" or "+", digits, and optionally "." and more digits
    // ("1.99", "-0.5", "12", ".5"). No exponent, grouping or white space; at most maxScale digits after
    // the point, and the significand must fit in 64 bits. Anything else gives no value.
    static std::optional<Decimal> fromString(QStringView text);

    // The value significand / 10^scale; scale must lie in [0, maxScale].
    static std::optional<Decimal> fromParts(qint64 significand, int scale);

    qint64 significand() const { return m_significand; }
    int scale() const { return m_scale; }

    // Written with exactly scale() digits after the point, as it was read ("1.50" stays "1.50").
    QString toString() const;

    // By value: 1.5 and 1.50 are equal.
    friend std::strong_ordering operator<=>(const Decimal &left, const Decimal &right);
    friend bool operator==(const Decimal &left, const Decimal &right) { return (left <=> right) == 0; }

private:
    constexpr Decimal(qint64 significand, int scale)
        : m_significand(significand)
        , m_scale(scale)
    {
    }

    qint64 m_significand = 0;
    int m_scale = 0;
};
