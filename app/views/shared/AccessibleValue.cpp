/*
 * Presents a Quick item to assistive technology as a read-only progress bar with its own text and
 * number. Attaching the type creates an AccessibleValue as the item's child and installs a
 * factory; when Qt asks for an item's interface, the factory looks for that child and builds an
 * AccessibleValueItem around the item. That object keeps no values but reads them from the child
 * at each query. The setters store a changed value and call announce, which informs QML and
 * assistive technology.
 */
#include "AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

// Qt Quick shows assistive technology the items that carry its Accessible properties, which the
// controls take on by themselves.
bool isKnown(const QQuickItem *item)
{
    const QObjectList children = item->children();
    return std::any_of(children.cbegin(), children.cend(), [](const QObject *child) {
        // The attached type is private to Qt Quick, so it is recognised by its class name instead
        // of a cast.
        return qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0;
    });
}

// The item as assistive technology sees it: its role, place and state as the item has them, and
// the attached value. It has no children of its own.
class AccessibleValueItem : public QAccessibleObject, public QAccessibleValueInterface
{
public:
    explicit AccessibleValueItem(QQuickItem *item) : QAccessibleObject(item) {}

    // The cast holds because the factory builds this object only for a QQuickItem.
    QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }
    AccessibleValue *value() const { return AccessibleValue::of(object()); }

    QAccessible::Role role() const override { return QAccessible::ProgressBar; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !item()->isVisible();
        state.disabled = !item()->isEnabled();
        state.readOnly = true;
        return state;
    }

    QRect rect() const override
    {
        // An item outside a window has no place on the screen, so it reports an empty rectangle.
        if (item()->window() == nullptr)
            return {};
        const QPointF topLeft = item()->mapToGlobal(QPointF(0, 0));
        return QRect(topLeft.toPoint(), item()->size().toSize());
    }

    QString text(QAccessible::Text kind) const override
    {
        // Only the value has a text here; a request for the name or description gets an empty
        // string.
        return kind == QAccessible::Value && value() != nullptr ? value()->text() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

    QWindow *window() const override { return item()->window(); }

    // The nearest item above that assistive technology knows of, else the window.
    QAccessibleInterface *parent() const override
    {
        QQuickWindow *window = item()->window();
        for (QQuickItem *above = item()->parentItem(); above != nullptr; above = above->parentItem()) {
            // The content item stands for the window itself, so the search ends there and the
            // window becomes the parent.
            if (window != nullptr && above == window->contentItem())
                break;
            if (isKnown(above))
                return QAccessible::queryAccessibleInterface(above);
        }
        return window != nullptr ? QAccessible::queryAccessibleInterface(window) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt reaches the value methods only through this call. The cast is needed because the
        // value interface is the second base and lies at another address than the object's start,
        // which a plain void pointer would lose.
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
    }

    QVariant currentValue() const override { return value() != nullptr ? value()->current() : QVariant(); }
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return value() != nullptr ? value()->maximum() : QVariant(); }
    QVariant minimumValue() const override { return value() != nullptr ? value()->minimum() : QVariant(); }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface *accessibleValueFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    // Qt offers the factory other objects as well; null declines them, so items without an
    // attached value keep their usual interface.
    return item != nullptr && AccessibleValue::of(item) != nullptr ? new AccessibleValueItem(item) : nullptr;
}

} // namespace

AccessibleValue::AccessibleValue(QObject *parent) : QObject(parent) {}

AccessibleValue *AccessibleValue::qmlAttachedProperties(QObject *object)
{
    // The static's initialiser runs once, at the first attachment in the process, so further items
    // do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleValueFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Making the object a child of the item ties their lifetimes together and is what lets of()
    // find it.
    return new AccessibleValue(object);
}

AccessibleValue *AccessibleValue::of(const QObject *item)
{
    // Only direct children count; a deeper search would give a container the value of some item
    // nested inside it.
    return item != nullptr ? item->findChild<AccessibleValue *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void AccessibleValue::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    announce();
}

void AccessibleValue::setCurrent(double value)
{
    if (m_current == value)
        return;
    m_current = value;
    announce();
}

void AccessibleValue::setMinimum(double value)
{
    if (m_minimum == value)
        return;
    m_minimum = value;
    announce();
}

void AccessibleValue::setMaximum(double value)
{
    if (m_maximum == value)
        return;
    m_maximum = value;
    announce();
}

void AccessibleValue::announce()
{
    Q_EMIT changed();
    // QML is told in any case, but the event is built only while assistive technology is
    // listening. It names the parent, which is the item, since that is what the interface belongs
    // to.
    if (QAccessible::isActive() && parent() != nullptr) {
        // A changed text or limit is also sent as a value change and carries the current number,
        // even though that number is the same.
        QAccessibleValueChangeEvent event(parent(), m_current);
        QAccessible::updateAccessibility(&event);
    }
}
