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
#include <array>

// The controllers of the main window's views, one of each, all over the same state and preferences.
// The window that puts the views together makes this and hands each view only the controllers it
// works with, so no view below it holds the application's state.
class WindowControllers : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    // The result card's; its prompts ask this store.
    Q_PROPERTY(SupportStore *support READ support WRITE setSupport NOTIFY supportChanged)
    Q_PROPERTY(CommandsController *commands READ commands CONSTANT)
    Q_PROPERTY(ChapterListController *chapterList READ chapterList CONSTANT)
    Q_PROPERTY(BookCardController *bookCard READ bookCard CONSTANT)
    Q_PROPERTY(CoverWellController *coverWell READ coverWell CONSTANT)
    Q_PROPERTY(OutputCardController *outputCard READ outputCard CONSTANT)
    Q_PROPERTY(BuildSheetController *buildSheet READ buildSheet CONSTANT)
    Q_PROPERTY(ReviewCardController *reviewCard READ reviewCard CONSTANT)
    Q_PROPERTY(ProgressCardController *progressCard READ progressCard CONSTANT)
    Q_PROPERTY(ResultCardController *resultCard READ resultCard CONSTANT)

public:
    explicit WindowControllers(QObject *parent = nullptr);

    SupportStore *support() const { return m_resultCard->support(); }
    void setSupport(SupportStore *support) { m_resultCard->setSupport(support); }
    CommandsController *commands() const { return m_commands; }
    ChapterListController *chapterList() const { return m_chapterList; }
    BookCardController *bookCard() const { return m_bookCard; }
    CoverWellController *coverWell() const { return m_coverWell; }
    OutputCardController *outputCard() const { return m_outputCard; }
    BuildSheetController *buildSheet() const { return m_buildSheet; }
    ReviewCardController *reviewCard() const { return m_reviewCard; }
    ProgressCardController *progressCard() const { return m_progressCard; }
    ResultCardController *resultCard() const { return m_resultCard; }

Q_SIGNALS:
    void supportChanged();

private:
    // Hands the state and preferences now held to every controller.
    void follow() override;
    std::array<StateController *, 8> stateControllers() const;

    CommandsController *const m_commands;
    ChapterListController *const m_chapterList;
    BookCardController *const m_bookCard;
    CoverWellController *const m_coverWell;
    OutputCardController *const m_outputCard;
    BuildSheetController *const m_buildSheet;
    ReviewCardController *const m_reviewCard;
    ProgressCardController *const m_progressCard;
    ResultCardController *const m_resultCard;
};
