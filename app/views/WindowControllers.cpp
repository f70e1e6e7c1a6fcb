#include "WindowControllers.h"

WindowControllers::WindowControllers(QObject *parent)
    : StateController(parent), m_commands(new CommandsController(this)),
      m_chapterList(new ChapterListController(this)), m_bookCard(new BookCardController(this)),
      m_coverWell(new CoverWellController(this)), m_outputCard(new OutputCardController(this)),
      m_buildSheet(new BuildSheetController(this)), m_reviewCard(new ReviewCardController(this)),
      m_progressCard(new ProgressCardController(this)), m_resultCard(new ResultCardController(this))
{
    connect(m_resultCard, &ResultCardController::supportChanged, this, &WindowControllers::supportChanged);
}

std::array<StateController *, 8> WindowControllers::stateControllers() const
{
    return {m_commands,   m_chapterList, m_bookCard,     m_coverWell,
            m_outputCard, m_reviewCard,  m_progressCard, m_resultCard};
}

void WindowControllers::follow()
{
    for (StateController *controller : stateControllers()) {
        controller->setState(state());
        controller->setPreferences(preferences());
    }
    m_buildSheet->setState(state());
}
