#pragma once

#include "AppCommands.h"
#include "StateController.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The application's commands for a view's buttons and menus: the same rules and actions as the
// menu bar's, so a card's button, a context menu and the menu bar are enabled and act alike.
class CommandsController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    // One flag per AppCommands::Command, by its value; all false without a state.
    Q_PROPERTY(QVariantList enabled READ enabled NOTIFY enabledChanged)

public:
    explicit CommandsController(QObject *parent = nullptr);
    ~CommandsController() override;

    QVariantList enabled() const;
    // Acts only while the command is enabled.
    Q_INVOKABLE void trigger(AppCommands::Command command);

Q_SIGNALS:
    void enabledChanged();

private:
    void follow() override;

    std::unique_ptr<AppCommands> m_commands;
};
