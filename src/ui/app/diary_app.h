#pragma once

#include "ui/widgets/navigator.h"
#include "ui/widgets/voice_button.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

namespace velloria {

class DiaryPage;
class DiaryStore;
class PrivacyControls;
class PageStack;
class ResponsiveHome;
class TimelinePage;

// The app's window, titled "Velloria": the sign-in page while nobody is signed in, the diary's
// home otherwise. It follows the store's sign-in state alone, so a sign-out (or a sync the
// server refuses) brings the sign-in page without any page navigating. In a narrow window pages
// lie on its page stack above the home; a swap replaces only the home beneath them, and hands
// them to the new one. Signed out, it is itself their navigator: they close, and nothing opens
// until the diary's home is back. Once its first screen is painted it starts the store's
// background work.
class DiaryApp : public QMainWindow, public Navigator {
    Q_OBJECT
public:
    explicit DiaryApp(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder = {},
                      PrivacyControls* privacy = nullptr, QWidget* parent = nullptr);

    PageStack* stack() const { return m_stack; }
    // The ResponsiveHome or the LoginPage at the bottom of the stack.
    QWidget* home() const { return m_home; }
    // How many times the home has been built.
    int builds() const { return m_builds; }

    // Restores the window's last size and place from the app's settings, or opens it wide
    // enough for the book where the screen allows.
    void restoreWindow();
    // Brings the window to the front (a second start of the app asks for this).
    void bringForward();
    // Writes the open entry page's typing as its draft and waits until it is on disk: the
    // window closes, the app quits or the session ends.
    void keepDrafts();

    // Openings go to the diary's home; signed out, there is none to open anything.
    void openItem(const TimelineItem& item, bool isNew) override;
    void openSettings() override;
    void openCalendar(QDate day) override;
    void openWritingRecord() override;
    void showDay(QDate day) override;
    void closePage(DiaryPage* page) override;
    // The entry, summary or settings page open now, in the book or over the timeline.
    DiaryPage* openPage() const override;

    // The window's commands, in its menu bar and with their shortcuts (one object each).
    enum class Command {
        New,
        Search,
        Save,
        Sync,
        Settings,
        Calendar,
        WritingRecord,
        Lock,
        Undo,
        Redo,
        Cut,
        Copy,
        Paste,
        SelectAll,
        About
    };
    Q_ENUM(Command)
    QAction* action(Command command) const { return m_actions.value(command); }
    // Enables each command where it can act, now (it also follows the window by itself).
    void updateActions();
    // Whether "立即锁定" can act: a passcode is set.
    void setLockable(bool lockable);

signals:
    // "立即锁定" was chosen.
    void lockRequested();

public:
    static inline const QString kAboutTitle = QStringLiteral("关于 Velloria");

    // Where the window's size and place are kept: the app's settings, never the diary.
    static inline const QString kGeometryKey = QStringLiteral("window/geometry");
    // The latest the store's background work starts when no paint has come.
    static constexpr int kBackgroundAfterMs = 1000;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Esc leaves the open page wherever the focus is; a page's own Esc comes first.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildHome();
    // The diary's home: none while signed out.
    ResponsiveHome* diaryHome() const;
    void buildMenus();
    void run(Command command);
    // The timeline the commands act on: none while signed out or covered by a page.
    TimelinePage* timeline() const;
    // Recomputes the commands' states once control is back in the event loop.
    void scheduleUpdate();
    void showAbout();

    DiaryStore& m_store;
    const VoiceButton::RecorderFactory m_makeRecorder;
    PrivacyControls* const m_privacy; // the settings' privacy section: none in tests
    PageStack* m_stack = nullptr;
    QPointer<QWidget> m_home;
    int m_builds = 0;
    QHash<Command, QAction*> m_actions;
    bool m_updateScheduled = false;
    bool m_lockable = false;
    // The store's background work (the rest of the diary, the first sync) waits for the first
    // paint, so that nothing the first screen does not show runs before it.
    bool m_painted = false;
};

} // namespace velloria
