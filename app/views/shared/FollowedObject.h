#pragma once

#include <QObject>
#include <QPointer>

// An object a view's controller follows and that QML may replace at any time. Replacing it drops
// every connection from the old object to the follower, so the follower only has to connect to the
// new one; a destroyed object reads as null.
//
//     if (!m_support.replace(support))
//         return;
//     if (support != nullptr)
//         connect(support, &SupportStore::isSupporterChanged, this, &X::update);
template <typename T>
class FollowedObject
{
public:
    explicit FollowedObject(QObject *follower) : m_follower(follower) {}
    FollowedObject(const FollowedObject &) = delete;
    FollowedObject &operator=(const FollowedObject &) = delete;

    T *get() const { return m_object.data(); }
    operator T *() const { return get(); }
    T *operator->() const { return get(); }

    // Follows `object` in place of the one held; false, and nothing changes, when it is the same.
    bool replace(T *object)
    {
        if (object == m_object)
            return false;
        dropConnections();
        m_object = object;
        return true;
    }

    // Drops the follower's connections to the object held, which stays held.
    void dropConnections()
    {
        if (m_object != nullptr)
            QObject::disconnect(m_object, nullptr, m_follower, nullptr);
    }

private:
    QObject *m_follower;
    QPointer<T> m_object;
};
