#pragma once

#include <QApplication>
#include <QObject>
#include <QTest>

// Makes every QML warning a test failure: a module that is not installed, a binding or type error,
// a component that does not load. The view tests start through the macros below, which install the
// check once Qt Test's own message handler is in place, and end with a failing exit code when a
// warning came outside any test function.
namespace QmlWarnings {

// Installs the check in front of the current message handler; once only.
void failTests();
// The QML warnings seen so far.
int count();

// Qt Test's main, with the check.
int runTests(QObject *testObject, int argc, char **argv);
// The Qt Quick Test main; `setup` gets the check when its engine is ready.
int runQuickTests(int argc, char **argv, const char *name, const char *sourceDir, QObject *setup);

} // namespace QmlWarnings

#define MARLOWEN_VIEW_TEST_MAIN(TestObject)                                                                            \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTest::Internal::callInitMain<TestObject>();                                                                   \
        QApplication application(argc, argv);                                                                          \
        application.setAttribute(Qt::AA_Use96Dpi, true);                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestObject test;                                                                                               \
        return QmlWarnings::runTests(&test, argc, argv);                                                               \
    }

#define MARLOWEN_VIEW_TEST_GUILESS_MAIN(TestObject)                                                                    \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTest::Internal::callInitMain<TestObject>();                                                                   \
        QCoreApplication application(argc, argv);                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestObject test;                                                                                               \
        return QmlWarnings::runTests(&test, argc, argv);                                                               \
    }

#define MARLOWEN_QUICK_TEST_MAIN(name, Setup)                                                                          \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        Setup setup;                                                                                                   \
        return QmlWarnings::runQuickTests(argc, argv, #name, QUICK_TEST_SOURCE_DIR, &setup);                           \
    }
