#include "QmlWarnings.h"

#include <QAtomicInt>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <cstdio>

namespace {

QtMessageHandler previous = nullptr;
QAtomicInt seen;

// Warnings from QML code, the QML engine and the Qt Quick modules: by their category, or by the
// QML file they name.
bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg)
        return false;
    const QLatin1StringView category(context.category ? context.category : "");
    static const QRegularExpression qmlFile(QStringLiteral("\\.qml\\b|QML |qmldir|module \"[^\"]+\" is not installed"));
    return category == QLatin1String("qml") || category == QLatin1String("js") || category.startsWith(QLatin1String("qt.qml"))
        || category.startsWith(QLatin1String("qt.quick")) || QLatin1StringView(context.file ? context.file : "").endsWith(QLatin1String(".qml"))
        || message.contains(qmlFile);
}

void fail(const QString &message, const char *file, int line)
{
    seen.ref();
    if (QTest::currentTestFunction() != nullptr) {
        const QByteArray text = "QML warning: " + message.toUtf8();
        QTest::qFail(text.constData(), file ? file : __FILE__, line);
    } else {
        std::fprintf(stderr, "FAIL: QML warning outside a test function: %s\n", qPrintable(message));
    }
}

void check(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previous)
        previous(type, context, message);
    if (isQmlWarning(type, context, message))
        fail(message, context.file, context.line);
}

int verdict(int result)
{
    return result != 0 ? result : (seen.loadRelaxed() > 0 ? 1 : 0);
}

// Installs the check on the engine's arrival, then hands the engine on to the test's own setup.
class QuickSetup : public QObject
{
    Q_OBJECT

public:
    explicit QuickSetup(QObject *setup) : m_setup(setup) {}

public Q_SLOTS:
    void applicationAvailable() { forward("applicationAvailable()"); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Qt Quick Test puts its own message handler in place only once the first test case
        // runs, in front of the check; the engine's own report of its warnings reaches it still.
        QmlWarnings::failTests();
        QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                fail(warning.toString(), nullptr, 0);
        });
        forward("qmlEngineAvailable(QQmlEngine*)", engine);
    }
    void cleanupTestCase() { forward("cleanupTestCase()"); }

private:
    void forward(const char *signature, QQmlEngine *engine = nullptr)
    {
        const int index = m_setup->metaObject()->indexOfSlot(signature);
        if (index < 0)
            return;
        const QMetaMethod method = m_setup->metaObject()->method(index);
        if (engine)
            method.invoke(m_setup, Qt::DirectConnection, Q_ARG(QQmlEngine *, engine));
        else
            method.invoke(m_setup, Qt::DirectConnection);
    }

    QObject *m_setup;
};

} // namespace

void QmlWarnings::failTests()
{
    static const bool installed = [] {
        previous = qInstallMessageHandler(check);
        return true;
    }();
    Q_UNUSED(installed);
}

int QmlWarnings::count()
{
    return seen.loadRelaxed();
}

int QmlWarnings::runTests(QObject *testObject, int argc, char **argv)
{
    QTest::qInit(testObject, argc, argv);
    failTests();
    const int result = QTest::qRun();
    QTest::qCleanup();
    return verdict(result);
}

int QmlWarnings::runQuickTests(int argc, char **argv, const char *name, const char *sourceDir, QObject *setup)
{
    QuickSetup forwarding(setup);
    return verdict(quick_test_main_with_setup(argc, argv, name, sourceDir, &forwarding));
}

#include "QmlWarnings.moc"
