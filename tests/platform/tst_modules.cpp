/*
 * Loads real modules through loadModule and checks that a name gives the same object from
 * whichever thread it is asked, and that a missing module or one of the wrong kind raises
 * ModuleError.
 */
#include "platform/modules.h"
#include "platform/recorder_module.h"

#include <QCoreApplication>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace velloria;

// The app's modules, as the build puts them beside an executable.
class TestModules : public QObject {
    Q_OBJECT

private slots:
    // Each is found and loaded once, whichever thread asks first; it belongs to the application.
    void eachModuleLoadsOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("firstFromAWorker");
        // Each row has its own module, and this test runs first, so each row makes the first
        // request for its module in the process.
        QTest::newRow("the recorder, asked for by the interface") << kRecorderModule << false;
        QTest::newRow("the zip reader, asked for by an import's worker") << "velloria-zip" << true;
    }
    void eachModuleLoadsOnce()
    {
        QFETCH(QString, name);
        QFETCH(bool, firstFromAWorker);
        const auto load = [name] { return loadModule(name); };
        // result() blocks the main thread, so a worker's load has to finish without help from the
        // main event loop.
        QObject* first = firstFromAWorker ? QtConcurrent::run(load).result() : load();
        QVERIFY(first);
        // Holds for the worker's row too: the object must not stay tied to a pool thread.
        QCOMPARE(first->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(firstFromAWorker ? load() : QtConcurrent::run(load).result(), first);
    }

    void theRecorderModuleMakesTheSystemRecorder()
    {
        auto* module = loadModule<RecorderModule>(kRecorderModule);
        QVERIFY(module->makeRecorder() != nullptr);
    }

    void aMissingModuleSaysWhereItWasLookedFor()
    {
        try {
            loadModule(QStringLiteral("velloria-nothing"));
            QFAIL("a module that is not there loaded");
        } catch (const ModuleError& e) {
            const QString said = QString::fromUtf8(e.what());
            QVERIFY2(said.contains("velloria-nothing"), e.what());
            QVERIFY2(said.contains(QCoreApplication::applicationDirPath()), e.what());
            QVERIFY2(said.contains("/velloria"), e.what()); // the install tree's folder
        }
    }

    void aModuleOfAnotherKindIsRefused()
    {
        // The zip module exists and loads, so the error can only come from its type.
        QVERIFY_THROWS_EXCEPTION(ModuleError,
                                 loadModule<RecorderModule>(QStringLiteral("velloria-zip")));
    }
};

QTEST_GUILESS_MAIN(TestModules)
#include "tst_modules.moc"
