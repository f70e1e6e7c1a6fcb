/*
 * Parses, prints and compares decimals in integer arithmetic throughout. The digits of a text go
 * into one 64-bit significand and those after the point are counted as the scale, so "1.50"
 * becomes 150 with scale 2 and prints back unchanged. Comparison brings both sides to one scale in
 * 128 bits, which makes 1.5 and 1.50 equal although their stored parts differ.
 */
#include "Decimal.h"

#include <limits>

namespace {

__extension__ typedef __int128 Wide;

// Every significand brought to maxScale fits: |2^63| * 10^18 < 2^127.
Wide atMaxScale(qint64 significand, int scale)
{
    Wide value = significand;
    for (int step = scale; step < Decimal::maxScale; ++step)
        value *= 10;
    return value;
}

} // namespace

std::optional<Decimal> Decimal::fromString(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }

    // Accumulated as a negative number, whose range includes the smallest 64-bit value.
    qint64 accumulated = 0;
    int digits = 0;
    int scale = 0;
    bool seenPoint = false;
    for (const QChar character : text) {
        // A second point falls through to the digit check and is rejected there.
        if (character == u'.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (character < u'0' || character > u'9')
            return std::nullopt;
        const int digit = character.unicode() - u'0';
        if (__builtin_mul_overflow(accumulated, qint64(10), &accumulated)
            || __builtin_sub_overflow(accumulated, qint64(digit), &accumulated))
            return std::nullopt;
        ++digits;
        if (seenPoint)
            ++scale;
    }
    // Turns away texts without a digit, such as "", "-" and ".".
    if (digits == 0 || scale > maxScale)
        return std::nullopt;
    if (!negative) {
        // 9223372036854775808 without a minus arrives here as the smallest value, whose negation
        // does not fit.
        if (accumulated == std::numeric_limits<qint64>::min())
            return std::nullopt;
        accumulated = -accumulated;
    }
    return Decimal(accumulated, scale);
}

std::optional<Decimal> Decimal::fromParts(qint64 significand, int scale)
{
    if (scale < 0 || scale > maxScale)
        return std::nullopt;
    return Decimal(significand, scale);
}

QString Decimal::toString() const
{
    // The magnitude as unsigned, so that the smallest 64-bit value has one too.
    const quint64 magnitude = m_significand < 0 ? quint64(0) - quint64(m_significand) : quint64(m_significand);
    QString digits = QString::number(magnitude);
    if (m_scale > 0) {
        // Pads so that a digit stands before the point: 5 with scale 2 becomes "005", then "0.05".
        if (digits.size() <= m_scale)
            digits.prepend(QString(m_scale - digits.size() + 1, u'0'));
        digits.insert(digits.size() - m_scale, u'.');
    }
    if (m_significand < 0)
        digits.prepend(u'-');
    return digits;
}

std::strong_ordering operator<=>(const Decimal &left, const Decimal &right)
{
    const Wide a = atMaxScale(left.m_significand, left.m_scale);
    const Wide b = atMaxScale(right.m_significand, right.m_scale);
    if (a < b)
        return std::strong_ordering::less;
    if (a > b)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}
