// The build sheet, the main window, the settings form and the support views in a real Qt Quick
// scene over real AppState, Preferences and SupportStore objects with faked surroundings. The QML
// test cases in qml/ reach them through the `fixture` object.

#include "AppFakes.h"
#include "QmlWarnings.h"
#include "ViewGrab.h"
#include "state/AppState.h"
#include "ScratchPreferences.h"
#include "desktop/SettingsFile.h"
#include "StoreCatalogue.h"
#include "support/SupportStore.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QAccessible>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(MarlowenPlugin)

// The output folder chooser of the settings, answered by the test.
class FolderChooser : public QObject, public Preferences::FolderChooser
{
    Q_OBJECT
    Q_PROPERTY(int asked READ asked NOTIFY askedChanged)
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY askedChanged)

public:
    int asked() const { return m_asked; }
    QUrl startFolder() const { return m_startFolder.value_or(QUrl()); }

    void chooseFolder(const QString &, const std::optional<QUrl> &startFolder,
                      std::function<void(std::optional<QUrl>)> answer) override
    {
        ++m_asked;
        m_startFolder = startFolder;
        m_answer = std::move(answer);
        Q_EMIT askedChanged();
    }

    void tell(const QString &, const QString &) override {}

    // The user's answer: a folder, or an empty URL to cancel.
    Q_INVOKABLE void answer(const QUrl &folder)
    {
        if (m_answer)
            std::exchange(m_answer, {})(folder.isEmpty() ? std::nullopt : std::optional(folder));
    }

Q_SIGNALS:
    void askedChanged();

private:
    int m_asked = 0;
    std::optional<QUrl> m_startFolder;
    std::function<void(std::optional<QUrl>)> m_answer;
};

class Fixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppState *state READ state NOTIFY changed)
    Q_PROPERTY(Preferences *preferences READ preferences NOTIFY changed)
    Q_PROPERTY(SupportStore *support READ support NOTIFY changed)
    Q_PROPERTY(SupportStore *webSupport READ webSupport NOTIFY changed)
    Q_PROPERTY(int builds READ builds)
    Q_PROPERTY(FolderChooser *folderChooser READ folderChooser NOTIFY changed)

public:
    explicit Fixture(QObject *parent = nullptr) : QObject(parent)
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    ~Fixture() override { clear(); }

    AppState *state() const { return m_state.get(); }
    Preferences *preferences() const { return m_preferences.get(); }
    SupportStore *support() const { return m_support.get(); }
    SupportStore *webSupport() const { return m_webSupport.get(); }
    FolderChooser *folderChooser() const { return m_folderChooser.get(); }
    int builds() const
    {
        const std::lock_guard lock(m_environment.runner->mutex);
        return int(m_environment.runner->books.size());
    }

    // A fresh install: an empty book, no stored preference, a store with two tips and two monthly
    // products on the in-app channel, and one on the web channel.
    Q_INVOKABLE void reset()
    {
        clear();
        m_folder.emplace();
        m_preferences = std::make_unique<ScratchPreferences>();
        m_folderChooser = std::make_unique<FolderChooser>();
        m_environment = AppFakes::Environment();
        m_environment.settings->folder = QUrl::fromLocalFile(m_folder->path());
        m_state = std::make_unique<AppState>(m_environment.make());
        m_backend = StoreCatalogue::twoTipsTwoMonthly();
        m_support = std::make_unique<SupportStore>(SupportStore::Channel::appStore, *m_preferences, m_backend);
        m_webSupport = std::make_unique<SupportStore>(SupportStore::Channel::stripe, *m_preferences);
        Q_EMIT changed();
    }

    // A book of `count` analysed chapters of a minute each, titled and with an author.
    Q_INVOKABLE void setBook(int count)
    {
        Audiobook book;
        book.metadata.title = QStringLiteral("The Long Road");
        book.metadata.author = QStringLiteral("Ada Writer");
        for (int at = 0; at < count; ++at) {
            Chapter chapter;
            chapter.id = QUuid::createUuid();
            chapter.sourceURL = QUrl::fromLocalFile(QStringLiteral("/audio/%1.mp3").arg(at + 1));
            chapter.title = QStringLiteral("Chapter %1").arg(at + 1);
            chapter.analysis.value = Chapter::Analysis::Ready{AudioFileInfo(
                chapter.sourceURL, 60, AudioFormat::of(AudioFormat::Kind::mp3), QStringLiteral("mp3"), std::nullopt,
                44100, 2, 128000, {}, false, {})};
            book.chapters << chapter;
        }
        m_state->setBook(book);
    }

    // The review card for a report with the given issues ("noAuthor", "notWritable").
    Q_INVOKABLE void review(const QStringList &issues)
    {
        BindValidator::Report report;
        for (const QString &issue : issues) {
            if (issue == QLatin1String("noAuthor"))
                report.issues << BindValidator::Issue{BindValidator::Issue::NoAuthor{}};
            else if (issue == QLatin1String("notWritable"))
                report.issues << BindValidator::Issue{BindValidator::Issue::DestinationNotWritable{m_folder->path()}};
        }
        report.plannedOutput = QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("Ada Writer - The Long Road.m4b")));
        m_state->buildSession()->setBuildPhase(BuildPhase{BuildPhase::Reviewing{report}});
    }

    // The next build waits until it is cancelled.
    Q_INVOKABLE void holdNextBuild()
    {
        const std::lock_guard lock(m_environment.runner->mutex);
        m_environment.runner->scripts.append(AppFakes::untilStopped());
    }

    Q_INVOKABLE void building(double fraction)
    {
        m_state->buildSession()->setBuildPhase(
            BuildPhase{BuildPhase::Building{BuildProgress{BuildProgress::Stage::encoding, fraction, 2, 10}}});
    }

    Q_INVOKABLE void finished()
    {
        BuildResult result;
        result.outputURL = QUrl::fromLocalFile(m_folder->filePath(QStringLiteral("Ada Writer - The Long Road.m4b")));
        result.duration = 3 * 60;
        result.sourceDuration = 3 * 60;
        result.chapterCount = 3;
        result.fileSize = 2'900'000;
        result.bitrate = 128000;
        result.processingMode = ProcessingMode::transcode;
        // The checks of a real build, one line each in the Verified row's tooltip.
        using Kind = VerificationCheck::Kind;
        result.verification.checks = {
            {Kind::file, true, QStringLiteral("2900000 bytes")},
            {Kind::container, true, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2")},
            {Kind::audioStream, true, QStringLiteral("aac (LC), 44100 Hz, 2 channels")},
            {Kind::duration, true, QStringLiteral("180.00 s (expected 180.00 s)")},
            {Kind::chapters, true, QStringLiteral("3 markers (expected 3)")},
            {Kind::metadata, true, QStringLiteral("title \"The Long Road\", artist \"Ada Writer\", media kind 2")},
            {Kind::playable, true, QStringLiteral("yes")},
            {Kind::frameworkChapters, true, QStringLiteral("3 in language eng")},
            {Kind::frameworkCover, true, QStringLiteral("not visible")}};
        m_state->buildSession()->setBuildPhase(BuildPhase{BuildPhase::Finished{result}});
    }

    Q_INVOKABLE void failed(const QString &details)
    {
        m_state->buildSession()->setBuildPhase(BuildPhase{
            BuildPhase::Failed{BuildFailure{QStringLiteral("Encoding failed"), QStringLiteral("The encoder stopped."), details}}});
    }

    // The book as it stands built once, so that the window offers the large New Book.
    Q_INVOKABLE bool markBound() { return AppFakes::buildAsItStands(*m_state, m_environment); }

    // A new folder of that name in the fixture's folder; its URL.
    Q_INVOKABLE QUrl makeFolder(const QString &name)
    {
        const QString path = m_folder->filePath(name);
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }

    // From now on no browser opens the stores' links.
    Q_INVOKABLE void refuseLinks()
    {
        for (SupportStore *store : {m_support.get(), m_webSupport.get()})
            store->setLinkOpener([](const QUrl &) { return false; });
    }

    Q_INVOKABLE int selectedCount() const { return int(m_state->chapterEditing()->selection().size()); }

    // The value stored in the preferences file under `key`, a number or a truth value where its
    // text names one; undefined while there is none.
    Q_INVOKABLE QVariant stored(const QString &key) const
    {
        const QVariant value = SettingsFile(m_preferences->filePath()).values().value(key);
        const QString text = value.toString();
        bool isNumber = false;
        if (const qlonglong number = text.toLongLong(&isNumber); isNumber)
            return number;
        if (text == QLatin1String("true") || text == QLatin1String("false"))
            return text == QLatin1String("true");
        return value;
    }

    Q_INVOKABLE void holdStore(bool hold) { m_backend->setHolding(hold); }
    Q_INVOKABLE void releaseStore()
    {
        m_backend->setHolding(false);
        m_backend->releaseHeld();
    }
    Q_INVOKABLE int heldRequests() const { return m_backend->heldCount(); }

    // A key press and release in `window`, which need not be the test's own window.
    Q_INVOKABLE void pressKey(QWindow *window, int key, int modifiers)
    {
        // Through the window system's path, where shortcuts are matched; QTest's own helper takes the
        // application object for a QApplication, which a QML test does not make.
        qt_handleKeyEvent(window, QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        qt_handleKeyEvent(window, QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
    }

    // What assistive technology learns of `item`: its role's name, its name, description and value
    // texts, and, for an item with a value, the value and its range.
    Q_INVOKABLE QVariantMap accessible(QQuickItem *item) const
    {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        if (accessible == nullptr)
            return {};
        QVariantMap found{
            {QStringLiteral("role"), QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(accessible->role()))},
            {QStringLiteral("name"), accessible->text(QAccessible::Name)},
            {QStringLiteral("description"), accessible->text(QAccessible::Description)},
            {QStringLiteral("value"), accessible->text(QAccessible::Value)}};
        if (QAccessibleValueInterface *value = accessible->valueInterface()) {
            found.insert(QStringLiteral("current"), value->currentValue());
            found.insert(QStringLiteral("minimum"), value->minimumValue());
            found.insert(QStringLiteral("maximum"), value->maximumValue());
        }
        return found;
    }

    // Saves a picture of the item's window into the build folder, for a reviewer to look at.
    Q_INVOKABLE QString grab(QQuickItem *item, const QString &name) { return ViewGrab::save(item, name); }

Q_SIGNALS:
    void changed();

private:
    void clear()
    {
        if (m_state && m_state->buildSession()->hasBuildTask())
            m_state->buildSession()->cancelBuild();
        m_state.reset();
        m_support.reset();
        m_webSupport.reset();
        m_backend.reset();
        m_preferences.reset();
    }

    std::optional<QTemporaryDir> m_folder;
    std::unique_ptr<ScratchPreferences> m_preferences;
    std::unique_ptr<FolderChooser> m_folderChooser;
    AppFakes::Environment m_environment;
    std::unique_ptr<AppState> m_state;
    std::shared_ptr<SimulatedStore> m_backend;
    std::unique_ptr<SupportStore> m_support;
    std::unique_ptr<SupportStore> m_webSupport;
};

class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // The store's listener belongs to the application object, which exists only from here on.
        m_fixture.reset();
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), &m_fixture);
    }

private:
    Fixture m_fixture;
};

MARLOWEN_QUICK_TEST_MAIN(SheetViews, Setup)
#include "SheetViewsTest.moc"
