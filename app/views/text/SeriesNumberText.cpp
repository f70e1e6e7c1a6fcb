#include "SeriesNumberText.h"

#include <QTextBoundaryFinder>

namespace {

constexpr qsizetype maximumDigits = 4;

// A user-perceived character counts as a digit only when it is one ASCII digit alone; a digit
// with a combining mark is not ASCII and is dropped like any other non-ASCII character.
bool isAsciiDigit(QStringView character)
{
    return character.size() == 1 && character.front() >= u'0' && character.front() <= u'9';
}

} // namespace

QString SeriesNumberText::text(std::optional<qint64> number)
{
    return number ? QString::number(*number) : QString();
}

std::optional<qint64> SeriesNumberText::number(const QString &text)
{
    QString digits;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1 && digits.size() < maximumDigits;
         end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).sliced(start, end - start);
        if (isAsciiDigit(character))
            digits += character;
        start = end;
    }
    if (digits.isEmpty())
        return std::nullopt;
    return digits.toLongLong();
}
