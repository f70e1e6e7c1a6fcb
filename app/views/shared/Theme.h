#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The text styles and colours every view draws with, derived from the system font and the active
// palette and refreshed when either changes (light or dark).
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QFont body READ body NOTIFY fontsChanged)
    Q_PROPERTY(QFont callout READ callout NOTIFY fontsChanged)
    Q_PROPERTY(QFont caption READ caption NOTIFY fontsChanged)
    Q_PROPERTY(QFont headline READ headline NOTIFY fontsChanged)
    Q_PROPERTY(QFont title3 READ title3 NOTIFY fontsChanged)

    Q_PROPERTY(bool isDark READ isDark NOTIFY colorsChanged)
    Q_PROPERTY(QColor text READ text NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY colorsChanged)
    Q_PROPERTY(QColor quaternary READ quaternary NOTIFY colorsChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY colorsChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY colorsChanged)
    Q_PROPERTY(QColor placeholder READ placeholder NOTIFY colorsChanged)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor pink READ pink NOTIFY colorsChanged)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY colorsChanged)
    Q_PROPERTY(QColor orange READ orange NOTIFY colorsChanged)
    Q_PROPERTY(QColor green READ green NOTIFY colorsChanged)
    Q_PROPERTY(QColor red READ red NOTIFY colorsChanged)

public:
    explicit Theme(QObject *parent = nullptr);

    QFont body() const;
    QFont callout() const;
    QFont caption() const;
    QFont headline() const;
    QFont title3() const;

    bool isDark() const;
    QColor text() const;
    QColor secondary() const;
    QColor tertiary() const;
    QColor quaternary() const;
    QColor separator() const;
    QColor accent() const;
    QColor placeholder() const;
    QColor windowBackground() const;
    QColor cardBackground() const;
    QColor pink() const;
    QColor yellow() const;
    QColor orange() const;
    QColor green() const;
    QColor red() const;

    // The resource of a symbol, by the symbol names the views use ("plus", "book.closed"); an empty
    // URL for a name the icon table does not hold.
    Q_INVOKABLE static QUrl symbol(const QString &name);
    // `color` with its opacity multiplied by `opacity`.
    Q_INVOKABLE static QColor faded(const QColor &color, double opacity);

Q_SIGNALS:
    void fontsChanged();
    void colorsChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFont scaled(double size, QFont::Weight weight) const;
    QColor textWithAlpha(double alpha) const;
};
