/*
 * Fills translated texts with the shortcuts kept in one table of constants. Texts about the same
 * command share a constant, so the empty list and the add button's tooltip cannot name different
 * keys. The constants are local and bind no action: changing one changes only the words, and the
 * command's real shortcut has to be changed along with it.
 */
#include "HelpTexts.h"

namespace {

const QKeySequence newBookKeys(Qt::CTRL | Qt::Key_N);
const QKeySequence addFilesKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence removeKeys(Qt::Key_Delete);
const QKeySequence moveUpKeys(Qt::CTRL | Qt::ALT | Qt::Key_Up);
const QKeySequence moveDownKeys(Qt::CTRL | Qt::ALT | Qt::Key_Down);
const QKeySequence chooseCoverKeys(Qt::CTRL | Qt::Key_I);
const QKeySequence bindKeys(Qt::CTRL | Qt::Key_B);

} // namespace

QString HelpTexts::withShortcut(const QString &text, const QKeySequence &shortcut)
{
    // The text needs its "%1" in every translation, or the shortcut has nowhere to go.
    return text.arg(shortcut.toString(QKeySequence::NativeText));
}

QString HelpTexts::newBook()
{
    return withShortcut(tr("Start a new audiobook (%1)"), newBookKeys);
}

QString HelpTexts::addFiles()
{
    return withShortcut(tr("Add audio files (%1)"), addFilesKeys);
}

QString HelpTexts::removeChapters()
{
    return withShortcut(tr("Remove selected chapters (%1)"), removeKeys);
}

QString HelpTexts::moveUp()
{
    return withShortcut(tr("Move up (%1)"), moveUpKeys);
}

QString HelpTexts::moveDown()
{
    return withShortcut(tr("Move down (%1)"), moveDownKeys);
}

QString HelpTexts::chooseCover()
{
    return withShortcut(tr("Choose a cover image (%1)"), chooseCoverKeys);
}

QString HelpTexts::bind()
{
    return withShortcut(tr("Create the M4B audiobook (%1)"), bindKeys);
}

QString HelpTexts::emptyChapterList()
{
    return withShortcut(tr("Drop audio files or folders here, or press %1.\nEach file becomes one chapter."),
                        addFilesKeys);
}

// Every plus sign is spaced out, so this suits shortcuts that don't use the plus key itself.
QString HelpTexts::coverShortcut()
{
    // Spaced like the rest of the well's lines ("Ctrl + I"), not like a menu's "Ctrl+I".
    return chooseCoverKeys.toString(QKeySequence::NativeText).replace(u'+', QStringLiteral(" + "));
}

QString HelpTexts::noCover()
{
    return withShortcut(tr("No cover. Press %1 or drag an image here."), chooseCoverKeys);
}
