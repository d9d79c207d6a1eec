// Start-up: open the diary, load the store, then show the interface.
#include "core/archive/export.h"
#include "core/storage/db.h"
#include "core/store/store.h"
#include "core/util/wait.h"
#include "platform/directories.h"
#include "platform/keychain_credential_store.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "ui/app/diary_app.h"
#include "ui/app/start_failure.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

#include <malloc.h>
#include <sys/stat.h>

using namespace velloria;

namespace {
constexpr int kTidyAfterMs = 3000;
}

int main(int argc, char** argv)
{
#ifdef M_ARENA_MAX
    // The threads that work beside the interface (the loader, the search, the network, the
    // keychain's) allocate little and seldom at once: one heap for all of them holds less than
    // a heap of its own for each (glibc's default), which keeps what a thread freed for it alone.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Everything the app writes (the diary and its companions, recordings, exports) is for its
    // user alone.
    ::umask(077);
    // The toolkit first, so that platform services work before any screen exists. The data
    // lives in <data location>/Velloria; the settings file under the app's own organisation.
    QApplication::setOrganizationName(QStringLiteral("Velloria"));
    QApplication::setOrganizationDomain(QStringLiteral("velloria.app"));
    QApplication::setApplicationName(QStringLiteral("Velloria"));
    QApplication::setApplicationVersion(QStringLiteral(VELLORIA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.velloria.Velloria"));
    QApplication app(argc, argv);

    // A termination signal quits as closing the window does: open pages keep their drafts.
    QuitSignals quitSignals;
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<DiaryStore> store;
    QString dir;
    try {
        adoptSettingsWithoutOrganisation();
        // The diary file, with its tables made on first open, in a folder that only its user
        // reads. One process writes it: a second start brings the first window forward instead.
        dir = appDataDirectory();
        const QString path = QDir(dir).filePath(QStringLiteral("diary_local.db"));
        instance = std::make_unique<SingleInstance>(path);
        if (!instance->claim()) return 0;
        std::shared_ptr<LocalDb> db = LocalDb::open(path);
        if (db->readOnly())
            throw DbError("cannot write " + path.toStdString(), DbError::Kind::Unwritable);

        // The store, loaded before anything is shown; the rest of a large diary, the sign-in
        // token's read from the keychain and the first sync wait for the first paint. Unsaved
        // typing lives beside the diary.
        store = std::make_unique<DiaryStore>(
            db, std::make_shared<KeychainCredentialStore>(QStringLiteral("Velloria")));
        store->useDrafts(DraftStore::open(QDir(dir).filePath(QStringLiteral("drafts.db"))));
        store->useSearch(std::make_shared<DiarySearch>(DiarySearch::pathBeside(path), path));
        store->useBackups(std::make_shared<DiaryBackups>(path));
        awaitTask(store->load(DiaryStore::Background::OnRequest));
    } catch (const std::exception& e) {
        // Said on the terminal for whoever started it there, and in a window for everyone.
        std::fprintf(stderr, "Velloria cannot start: %s\n", e.what());
        std::fflush(stderr);
        applyPaperTheme(app);
        showStartFailure(describeStartFailure(e, dir));
        return 1;
    }

    // The interface, with the store behind every screen.
    applyPaperTheme(app);
    app.setWindowIcon(appIcon());
    DiaryApp window(*store);
    QObject::connect(instance.get(), &SingleInstance::activationRequested, &window,
                     &DiaryApp::bringForward);
    window.restoreWindow();
    window.show();
    // What an export killed half-way left in the user's folder goes, off the first screen's way.
    QTimer::singleShot(kTidyAfterMs, &app, [] {
        QFuture<void> tidying = QtConcurrent::run(removeUnfinishedExports);
        Q_UNUSED(tidying);
    });
    return app.exec();
}
