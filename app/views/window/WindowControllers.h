#pragma once

#include "BookCardController.h"
#include "BuildSheetController.h"
#include "ChapterListController.h"
#include "CommandsController.h"
#include "CoverWellController.h"
#include "OutputCardController.h"
#include "ProgressCardController.h"
#include "ResultCardController.h"
#include "ReviewCardController.h"
#include "StateController.h"
#include "support/SupportStore.h"

#include <QtQml/qqmlregistration.h>

// Every controller of the main window's views, each as its type and the name the views know it by,
// written once: WindowControllers' properties, members and hand-over come from this list, and so
// does its test.
#define MARLOWEN_WINDOW_CONTROLLERS(X)                                                                  \
    X(CommandsController, commands)                                                                     \
    X(ChapterListController, chapterList)                                                               \
    X(BookCardController, bookCard)                                                                     \
    X(CoverWellController, coverWell)                                                                   \
    X(OutputCardController, outputCard)                                                                 \
    X(BuildSheetController, buildSheet)                                                                 \
    X(ReviewCardController, reviewCard)                                                                 \
    X(ProgressCardController, progressCard)                                                             \
    X(ResultCardController, resultCard)

#define MARLOWEN_WINDOW_CONTROLLER_PROPERTY(Type, name) Q_PROPERTY(Type *name READ name CONSTANT)
#define MARLOWEN_WINDOW_CONTROLLER_GETTER(Type, name)                                                   \
    Type *name() const { return m_##name; }
#define MARLOWEN_WINDOW_CONTROLLER_MEMBER(Type, name) Type *const m_##name = new Type(this);

// The controllers of the main window's views, one of each, all over the same state and preferences.
// The window that puts the views together makes this and hands each view only the controllers it
// works with, so no view below it holds the application's state.
class WindowControllers : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    // The result card's; its prompts ask this store.
    Q_PROPERTY(SupportStore *support READ support WRITE setSupport NOTIFY supportChanged)
    MARLOWEN_WINDOW_CONTROLLERS(MARLOWEN_WINDOW_CONTROLLER_PROPERTY)

public:
    explicit WindowControllers(QObject *parent = nullptr);

    SupportStore *support() const { return m_resultCard->support(); }
    void setSupport(SupportStore *support) { m_resultCard->setSupport(support); }
    MARLOWEN_WINDOW_CONTROLLERS(MARLOWEN_WINDOW_CONTROLLER_GETTER)

    // Calls `visit` with each controller, in the order of the list.
    template<typename Visit> void forEachController(Visit &&visit) const
    {
#define MARLOWEN_WINDOW_CONTROLLER_VISIT(Type, name) visit(m_##name);
        MARLOWEN_WINDOW_CONTROLLERS(MARLOWEN_WINDOW_CONTROLLER_VISIT)
#undef MARLOWEN_WINDOW_CONTROLLER_VISIT
    }

Q_SIGNALS:
    void supportChanged();

private:
    // Hands the state and preferences now held to every controller.
    void follow() override;

    MARLOWEN_WINDOW_CONTROLLERS(MARLOWEN_WINDOW_CONTROLLER_MEMBER)
};
