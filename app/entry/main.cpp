/*
 * Starts the desktop application, or hands its arguments to one already running and ends. A start
 * that goes on makes the delegate first, then the state and the objects QML needs, then loads the
 * main window, and attaches the state to the delegate once that window is visible. Closing the
 * main window, a termination signal and the quit command all lead to AppDelegate::quit, while
 * files from this start and from later ones all go through AppDelegate::open.
 */
#include "AppCommands.h"
#include "entry/AppDelegate.h"
#include "state/AppState.h"
#include "text/AppTranslations.h"
#include "entry/DesktopEnvironment.h"
#include "desktop/SettingsFile.h"
#include "state/Preferences.h"
#include "entry/SingleInstance.h"
#include "entry/TerminationSignals.h"
#include "support/SupportStore.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <csignal>
#include <memory>

Q_IMPORT_QML_PLUGIN(MarlowenPlugin)

namespace {

const QUrl mainWindowURL(QStringLiteral("qrc:/qt/qml/Marlowen/MainWindow.qml"));
const QUrl settingsWindowURL(QStringLiteral("qrc:/qt/qml/Marlowen/SettingsWindow.qml"));

// Closing the main window is the quit path's: it may have to wait for a build first.
class CloseToQuit : public QObject
{
public:
    CloseToQuit(AppDelegate &delegate, QObject *parent) : QObject(parent), m_delegate(delegate) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !AppDelegate::shouldTerminateAfterLastWindowClosed())
            return QObject::eventFilter(watched, event);
        // Ignoring the event and returning true keeps the window open; the queued call runs quit()
        // only after the close event has been dealt with.
        event->ignore();
        QMetaObject::invokeMethod(&m_delegate, &AppDelegate::quit, Qt::QueuedConnection);
        return true;
    }

private:
    AppDelegate &m_delegate;
};

} // namespace

int main(int argc, char *argv[])
{
    // A tool that exits early closes the pipe we write to; that is an error to handle, not a death.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Marlowen"));
    QGuiApplication::setDesktopFileName(QStringLiteral("marlowen"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/marlowen/marlowen.svg")));
    // Without this, Qt could end the event loop by itself when the last window closes, going round
    // AppDelegate::quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    AppTranslations::install();
    Preferences::registerDefaults();

    // Relative paths are resolved here because the running application may have another working
    // folder: "book.mp3" given in /home/a is handed over as "/home/a/book.mp3". mid(1) leaves out
    // the program's own name.
    const QStringList opened = SingleInstance::openArguments(application.arguments().mid(1), QDir::currentPath());
    SingleInstance instance;
    // True means the running application has confirmed the arguments; false covers both listening
    // and failing to listen, and this start then opens its own window.
    if (instance.handOffOrListen(opened))
        return 0;

    AppDelegate delegate;
    // A start while this one ends opens a window of its own instead of handing its files over.
    QObject::connect(&delegate, &AppDelegate::quitStarted, &instance, &SingleInstance::stopListening);
    // Everything opened waits until the main window first shows.
    delegate.open(opened);
    QObject::connect(&instance, &SingleInstance::received, &delegate,
                     [&delegate](const QStringList &urls) { delegate.open(urls); });
    TerminationSignals signals;
    QObject::connect(&signals, &TerminationSignals::received, &delegate, &AppDelegate::quit);

    const auto preferences = std::make_shared<Preferences>(std::make_shared<SettingsFile>(SettingsFile::defaultPath()));
    AppState state(DesktopEnvironment::make(preferences));
    SupportStore support(SupportStore::Channel::stripe, *preferences);
    AppCommands commands(state);
    QObject::connect(&commands, &AppCommands::quitRequested, &delegate, &AppDelegate::quit);

    // Declared after the objects handed to QML, so it is destroyed before them and no QML object
    // outlives what it points to.
    QQmlApplicationEngine engine;
    QPointer<QQuickWindow> settingsWindow;
    const auto openSettings = [&] {
        // The pointer is null before the first request and again if the window is destroyed;
        // otherwise the same window is shown again.
        if (!settingsWindow) {
            QQmlComponent component(&engine, settingsWindowURL);
            QObject *made = component.createWithInitialProperties(
                {{QStringLiteral("preferences"), QVariant::fromValue(preferences.get())}});
            settingsWindow = qobject_cast<QQuickWindow *>(made);
            if (!settingsWindow) {
                qWarning().noquote() << component.errorString();
                delete made;
                return;
            }
            // The caller owns what the component creates, so the engine is made its parent and
            // deletes it. The cast reaches QObject::setParent, which QWindow hides behind its own
            // overload for parent windows.
            static_cast<QObject *>(settingsWindow)->setParent(&engine);
        }
        settingsWindow->show();
        settingsWindow->raise();
        settingsWindow->requestActivate();
    };
    QObject::connect(&commands, &AppCommands::settingsRequested, &engine, openSettings);

    engine.setInitialProperties({{QStringLiteral("state"), QVariant::fromValue(&state)},
                                 {QStringLiteral("preferences"), QVariant::fromValue(preferences.get())},
                                 {QStringLiteral("support"), QVariant::fromValue(&support)},
                                 {QStringLiteral("commands"), QVariant::fromValue(&commands)}});
    engine.load(mainWindowURL);
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window)
        return 1;
    window->setObjectName(QStringLiteral("main"));
    window->installEventFilter(new CloseToQuit(delegate, window));
    // The signal is declared in QML and has no C++ member to point to, hence the connection by
    // name.
    QObject::connect(window, SIGNAL(openSettings()), &commands, SIGNAL(settingsRequested()));
    // A later start, with or without files, brings the window forward.
    QObject::connect(&instance, &SingleInstance::received, window, [window] {
        window->raise();
        window->requestActivate();
    });
    const auto attach = [&] { delegate.attach(&state, &support); };
    // A window already visible would send no change to wait for, so it is attached at once; a
    // hidden one is attached at its first change, which is to visible.
    if (window->isVisible())
        attach();
    else
        QObject::connect(window, &QWindow::visibleChanged, &delegate, attach, Qt::SingleShotConnection);
    return QCoreApplication::exec();
}
