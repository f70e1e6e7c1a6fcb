#pragma once

#include "state/AppEnvironment.h"
#include "state/AppState.h"
#include "desktop/LibraryPlatform.h"
#include "state/LibraryStatus.h"
#include "OpenFailure.h"
#include "state/Preferences.h"
#include "plan/BuildResult.h"
#include "support/SupportStore.h"
#include "FollowedObject.h"
#include "StateController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

// The result card: the book that was made, its summary grid, the prompt it shows, and its buttons
// that reveal the book in the file manager, open it in the library application or close the sheet.
class ResultCardController : public StateController
{
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(SupportStore *support READ support WRITE setSupport NOTIFY supportChanged)
    // One map per row: "kind" (a RowKind), "label", "text", "tooltip".
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY rowsChanged)
    Q_PROPERTY(Prompt prompt READ prompt NOTIFY promptChanged)
    Q_PROPERTY(QString openInLibraryText READ openInLibraryText NOTIFY preferencesChanged)
    Q_PROPERTY(QByteArray coverData READ coverData NOTIFY bookChanged)
    Q_PROPERTY(QString title READ title NOTIFY bookChanged)
    Q_PROPERTY(QString author READ author NOTIFY bookChanged)

public:
    // Capitalised, as QML reaches only the enum keys that begin with a capital.
    // Plain: label and text; Warning: the shorter-than-sources warning without a label; the library
    // kinds: the hand-off's state; Verified: the checks with the report as tooltip; File: the file
    // name, shortened in its middle.
    enum class RowKind { Plain, Warning, Adding, Added, LibraryFailed, Verified, File };
    Q_ENUM(RowKind)
    // The prompt under the grid.
    enum class Prompt { None, Rating, Support };
    Q_ENUM(Prompt)

    struct GridRow
    {
        using Kind = RowKind;

        Kind kind = Kind::Plain;
        QString label;
        QString text;
        QString tooltip;

        bool operator==(const GridRow &) const = default;
    };

    explicit ResultCardController(QObject *parent = nullptr);

    static QList<GridRow> rows(const BuildResult &result, const LibraryStatus &libraryStatus);
    static QString format(double seconds);
    static QString formatText(const BuildResult &result);
    static Prompt prompt(bool asksForRating, bool isSupporter);

    SupportStore *support() const { return m_support; }
    void setSupport(SupportStore *support);
    QVariantList rowList() const { return m_rows; }
    Prompt prompt() const;
    QString openInLibraryText() const;
    QByteArray coverData() const { return state() != nullptr ? state()->coverData() : QByteArray(); }
    QString title() const { return state() != nullptr ? state()->book().metadata.title : QString(); }
    QString author() const { return state() != nullptr ? state()->book().metadata.author : QString(); }

    // Shows a file in the file manager, calling `failed` when nothing could.
    using Revealer = std::function<void(const QUrl &file, std::function<void()> failed)>;
    // Replaces the desktop's file manager, for tests.
    void setFileRevealer(Revealer revealer) { m_revealer = std::move(revealer); }
    // Replaces the desktop's applications and folders, for tests; it must outlive the controller.
    void setLibraryPlatform(LibraryPlatform *platform) { m_libraryPlatform = platform; }

    Q_INVOKABLE void showInFolder();
    // Reads the library target again: the music library for music, else the audiobook player.
    Q_INVOKABLE void openInLibrary();
    // Done: the sheet closes.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void supportChanged();
    void rowsChanged();
    void promptChanged();
    void bookChanged();
    // Nothing on the desktop could do what a button asked; the user's words.
    void openFailed(const QString &title, const QString &text);

private:
    void follow() override;
    void update();
    const BuildResult *result() const;
    void reportOpenFailure(OpenFailure::Kind kind, const QUrl &url);

    FollowedObject<SupportStore> m_support{this};
    QVariantList m_rows;
    Revealer m_revealer;
    LibraryPlatform *m_libraryPlatform = nullptr;
};
