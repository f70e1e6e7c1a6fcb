#include "WindowControllers.h"

namespace {

// A view's controller follows the state and the preferences; the build sheet's only the state.
void hand(StateController *controller, AppState *state, Preferences *preferences)
{
    controller->setState(state);
    controller->setPreferences(preferences);
}

void hand(BuildSheetController *controller, AppState *state, Preferences *)
{
    controller->setState(state);
}

} // namespace

WindowControllers::WindowControllers(QObject *parent) : StateController(parent)
{
    connect(m_resultCard, &ResultCardController::supportChanged, this, &WindowControllers::supportChanged);
}

void WindowControllers::follow()
{
    forEachController([this](auto *controller) { hand(controller, state(), preferences()); });
}
