// Start-up: open the diary, load the store, then show the interface.
#include "core/db.h"
#include "core/store.h"
#include "core/wait.h"
#include "platform/directories.h"
#include "platform/keychain_credential_store.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>

using namespace velloria;

int main(int argc, char** argv)
{
    // The toolkit first, so that platform services work before any screen exists. The app
    // has no organisation: its data lives in <data location>/Velloria.
    QApplication::setApplicationName(QStringLiteral("Velloria"));
    QApplication app(argc, argv);

    std::unique_ptr<DiaryStore> store;
    try {
        // The diary file, with its tables made on first open.
        const QString dir = appDataDirectory();
        std::shared_ptr<LocalDb> db =
            LocalDb::open(QDir(dir).filePath(QStringLiteral("diary_local.db")));

        // The store, loaded before anything is shown.
        store = std::make_unique<DiaryStore>(
            db, std::make_shared<KeychainCredentialStore>(QStringLiteral("Velloria")));
        awaitTask(store->load());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Velloria cannot start: %s\n", e.what());
        return 1;
    }

    // The interface.
    applyPaperTheme(app);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velloria"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
