#include "DialogPrompts.h"

#include "state/ImageFiles.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QTreeView>
#include <QWindow>

namespace {

// The window a question belongs to: the one the user is in, else the first one shown. The windows
// are Qt Quick windows, which no widget can have as its parent.
QWindow *ownerWindow()
{
    QWindow *owner = QGuiApplication::focusWindow();
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (auto at = windows.cbegin(); !owner && at != windows.cend(); ++at) {
        if ((*at)->isVisible() && ((*at)->type() == Qt::Window || (*at)->type() == Qt::Dialog))
            owner = *at;
    }
    while (owner && owner->parent())
        owner = owner->parent();
    return owner;
}

// Shows `dialog` over the window it belongs to, blocking that window alone, or over the whole
// application when no window is shown; deletes it once closed. The modality goes to the dialog's
// own window directly: a widget without a parent widget would be modal to nothing, or to everything.
void present(QDialog *dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QWindow *owner = ownerWindow();
    dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->winId(); // makes the dialog's own window
    dialog->windowHandle()->setTransientParent(owner);
    dialog->windowHandle()->setModality(dialog->windowModality());
    dialog->show();
}

QFileDialog *fileDialog(const QString &title, const QString &acceptLabel)
{
    auto *dialog = new QFileDialog(nullptr, title);
    dialog->setLabelText(QFileDialog::Accept, acceptLabel);
    return dialog;
}

// The types the add-files dialog offers: every audio type but the playlists, which only name files.
QStringList audioMimeTypes()
{
    static const QStringList playlists = {QStringLiteral("audio/x-scpls"), QStringLiteral("audio/x-ms-asx"),
                                          QStringLiteral("audio/x-mpegurl")};
    QStringList types;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("audio/")) && !playlists.contains(type.name()))
            types.append(type.name());
    }
    return types;
}

QString audioFilter()
{
    QStringList patterns;
    QMimeDatabase database;
    for (const QString &name : audioMimeTypes())
        patterns += database.mimeTypeForName(name).globPatterns();
    patterns.removeDuplicates();
    return QObject::tr("Audio files") + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

} // namespace

QString DialogPrompts::coverImagesFilter()
{
    return tr("Images") + QStringLiteral(" (") + ImageFiles::readablePatterns().join(u' ') + u')';
}

DialogPrompts::DialogPrompts(QObject *parent) : QObject(parent) {}

void DialogPrompts::confirmNewAudiobook(std::function<void(bool)> answer)
{
    auto *box = new QMessageBox();
    box->setIcon(QMessageBox::Warning);
    box->setText(tr("Start a new audiobook?"));
    box->setInformativeText(tr("The current chapters, details and cover will be cleared. Your audio files are not changed."));
    QPushButton *confirm = box->addButton(tr("New Audiobook"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    connect(box, &QMessageBox::finished, this, [box, confirm, answer = std::move(answer)] {
        answer(box->clickedButton() == confirm);
    });
    present(box);
}

void DialogPrompts::chooseAudioFiles(std::function<void(const QList<QUrl> &)> answer)
{
    QFileDialog *dialog = fileDialog(tr("Add Audio Files"), tr("Add"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(audioFilter());
    connect(dialog, &QFileDialog::finished, this, [dialog, answer = std::move(answer)](int result) {
        answer(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
    });
    present(dialog);
}

void DialogPrompts::chooseAudioFolders(std::function<void(const QList<QUrl> &)> answer)
{
    QFileDialog *dialog = fileDialog(tr("Add Audio Files"), tr("Add"));
    // The desktop's own folder dialogs take one folder only.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
        if (qobject_cast<QListView *>(view) || qobject_cast<QTreeView *>(view))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    connect(dialog, &QFileDialog::finished, this, [dialog, answer = std::move(answer)](int result) {
        answer(result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>());
    });
    present(dialog);
}

void DialogPrompts::chooseCoverFile(std::function<void(const std::optional<QUrl> &)> answer)
{
    QFileDialog *dialog = fileDialog(tr("Choose Cover Image"), tr("Choose"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Every readable image shows at first; the single types narrow it down.
    dialog->setMimeTypeFilters({QStringLiteral("image/jpeg"), QStringLiteral("image/png"), QStringLiteral("image/heic"),
                                QStringLiteral("image/webp"), QStringLiteral("image/tiff")});
    const QString images = coverImagesFilter();
    dialog->setNameFilters(QStringList{images} + dialog->nameFilters());
    dialog->selectNameFilter(images);
    connect(dialog, &QFileDialog::finished, this, [dialog, answer = std::move(answer)](int result) {
        const QList<QUrl> chosen = dialog->selectedUrls();
        answer(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional(chosen.first()) : std::nullopt);
    });
    present(dialog);
}

void DialogPrompts::tell(const QString &title, const QString &message)
{
    auto *box = new QMessageBox();
    box->setIcon(QMessageBox::Warning);
    box->setText(title);
    box->setInformativeText(message);
    box->setStandardButtons(QMessageBox::Ok);
    present(box);
}

void DialogPrompts::chooseFolder(const QString &message, const std::optional<QUrl> &startFolder,
                                 std::function<void(std::optional<QUrl>)> answer)
{
    QFileDialog *dialog = fileDialog(message.isEmpty() ? tr("Choose Folder") : message, tr("Choose"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Never the process's working folder, which means nothing to the user.
    dialog->setDirectoryUrl(startFolder.value_or(QUrl::fromLocalFile(QDir::homePath())));
    connect(dialog, &QFileDialog::finished, this, [dialog, answer = std::move(answer)](int result) {
        const QList<QUrl> chosen = dialog->selectedUrls();
        answer(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional(chosen.first()) : std::nullopt);
    });
    present(dialog);
}
