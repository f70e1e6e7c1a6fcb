#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <optional>

class AppState;

// The menu bar's File, Edit and Chapters menus: their items, shortcuts and actions, each item
// enabled by a rule over the application state's properties, so the menus follow the state.
class AppCommands : public QObject
{
    Q_OBJECT
    // One map per menu: "title", and "items", each a map of "command", "text" and "shortcut" (the
    // key sequence's portable text, empty when none), or an empty map for a separator.
    Q_PROPERTY(QVariantList menus READ menus CONSTANT)
    // One flag per Command, by its value.
    Q_PROPERTY(QVariantList enabled READ enabledFlags NOTIFY enabledChanged)
    // The text field the Edit menu's text commands act on: the one with the keyboard focus, kept
    // while a menu of the window holds the focus.
    Q_PROPERTY(QObject *textField READ textField NOTIFY enabledChanged)

public:
    // Capitalised, as QML reaches only the enum keys that begin with a capital.
    enum class Command {
        NewAudiobook, AddAudioFiles, AddFolder, ChooseCover, BindAudiobook, Settings, Quit,
        Undo, Cut, Copy, Paste, SelectAll, PasteCover, RemoveCover,
        Rename, MoveUp, MoveDown, ShowInFolder, Remove,
    };
    Q_ENUM(Command)
    static constexpr int commandCount = int(Command::Remove) + 1;

    struct Item
    {
        Command command;
        const char *text;
        QKeySequence shortcut;
    };
    struct Menu
    {
        const char *title;
        // No value stands for a separator.
        QList<std::optional<Item>> items;
    };
    static const QList<Menu> &table();

    explicit AppCommands(AppState &state, QObject *parent = nullptr);

    QVariantList menus() const;
    QVariantList enabledFlags() const;
    bool isEnabled(Command command) const;

    // Acts only while the command is enabled.
    Q_INVOKABLE void trigger(AppCommands::Command command);

    QObject *textField() const { return m_textField; }
    // The object with the keyboard focus changed to `item` (null when none has it); the
    // application's focus changes arrive here by themselves.
    void followFocus(QObject *item);

Q_SIGNALS:
    void enabledChanged();
    void settingsRequested();
    void quitRequested();

private:
    void update();

    AppState &m_state;
    QVariantList m_enabled;
    QPointer<QObject> m_textField;
};
