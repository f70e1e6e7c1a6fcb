#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// What assistive technology reads as an item's value, where Qt Quick reads none: a progress bar's
// share as a text ("42 percent") and as a number in its range. Attached to the item, it stands for
// it with an accessible interface of its own, made when the item is first asked about: attach it
// where the item is declared.
class AccessibleValue : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccessibleValue is attached to an item")
    QML_ATTACHED(AccessibleValue)

    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(double current READ current WRITE setCurrent NOTIFY changed)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum NOTIFY changed)
    Q_PROPERTY(double maximum READ maximum WRITE setMaximum NOTIFY changed)

public:
    explicit AccessibleValue(QObject *parent = nullptr);

    static AccessibleValue *qmlAttachedProperties(QObject *object);
    // The one attached to `item`, if any.
    static AccessibleValue *of(const QObject *item);

    QString text() const { return m_text; }
    void setText(const QString &text);
    double current() const { return m_current; }
    void setCurrent(double value);
    double minimum() const { return m_minimum; }
    void setMinimum(double value);
    double maximum() const { return m_maximum; }
    void setMaximum(double value);

Q_SIGNALS:
    void changed();

private:
    // Tells assistive technology that the value changed.
    void announce();

    QString m_text;
    double m_current = 0;
    double m_minimum = 0;
    double m_maximum = 100;
};
