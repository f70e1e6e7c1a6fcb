#include "Theme.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>

#include <algorithm>

namespace {

// The desktop style sizes in points for a 13-point body text; every style scales with the system
// font so that a larger desktop font enlarges them all alike.
constexpr double bodySize = 13;
constexpr double calloutSize = 12;
constexpr double captionSize = 10;
constexpr double title3Size = 15;
// Below this no style is read comfortably; a small desktop font lifts the caption to it rather than
// shrinking it with the body.
constexpr double readablePointSize = 9;
// Lifted to the floor, the styles above the caption keep half a point for each point they stand above
// it at the desktop size, so body text stays larger than caption text however small the font.
constexpr double floorStep = 0.5;

QPalette palette()
{
    return QGuiApplication::palette();
}

} // namespace

Theme::Theme(QObject *parent) : QObject(parent)
{
    if (qApp != nullptr)
        qApp->installEventFilter(this);
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp) {
        if (event->type() == QEvent::ApplicationPaletteChange)
            Q_EMIT colorsChanged();
        else if (event->type() == QEvent::ApplicationFontChange)
            Q_EMIT fontsChanged();
    }
    return QObject::eventFilter(watched, event);
}

QFont Theme::scaled(double size, QFont::Weight weight) const
{
    QFont font = QGuiApplication::font();
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
    font.setPointSizeF(std::max(base * size / bodySize, readablePointSize + (size - captionSize) * floorStep));
    font.setWeight(weight);
    return font;
}

QFont Theme::body() const { return scaled(bodySize, QFont::Normal); }
QFont Theme::callout() const { return scaled(calloutSize, QFont::Normal); }
QFont Theme::caption() const { return scaled(captionSize, QFont::Normal); }
QFont Theme::headline() const { return scaled(bodySize, QFont::DemiBold); }
QFont Theme::title3() const { return scaled(title3Size, QFont::Normal); }

bool Theme::isDark() const
{
    return palette().color(QPalette::Window).lightnessF() < 0.5;
}

QColor Theme::text() const
{
    return palette().color(QPalette::WindowText);
}

QColor Theme::textWithAlpha(double alpha) const
{
    QColor color = text();
    color.setAlphaF(float(alpha));
    return color;
}

// The graded label colours are the text colour at falling opacities, so they suit light and dark.
QColor Theme::secondary() const { return textWithAlpha(isDark() ? 0.55 : 0.5); }
QColor Theme::tertiary() const { return textWithAlpha(isDark() ? 0.25 : 0.26); }
QColor Theme::quaternary() const { return textWithAlpha(isDark() ? 0.1 : 0.1); }
QColor Theme::separator() const { return textWithAlpha(isDark() ? 0.25 : 0.15); }

QColor Theme::accent() const
{
    return palette().color(QPalette::Highlight);
}

QColor Theme::placeholder() const
{
    return palette().color(QPalette::PlaceholderText);
}

QColor Theme::windowBackground() const
{
    return palette().color(QPalette::Window);
}

QColor Theme::cardBackground() const
{
    const QColor window = windowBackground();
    return isDark() ? window.lighter(125) : window.lighter(104);
}

QColor Theme::pink() const { return isDark() ? QColor(0xff, 0x37, 0x5f) : QColor(0xff, 0x2d, 0x55); }
QColor Theme::yellow() const { return isDark() ? QColor(0xff, 0xd6, 0x0a) : QColor(0xff, 0xcc, 0x00); }
QColor Theme::orange() const { return isDark() ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00); }
QColor Theme::green() const { return isDark() ? QColor(0x30, 0xd1, 0x58) : QColor(0x28, 0xa7, 0x45); }
QColor Theme::red() const { return isDark() ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30); }

QUrl Theme::symbol(const QString &name)
{
    const QString path = QStringLiteral(":/qt/qml/Marlowen/symbols/%1.svg").arg(name);
    if (!QFile::exists(path))
        return {};
    return QUrl(QStringLiteral("qrc") + path);
}

QColor Theme::faded(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}
