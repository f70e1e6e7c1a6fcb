/*
 * Owns one AppCommands for the current state, rebuilds it whenever the followed objects are
 * replaced, and forwards flags and triggers to it.
 */
#include "CommandsController.h"

CommandsController::CommandsController(QObject *parent) : StateController(parent) {}

CommandsController::~CommandsController() = default;

QVariantList CommandsController::enabled() const
{
    // The list keeps its full length without a state, so a view can still index it by command
    // value.
    if (m_commands == nullptr)
        return QVariantList(AppCommands::commandCount, false);
    return m_commands->enabledFlags();
}

void CommandsController::trigger(AppCommands::Command command)
{
    if (m_commands != nullptr)
        m_commands->trigger(command);
}

void CommandsController::follow()
{
    m_commands.reset();
    if (state() != nullptr) {
        m_commands = std::make_unique<AppCommands>(*state());
        connect(m_commands.get(), &AppCommands::enabledChanged, this, &CommandsController::enabledChanged);
        // The commands hold the state by reference: they must not outlive it.
        connect(state(), &QObject::destroyed, this, [this] {
            m_commands.reset();
            Q_EMIT enabledChanged();
        });
    }
    // Also sent without a state, since the flags have then become all false.
    Q_EMIT enabledChanged();
}
