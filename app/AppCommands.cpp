/*
 * Turns the state held by AppState into menus, enabled flags and actions. One static table
 * supplies the texts and shortcuts that menus() hands out, while isEnabled() holds the rules for
 * when a command may run. Signals from the state lead to update(), which stores one flag per
 * command and announces the list when it differs from the last. trigger() asks the same rules
 * again before it acts, then calls the state or, for settings and quitting, emits a signal of its
 * own.
 */
#include "AppCommands.h"

#include "AppState.h"

#include <QCoreApplication>
#include <QVariantMap>

using Command = AppCommands::Command;

const QList<AppCommands::Menu> &AppCommands::table()
{
    // QT_TR_NOOP marks a text for translation but leaves it untranslated, so the table can be
    // built once; menus() does the translating. A std::nullopt divides groups of items, and {}
    // stands for no shortcut.
    static const QList<Menu> menus = {
        {QT_TR_NOOP("File"),
         {Item{Command::newAudiobook, QT_TR_NOOP("New Audiobook"), QKeySequence(Qt::CTRL | Qt::Key_N)},
          std::nullopt,
          Item{Command::addAudioFiles, QT_TR_NOOP("Add Audio Files…"), QKeySequence(Qt::CTRL | Qt::Key_O)},
          Item{Command::chooseCover, QT_TR_NOOP("Choose Cover…"), QKeySequence(Qt::CTRL | Qt::Key_I)},
          std::nullopt,
          Item{Command::bindAudiobook, QT_TR_NOOP("Bind Audiobook…"), QKeySequence(Qt::CTRL | Qt::Key_B)},
          std::nullopt,
          Item{Command::settings, QT_TR_NOOP("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
          std::nullopt,
          Item{Command::quit, QT_TR_NOOP("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
        {QT_TR_NOOP("Edit"),
         {Item{Command::pasteCover, QT_TR_NOOP("Paste Cover"), {}},
          Item{Command::removeCover, QT_TR_NOOP("Remove Cover"), {}}}},
        {QT_TR_NOOP("Chapters"),
         {Item{Command::rename, QT_TR_NOOP("Rename"), {}},
          Item{Command::moveUp, QT_TR_NOOP("Move Up"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up)},
          Item{Command::moveDown, QT_TR_NOOP("Move Down"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down)},
          std::nullopt,
          Item{Command::showInFolder, QT_TR_NOOP("Show in Folder"), {}},
          Item{Command::remove, QT_TR_NOOP("Remove"), {}}}},
    };
    return menus;
}

AppCommands::AppCommands(AppState &state, QObject *parent) : QObject(parent), m_state(state)
{
    // These signals cover the values isEnabled() reads. A rule that reads another value needs its
    // signal here too, or its flag stays stale until one of these happens to fire.
    for (const auto signal : {&AppState::buildPhaseChanged, &AppState::selectionChanged, &AppState::canBindChanged,
                              &AppState::coverChanged, &AppState::canMoveSelectionUpChanged,
                              &AppState::canMoveSelectionDownChanged})
        connect(&state, signal, this, &AppCommands::update);
    update();
}

QVariantList AppCommands::menus() const
{
    QVariantList menus;
    for (const Menu &menu : table()) {
        QVariantList items;
        for (const std::optional<Item> &item : menu.items) {
            if (!item) {
                // The empty map keeps the divider's place in the list; a view can tell it from an
                // item by its missing keys.
                items.append(QVariantMap());
                continue;
            }
            items.append(QVariantMap{{QStringLiteral("command"), int(item->command)},
                                     {QStringLiteral("text"), tr(item->text)},
                                     {QStringLiteral("shortcut"), item->shortcut.toString(QKeySequence::PortableText)}});
        }
        menus.append(QVariantMap{{QStringLiteral("title"), tr(menu.title)}, {QStringLiteral("items"), items}});
    }
    return menus;
}

QVariantList AppCommands::enabledFlags() const
{
    // The flag of a command sits at the index equal to its integer value, the number menus() gives
    // under "command".
    return m_enabled;
}

bool AppCommands::isEnabled(Command command) const
{
    const bool idle = m_state.buildPhase().is(BuildPhase::Kind::idle);
    const qsizetype selected = m_state.selection().size();
    switch (command) {
    case Command::newAudiobook:
        return idle || m_state.buildPhase().is(BuildPhase::Kind::finished);
    case Command::addAudioFiles:
    case Command::chooseCover:
    case Command::pasteCover:
        return idle;
    case Command::bindAudiobook:
        // canBind() already demands the idle phase.
        return m_state.canBind();
    case Command::settings:
    case Command::quit:
        return true;
    case Command::removeCover:
        return idle && m_state.hasCover();
    case Command::rename:
        // Exactly one, because trigger() takes the first id of the selection as the chapter to
        // rename.
        return idle && selected == 1;
    case Command::moveUp:
        return idle && m_state.canMoveSelectionUp();
    case Command::moveDown:
        return idle && m_state.canMoveSelectionDown();
    case Command::showInFolder:
        return selected > 0;
    case Command::remove:
        return idle && selected > 0;
    }
    return false;
}

void AppCommands::trigger(Command command)
{
    // Asks the live state rather than m_enabled, so a shortcut or click that arrives late does
    // nothing.
    if (!isEnabled(command))
        return;
    switch (command) {
    case Command::newAudiobook:
        m_state.newAudiobook();
        break;
    case Command::addAudioFiles:
        m_state.presentAddFilesPanel();
        break;
    case Command::chooseCover:
        m_state.presentChooseCoverPanel();
        break;
    case Command::bindAudiobook:
        m_state.bind();
        break;
    case Command::settings:
        Q_EMIT settingsRequested();
        break;
    case Command::quit:
        Q_EMIT quitRequested();
        break;
    case Command::pasteCover:
        m_state.pasteCover();
        break;
    case Command::removeCover:
        m_state.removeCover();
        break;
    case Command::rename:
        m_state.setEditingChapterID(*m_state.selection().cbegin());
        break;
    case Command::moveUp:
        m_state.moveSelectionUp();
        break;
    case Command::moveDown:
        m_state.moveSelectionDown();
        break;
    case Command::showInFolder:
        m_state.showInFinder(m_state.selection());
        break;
    case Command::remove:
        m_state.removeSelectedChapters();
        break;
    }
}

void AppCommands::update()
{
    QVariantList enabled;
    // Relies on the command values running from 0 to commandCount - 1 without gaps.
    for (int command = 0; command < commandCount; ++command)
        enabled.append(isEnabled(Command(command)));
    // One operation may emit several of the connected signals, and many leave the flags alone:
    // growing the selection from two to three chapters changes nothing here unless a move flag
    // flips.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}
