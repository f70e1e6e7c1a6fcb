/*
 * Checks that a holder for one followed QObject cuts the follower's connections to the old object
 * when another takes its place. A small follower connects itself after each real change and counts
 * name changes. The tests rename objects, then read that count or the held pointer.
 */
#include "QmlWarnings.h"
#include "FollowedObject.h"

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// Counts what reaches it from the object it follows.
class Follower : public QObject
{
public:
    // Holds this as the receiver whose connections are dropped; the lambda below is connected with
    // the same receiver, so it goes too.
    FollowedObject<QObject> followed{this};
    int heard = 0;

    void follow(QObject *object)
    {
        // False means the object is already followed. Connecting anyway would add a second
        // connection, and one rename would count twice.
        if (!followed.replace(object))
            return;
        if (object != nullptr)
            connect(object, &QObject::objectNameChanged, this, [this] { ++heard; });
    }
};

} // namespace

class FollowedObjectTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replacingDropsTheOldObjectsConnections()
    {
        QObject first, second;
        Follower follower;
        follower.follow(&first);
        follower.follow(&second);
        first.setObjectName(QStringLiteral("a"));
        QCOMPARE(follower.heard, 0);
        second.setObjectName(QStringLiteral("b"));
        QCOMPARE(follower.heard, 1);
        QCOMPARE(follower.followed.get(), &second);
    }

    void followingTheSameObjectAgainKeepsOneConnection()
    {
        QObject object;
        Follower follower;
        follower.follow(&object);
        QVERIFY(!follower.followed.replace(&object));
        follower.follow(&object);
        object.setObjectName(QStringLiteral("a"));
        QCOMPARE(follower.heard, 1);
    }

    void droppingKeepsTheObjectButNotItsConnections()
    {
        QObject object;
        Follower follower;
        follower.follow(&object);
        follower.followed.dropConnections();
        object.setObjectName(QStringLiteral("a"));
        QCOMPARE(follower.heard, 0);
        QCOMPARE(follower.followed.get(), &object);
    }

    // Only the follower's connections go: others listening to the old object keep hearing it.
    void replacingLeavesOtherListenersAlone()
    {
        QObject object, other;
        Follower follower;
        follower.follow(&object);
        // A second listener that is connected directly, not through the follower.
        QSignalSpy spy(&object, &QObject::objectNameChanged);
        follower.follow(&other);
        object.setObjectName(QStringLiteral("a"));
        QCOMPARE(spy.count(), 1);
    }

    void aDestroyedObjectReadsAsNull()
    {
        auto object = std::make_unique<QObject>();
        Follower follower;
        follower.follow(object.get());
        object.reset();
        QCOMPARE(follower.followed.get(), nullptr);
        QObject next;
        // After the destroyed object the holder is empty, so a new one counts as a change.
        QVERIFY(follower.followed.replace(&next));
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(FollowedObjectTest)
#include "FollowedObjectTest.moc"
