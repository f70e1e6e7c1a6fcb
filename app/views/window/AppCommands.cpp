/*
 * Holds the menu bar's contents and decides which commands can run. A static table describes the
 * menus, one rule per command reads the application state, and the resulting flags are cached for
 * QML. Signals from the state, its chapter editing and its build session, together with focus
 * changes, all lead to one recalculation, which announces a change only when some flag differs.
 * Triggering a command checks its rule again before passing the work to the state, the focused
 * text field or a signal.
 */
#include "AppCommands.h"

#include "state/AppState.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariantMap>

using Command = AppCommands::Command;

namespace {

// Qt Quick's text inputs and text areas, known by what the text commands call on them.
bool isTextField(const QObject *item)
{
    if (item == nullptr)
        return false;
    // The lookup includes inherited members, so types derived from the text controls pass too.
    // Only the presence of readOnly is checked, not its value, so a read-only field still counts.
    const QMetaObject *type = item->metaObject();
    return type->indexOfMethod("selectAll()") >= 0 && type->indexOfMethod("paste()") >= 0
        && type->indexOfProperty("readOnly") >= 0;
}

// An open menu takes the focus from the field it is meant to act on. A popup's items hang under
// its own item in the visual tree.
bool inPopup(const QObject *item)
{
    // The "parent" property of a Qt Quick item is its visual parent, which can differ from the
    // QObject parent that owns it. An object without that property yields null, which ends the
    // walk.
    for (const QObject *each = item; each != nullptr; each = each->property("parent").value<QObject *>()) {
        // The class is matched by name because it belongs to Qt Quick's private API.
        if (each->inherits("QQuickPopupItem"))
            return true;
    }
    return false;
}

// Gives the name of the method to invoke on the text field. Select All is the fallthrough result,
// so callers must pass only the five text commands.
const char *textMethod(Command command)
{
    switch (command) {
    case Command::Undo:
        return "undo";
    case Command::Cut:
        return "cut";
    case Command::Copy:
        return "copy";
    case Command::Paste:
        return "paste";
    default:
        break;
    }
    return "selectAll";
}

} // namespace

const QList<AppCommands::Menu> &AppCommands::table()
{
    // Built once, on the first call. The titles are only marked for translation here; menus()
    // translates them when it builds its maps.
    static const QList<Menu> menus = {
        {QT_TR_NOOP("File"),
         {Item{Command::NewAudiobook, QT_TR_NOOP("New Audiobook"), QKeySequence(Qt::CTRL | Qt::Key_N)},
          std::nullopt,
          Item{Command::AddAudioFiles, QT_TR_NOOP("Add Audio Files…"), QKeySequence(Qt::CTRL | Qt::Key_O)},
          // No chooser here offers files and folders at once, so a folder has its own item.
          Item{Command::AddFolder, QT_TR_NOOP("Add Folder…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
          Item{Command::ChooseCover, QT_TR_NOOP("Choose Cover…"), QKeySequence(Qt::CTRL | Qt::Key_I)},
          std::nullopt,
          Item{Command::BindAudiobook, QT_TR_NOOP("Bind Audiobook…"), QKeySequence(Qt::CTRL | Qt::Key_B)},
          std::nullopt,
          Item{Command::Settings, QT_TR_NOOP("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma)},
          std::nullopt,
          Item{Command::Quit, QT_TR_NOOP("Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
        {QT_TR_NOOP("Edit"),
         {Item{Command::Undo, QT_TR_NOOP("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z)},
          std::nullopt,
          Item{Command::Cut, QT_TR_NOOP("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X)},
          Item{Command::Copy, QT_TR_NOOP("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C)},
          Item{Command::Paste, QT_TR_NOOP("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V)},
          Item{Command::SelectAll, QT_TR_NOOP("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A)},
          std::nullopt,
          Item{Command::PasteCover, QT_TR_NOOP("Paste Cover"), {}},
          Item{Command::RemoveCover, QT_TR_NOOP("Remove Cover"), {}}}},
        {QT_TR_NOOP("Chapters"),
         {Item{Command::Rename, QT_TR_NOOP("Rename"), {}},
          Item{Command::MoveUp, QT_TR_NOOP("Move Up"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Up)},
          Item{Command::MoveDown, QT_TR_NOOP("Move Down"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Down)},
          std::nullopt,
          Item{Command::ShowInFolder, QT_TR_NOOP("Show in Folder"), {}},
          Item{Command::Remove, QT_TR_NOOP("Remove"), {}}}},
    };
    return menus;
}

AppCommands::AppCommands(AppState &state, QObject *parent) : QObject(parent), m_state(state)
{
    connect(&state, &AppState::coverChanged, this, &AppCommands::update);
    // The signals in one braced list must share a type, so those of each class get a loop of their
    // own.
    for (const auto signal : {&ChapterEditing::selectionChanged, &ChapterEditing::canMoveSelectionUpChanged,
                              &ChapterEditing::canMoveSelectionDownChanged})
        connect(state.chapterEditing(), signal, this, &AppCommands::update);
    for (const auto signal : {&BuildSession::buildPhaseChanged, &BuildSession::canBindChanged})
        connect(state.buildSession(), signal, this, &AppCommands::update);
    // Without a GUI application the cast gives null, and focus then has to be reported through
    // followFocus() directly.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::focusObjectChanged, this, &AppCommands::followFocus);
    // Fills the flags at once, so that a view reading them before the first change finds one for
    // each command.
    update();
}

QVariantList AppCommands::menus() const
{
    QVariantList menus;
    for (const Menu &menu : table()) {
        QVariantList items;
        for (const std::optional<Item> &item : menu.items) {
            if (!item) {
                // A separator keeps its place in the list as an empty map, so the order of the
                // table is the order the view receives.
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
    return m_enabled;
}

// Works the answer out from the current state rather than from the cached flags. Most commands
// that change the book need an idle build phase, while a new audiobook may also be started once a
// build has finished.
bool AppCommands::isEnabled(Command command) const
{
    const ChapterEditing &editing = *m_state.chapterEditing();
    const BuildSession &session = *m_state.buildSession();
    const bool idle = session.buildPhase().is(BuildPhase::Kind::idle);
    const qsizetype selected = editing.selection().size();
    switch (command) {
    case Command::NewAudiobook:
        return idle || session.buildPhase().is(BuildPhase::Kind::finished);
    case Command::AddAudioFiles:
    case Command::AddFolder:
    case Command::ChooseCover:
    case Command::PasteCover:
        return idle;
    case Command::BindAudiobook:
        return session.canBind();
    case Command::Settings:
    case Command::Quit:
        return true;
    case Command::Undo:
    case Command::Cut:
    case Command::Copy:
    case Command::Paste:
    case Command::SelectAll:
        // The pointer is a QPointer and turns null when the field is destroyed, so this test also
        // covers a field that has gone.
        return m_textField != nullptr;
    case Command::RemoveCover:
        return idle && m_state.hasCover();
    case Command::Rename:
        return idle && selected == 1;
    case Command::MoveUp:
        return idle && editing.canMoveSelectionUp();
    case Command::MoveDown:
        return idle && editing.canMoveSelectionDown();
    case Command::ShowInFolder:
        // Needs only a selection, so chapters can be shown in their folder while a build is
        // running.
        return selected > 0;
    case Command::Remove:
        return idle && selected > 0;
    }
    return false;
}

void AppCommands::trigger(Command command)
{
    // Besides ignoring disabled commands, this check supplies what the cases below rely on: a text
    // field for the text commands and exactly one selected chapter for Rename.
    if (!isEnabled(command))
        return;
    ChapterEditing &editing = *m_state.chapterEditing();
    switch (command) {
    case Command::NewAudiobook:
        m_state.newAudiobook();
        break;
    case Command::AddAudioFiles:
        m_state.presentAddFilesPanel();
        break;
    case Command::AddFolder:
        m_state.presentAddFolderPanel();
        break;
    case Command::ChooseCover:
        m_state.presentChooseCoverPanel();
        break;
    case Command::BindAudiobook:
        m_state.buildSession()->bind();
        break;
    case Command::Settings:
        Q_EMIT settingsRequested();
        break;
    case Command::Quit:
        Q_EMIT quitRequested();
        break;
    case Command::Undo:
    case Command::Cut:
    case Command::Copy:
    case Command::Paste:
    case Command::SelectAll:
        // The field is known only as a QObject, so its method is called by name through the
        // meta-object system.
        QMetaObject::invokeMethod(m_textField, textMethod(command));
        break;
    case Command::PasteCover:
        m_state.pasteCover();
        break;
    case Command::RemoveCover:
        m_state.removeCover();
        break;
    case Command::Rename:
        // Taking the first element is valid because Rename is enabled only for a selection of
        // exactly one.
        editing.setEditingChapterID(*editing.selection().cbegin());
        break;
    case Command::MoveUp:
        editing.moveSelectionUp();
        break;
    case Command::MoveDown:
        editing.moveSelectionDown();
        break;
    case Command::ShowInFolder:
        editing.showInFinder(editing.selection());
        break;
    case Command::Remove:
        editing.removeSelectedChapters();
        break;
    }
}

// Focus on a text field makes it the target, focus inside a popup leaves the target as it was, and
// focus anywhere else, or nowhere, clears it. Without the popup case, opening the Edit menu would
// disable the text commands it offers.
void AppCommands::followFocus(QObject *item)
{
    if (isTextField(item))
        m_textField = item;
    else if (!inPopup(item))
        m_textField = nullptr;
    update();
}

// Flags are stored at the index equal to the command's value. This relies on the enum running from
// zero without gaps and on Remove staying last, since commandCount is derived from it.
void AppCommands::update()
{
    QVariantList enabled;
    for (int command = 0; command < commandCount; ++command)
        enabled.append(isEnabled(Command(command)));
    if (enabled == m_enabled)
        return;
    // Stored before the signal, so that a handler reading the flags gets the new ones.
    m_enabled = enabled;
    Q_EMIT enabledChanged();
}
