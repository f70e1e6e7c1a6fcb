/*
 * Checks the controller that puts the enabled flags and the trigger of AppCommands before a
 * window. The tests give it a state, compare its flags with those AppCommands computes for that
 * state, and read from the fake prompts whether a trigger arrived. With no state, whether not yet
 * set or already destroyed, the flags are all false and a trigger is harmless.
 */
#include "EditingFakes.h"
#include "QmlWarnings.h"
#include "CommandsController.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using Command = AppCommands::Command;

namespace {

// The list is indexed by the command's integer value, so the order of the flags must match the
// order of the enumerators.
bool enabled(const CommandsController &controller, Command command)
{
    return controller.enabled().at(int(command)).toBool();
}

} // namespace

class CommandsControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { Preferences::registerDefaults(); }

    void withoutAStateNothingIsEnabled()
    {
        CommandsController controller;
        // The list keeps its full length without a state, so an index taken from a command stays
        // in range.
        QCOMPARE(controller.enabled(), QVariantList(AppCommands::commandCount, false));
        controller.trigger(Command::AddAudioFiles);
    }

    // The same rules as the menu bar's: an empty idle book can take files but has nothing to remove.
    void followsTheStatesRulesAndActs()
    {
        EditingFakes::Environment fakes;
        AppState state(fakes.make());
        CommandsController controller;
        // The spy has to exist before setState, or the change that the new state brings would go
        // uncounted.
        QSignalSpy changed(&controller, &CommandsController::enabledChanged);
        controller.setState(&state);
        QVERIFY(changed.count() >= 1);
        QCOMPARE(controller.enabled(), AppCommands(state).enabledFlags());
        QVERIFY(enabled(controller, Command::AddAudioFiles));
        QVERIFY(!enabled(controller, Command::Remove));
        QVERIFY(!enabled(controller, Command::RemoveCover));

        controller.trigger(Command::AddAudioFiles);
        QVERIFY(fakes.prompts->audioFilesAnswer);
        controller.trigger(Command::AddFolder);
        QVERIFY(fakes.prompts->audioFoldersAnswer);
    }

    // The commands hold the state they were made for; a state that goes takes them along, and a
    // new one gets commands of its own.
    void aStateThatGoesDisablesEverything()
    {
        EditingFakes::Environment fakes;
        auto state = std::make_unique<AppState>(fakes.make());
        CommandsController controller;
        controller.setState(state.get());
        QVERIFY(enabled(controller, Command::NewAudiobook));
        QSignalSpy changed(&controller, &CommandsController::enabledChanged);
        state.reset();
        // The spy was made after setState, so the one signal counted here comes from the state's
        // destruction alone.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(controller.enabled(), QVariantList(AppCommands::commandCount, false));
        controller.trigger(Command::NewAudiobook);

        EditingFakes::Environment next;
        AppState replacement(next.make());
        controller.setState(&replacement);
        controller.trigger(Command::AddFolder);
        QVERIFY(next.prompts->audioFoldersAnswer);
    }
};

MARLOWEN_VIEW_TEST_GUILESS_MAIN(CommandsControllerTest)
#include "CommandsControllerTest.moc"
