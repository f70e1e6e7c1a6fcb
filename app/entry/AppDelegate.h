#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>

class AppState;
class SupportStore;

// Receives what the desktop opens with the application (files and the application's own
// "marlowen:" links) and answers a quit. URLs that arrive before the main window first shows wait
// until the state objects are attached. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Takes the state objects, hooks successful builds to the support store and hands over the URLs
    // that waited. Completes when the import of those URLs has ended.
    Q_INVOKABLE QFuture<void> attach(AppState *state, SupportStore *support);

    // URLs as written, or absolute local paths. Files, and URLs of other schemes, go to the import in
    // one call; "marlowen://supported" confirms a support payment made on the website. Completes when
    // the import has ended. A text holding a NUL is left out, with a line in the log.
    QFuture<void> open(const QStringList &urls);

    const QStringList &pendingURLs() const { return m_pendingURLs; }

    // Closing the main window quits the application.
    static bool shouldTerminateAfterLastWindowClosed() { return true; }

    // Readies the process to end: the work in the background is stopped; a running build is
    // cancelled and waited for at most eight seconds, and the outcome logged; otherwise the build
    // sheet is dismissed.
    void applicationShouldTerminate();

    // The one way out: the main window's close, the Quit command and the termination signals. Says
    // quitStarted() first, readies the process, removes any half-saved copy, flushes the log and
    // ends the process at once, without running any destructor.
    Q_INVOKABLE void quit();

    static constexpr int buildStopSeconds = 8;

Q_SIGNALS:
    // The process is about to end: from now on it takes no more files.
    void quitStarted();

private:
    QPointer<AppState> m_state;
    QPointer<SupportStore> m_support;
    QStringList m_pendingURLs;
};
