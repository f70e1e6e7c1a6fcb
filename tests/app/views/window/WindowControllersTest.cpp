/*
 * Checks that the state, preferences and support store set on a WindowControllers arrive at the
 * controllers it hands out, and that setting others moves the controllers over to them. The tests
 * set real AppState objects built from fakes, then read values back through single controllers and
 * count change signals. A shared helper walks the whole controller list, so a controller added to
 * the list is covered without a new test. The last two tests set nothing: they compare the named
 * properties with the accessors, and require empty reads and harmless actions.
 */
#include "EditingFakes.h"
#include "QmlWarnings.h"
#include "ScratchPreferences.h"
#include "WindowControllers.h"

#include <QSignalSpy>
#include <QTest>
#include <type_traits>

namespace {

// The signal by which a view hears of a change of the object's property.
QMetaMethod notifySignal(const QObject &object, const char *property)
{
    // An unknown name gives index -1, and from that an invalid property and an invalid signal. A
    // spy on such a signal records nothing, so a misspelt name shows up as a count of 0.
    const QMetaObject &meta = *object.metaObject();
    return meta.property(meta.indexOfProperty(property)).notifySignal();
}

} // namespace

class WindowControllersTest : public QObject
{
    Q_OBJECT

private:
    // Whether every controller of the list follows `state` and, where it reads them, `preferences`.
    static void verifyEveryControllerFollows(const WindowControllers &controllers, AppState *state,
                                             Preferences *preferences)
    {
        int controllerCount = 0;
        // The lambda is generic because each controller arrives as a pointer to its own type. A
        // failed QCOMPARE inside it returns from the lambda alone, so the walk goes on to the next
        // controller.
        controllers.forEachController([&](auto *controller) {
            ++controllerCount;
            QCOMPARE(controller->state(), state);
            // Decided at compile time: for a type not derived from StateController the call to
            // preferences() is never instantiated, so such a type need not have it.
            if constexpr (std::is_base_of_v<StateController, std::remove_pointer_t<decltype(controller)>>)
                QCOMPARE(controller->preferences(), preferences);
        });
        // Guards against a controller that is a property but missing from the list. The offset
        // takes away the inherited properties and the 1 the single own property that is no listed
        // controller: with 1 inherited and 7 own properties, 8 - 1 - 1 = 6 controllers must have
        // been visited.
        QCOMPARE(controllerCount, controllers.metaObject()->propertyCount()
                                      - WindowControllers::staticMetaObject.propertyOffset() - 1);
    }

private Q_SLOTS:
    void initTestCase() { Preferences::registerDefaults(); }

    // Every view's controller works over the state, preferences and store the window was given.
    void everyControllerGetsWhatTheWindowHolds()
    {
        // Locals are destroyed in reverse order, so the controllers go before the state,
        // preferences and store whose addresses they were given, and the fakes outlast the state
        // made from them.
        EditingFakes::Environment fakes;
        AppState state(fakes.make());
        ScratchPreferences preferences;
        SupportStore support(SupportStore::Channel::stripe, preferences);
        WindowControllers controllers;
        // Listening starts before the three setters, so the count of 1 at the end also proves that
        // setting the state or the preferences does not announce a change of support.
        QSignalSpy supportChanged(&controllers, &WindowControllers::supportChanged);
        controllers.setState(&state);
        controllers.setPreferences(&preferences);
        controllers.setSupport(&support);

        verifyEveryControllerFollows(controllers, &state, &preferences);
        // A failed comparison in the helper does not end the calling test; this check does.
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(controllers.resultCard()->support(), &support);
        QCOMPARE(controllers.support(), &support);
        QCOMPARE(supportChanged.count(), 1);
    }

    // A replaced state or preferences reach every controller, and the views hear of the new values.
    void controllersFollowWhatReplacesIt()
    {
        EditingFakes::Environment fakes;
        AppState first(fakes.make());
        // The two states differ in their titles, so a title read through a controller tells which
        // state it came from.
        first.details()->setValue(BookDetails::Key::title, QStringLiteral("First"));
        AppState second(fakes.make());
        second.details()->setValue(BookDetails::Key::title, QStringLiteral("Second"));
        ScratchPreferences preferences;
        ScratchPreferences others;
        WindowControllers controllers;
        controllers.setState(&first);
        controllers.setPreferences(&preferences);
        QCOMPARE(controllers.bookCard()->details()->value(QStringLiteral("title")), QStringLiteral("First"));

        // The spy sits on the details object that the card has before the switch, so the counts
        // below also require that this same object goes on to serve the second state.
        QSignalSpy titleChanged(controllers.bookCard()->details(), notifySignal(*controllers.bookCard()->details(), "title"));
        QSignalSpy progressBookChanged(controllers.progressCard(), &ProgressCardController::bookChanged);
        controllers.setState(&second);
        verifyEveryControllerFollows(controllers, &second, &preferences);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(titleChanged.count() >= 1);
        QVERIFY(progressBookChanged.count() >= 1);
        QCOMPARE(controllers.bookCard()->details()->value(QStringLiteral("title")), QStringLiteral("Second"));
        QCOMPARE(controllers.progressCard()->title(), QStringLiteral("Second"));
        QCOMPARE(controllers.resultCard()->title(), QStringLiteral("Second"));

        // Only the state now followed is heard.
        titleChanged.clear();
        first.details()->setValue(BookDetails::Key::title, QStringLiteral("Changed"));
        QCOMPARE(titleChanged.count(), 0);
        // Now the other direction, from a view into the book. setProperty returns true only for a
        // property the meta-object declares, and the text must land in the second state while the
        // first keeps its own.
        QVERIFY(controllers.bookCard()->details()->setProperty("title", QStringLiteral("Typed")));
        QCOMPARE(titleChanged.count(), 1);
        QCOMPARE(second.book().metadata.title, QStringLiteral("Typed"));
        QCOMPARE(first.book().metadata.title, QStringLiteral("Changed"));

        controllers.setPreferences(&others);
        verifyEveryControllerFollows(controllers, &second, &others);
        QVERIFY(!QTest::currentTestFailed());
    }

    // The views reach each controller of the list by its name.
    void everyControllerIsAPropertyOfItsName()
    {
        WindowControllers controllers;
// The list macro expands this once for each entry. The null check is needed because an unknown
// property name also yields a null pointer, which would equal a null accessor.
#define VERIFY_PROPERTY(Type, name)                                                                     \
    QCOMPARE(controllers.property(#name).value<Type *>(), controllers.name());                          \
    QVERIFY(controllers.name() != nullptr);
        MARLOWEN_WINDOW_CONTROLLERS(VERIFY_PROPERTY)
#undef VERIFY_PROPERTY
    }

    // Without a state the controllers read empty values and their actions do nothing.
    void withoutAStateNothingIsReadOrDone()
    {
        WindowControllers controllers;
        QCOMPARE(controllers.bookCard()->details()->value(QStringLiteral("title")).toString(), QString());
        QCOMPARE(controllers.bookCard()->wasBound(), false);
        QCOMPARE(controllers.coverWell()->coverData(), QByteArray());
        // With no book to take it, the author must not linger in the details object either: the
        // last line reads it back as empty, after the actions have run.
        controllers.bookCard()->details()->setProperty("author", QStringLiteral("Nobody"));
        controllers.reviewCard()->startBuild();
        controllers.reviewCard()->dismiss();
        controllers.progressCard()->cancelBuild();
        controllers.resultCard()->dismiss();
        controllers.buildSheet()->dismiss();
        QCOMPARE(controllers.bookCard()->details()->value(QStringLiteral("author")).toString(), QString());
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(WindowControllersTest)
#include "WindowControllersTest.moc"
