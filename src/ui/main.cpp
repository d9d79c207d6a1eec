// Start-up: the lock page when a passcode is set, else the diary opened, loaded and shown.
#include "core/archive/export.h"
#include "core/storage/db.h"
#include "platform/directories.h"
#include "platform/quit_signals.h"
#include "platform/single_instance.h"
#include "platform/system_appearance.h"
#include "platform/system_credential_store.h"
#include "platform/system_fonts.h"
#include "platform/system_lock_triggers.h"
#include "platform/system_notifier.h"
#include "ui/app/appearance.h"
#include "ui/app/diary_lock.h"
#include "ui/app/start_failure.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include <malloc.h>
#include <sys/stat.h>

using namespace velloria;

namespace {
constexpr int kTidyAfterMs = 3000;
constexpr int kTriggersAfterMs = 1000;
constexpr int kAfterFirstScreenMs = 200;
} // namespace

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
    // The system's fonts are read beside the toolkit's start and the first window's making,
    // rather than at the first text (the first widget polished waits for them).
    SystemFonts fonts;
    // The data lives in <data location>/Velloria; the settings file under the app's own
    // organisation.
    QApplication::setOrganizationName(QStringLiteral("Velloria"));
    QApplication::setOrganizationDomain(QStringLiteral("velloria.app"));
    QApplication::setApplicationName(QStringLiteral("Velloria"));
    QApplication::setApplicationVersion(QStringLiteral(VELLORIA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.velloria.Velloria"));
    // Before the toolkit, which needs neither: the diary file, with its tables made on first
    // open, in a folder that only its user reads, held by this process (one process writes it:
    // a second start brings the first window forward instead), and without a passcode its files
    // opened on a worker meanwhile. What fails is said once the toolkit can say it.
    QString dir;
    QString path;
    std::unique_ptr<SingleInstance> instance;
    std::optional<DiaryLock::Opening> opening;
    bool held = true;
    std::exception_ptr failed;
    try {
        dir = appDataDirectory();
        path = QDir(dir).filePath(QStringLiteral("diary_local.db"));
        instance = std::make_unique<SingleInstance>(path);
        held = instance->hold();
        if (held) opening = DiaryLock::beginOpening(path);
    } catch (...) {
        failed = std::current_exception();
    }
    // The toolkit, so that platform services work before any screen exists.
    QApplication app(argc, argv);
    if (!held) {
        instance->bringFirstForward();
        return 0;
    }

    // A termination signal quits as closing the window does: open pages keep their drafts.
    QuitSignals quitSignals;
    std::unique_ptr<DiaryLock> diary;
    adoptSettingsWithoutOrganisation();
    // The look before any window: the first may be the lock page, the diary's or a failure's.
    // Its scheme is the one painted last; the desktop's word on it comes after the first paint.
    bool looked = false;
    const auto applyLook = [&app, &looked] {
        if (std::exchange(looked, true)) return;
        applyPaperTheme(app, Appearance::atStart());
    };
    try {
        if (failed) std::rethrow_exception(failed);
        // The diary behind its passcode when one is set: the lock page first. Without one the
        // diary opens and shows at once.
        const QString service = QStringLiteral("Velloria");
        std::shared_ptr<CredentialStore> keychain = makeSystemCredentialStore(service);
        diary = std::make_unique<DiaryLock>(path, keychain,
                                            makeUnlockCredentialStore(keychain, service));
        // The files go on opening while the look is set up and the system's fonts are read:
        // none of the three waits for another until the first window's first widget is
        // polished.
        diary->prepare(std::move(opening));
        applyLook();
        diary->start();
    } catch (const std::exception& e) {
        applyLook();
        app.setWindowIcon(appIcon());
        // Said on the terminal for whoever started it there, and in a window for everyone.
        std::fprintf(stderr, "Velloria cannot start: %s\n", e.what());
        std::fflush(stderr);
        showStartFailure(describeStartFailure(e, dir));
        return 1;
    }
    QObject::connect(instance.get(), &SingleInstance::activationRequested, diary.get(),
                     &DiaryLock::bringForward);
    // A moment after the event loop begins, by when the first screen is painted: the window's
    // icon (for the window list and the task bar; the first frame does not show it, and it
    // applies to windows already open), and the socket a later start knocks on (for ten
    // seconds) to bring this window forward.
    QTimer::singleShot(kAfterFirstScreenMs, &app, [&app, &instance] {
        app.setWindowIcon(appIcon());
        instance->listen();
    });
    // The system's reasons to lock (the screen locks, the machine sleeps) are listened to once
    // the first screen is up: connecting to the buses is not the first screen's work.
    // So is the desktop's notification server, for the daily reminder, and its light or dark,
    // which a desktop portal may take most of a minute to tell.
    QTimer::singleShot(kTriggersAfterMs, diary.get(), [&diary] {
        diary->useTriggers(makeSystemLockTriggers());
        diary->useNotifier(makeSystemNotifier());
        Appearance::instance().follow(makeSystemAppearance());
    });
    // What an export killed half-way left in the user's folder goes, off the first screen's way.
    QTimer::singleShot(kTidyAfterMs, &app, [] {
        QFuture<void> tidying = QtConcurrent::run(removeUnfinishedExports);
        Q_UNUSED(tidying);
    });
    return app.exec();
}
