/*
 * Runs the main window: a page stack whose bottom widget is the diary's home or, signed out, the
 * login page, and menus whose commands act on what is in view. buildHome() swaps that bottom
 * widget when the sign-in changes and gives the pages above it a new navigator. Store changes,
 * focus, page switches and some input events end in scheduleUpdate(), which gathers them into one
 * queued updateActions(); that reads the state afresh through timeline(), openPage() and the
 * focused widget. Requests to open something pass to the home and do nothing while signed out.
 */
#include "ui/app/diary_app.h"

#include "core/store/store.h"
#include "ui/app/responsive_home.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/timeline_page.h"
#include "ui/pages/writing_record_page.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/diary_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTextEdit>
#include <QTimer>

namespace velloria {

DiaryApp::DiaryApp(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder,
                   PrivacyControls* privacy, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_makeRecorder(std::move(makeRecorder)),
      m_privacy(privacy)
{
    setWindowTitle(QStringLiteral("Velloria"));
    setMinimumSize(360, 480);
    m_stack = new PageStack(this);
    setCentralWidget(m_stack);
    // The menus before the home: they measure nothing, so they are made while the system's fonts
    // may still be being read, which the home's first widget waits for.
    buildMenus();
    buildHome();
    updateActions();
    connect(&m_store, &DiaryStore::loggedInChanged, this, [this] { buildHome(); });
    connect(&m_store, &DiaryStore::changed, this, &DiaryApp::scheduleUpdate);
    connect(m_stack, &QStackedWidget::currentChanged, this, &DiaryApp::scheduleUpdate);
    connect(qApp, &QApplication::focusChanged, this, &DiaryApp::scheduleUpdate);
    qApp->installEventFilter(this); // pages shown and hidden change what the commands can do
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DiaryApp::keepDrafts);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { keepDrafts(); });
    // A window that is never painted (hidden, or on no screen) still brings the diary up to
    // date.
    QTimer::singleShot(kBackgroundAfterMs, this, [this] { m_store.startBackgroundWork(); });
}

void DiaryApp::buildMenus()
{
    struct Item {
        Command command;
        const char* menu;
        QString text;
        QKeySequence keys;
        QAction::MenuRole role = QAction::NoRole;
    };
    const Item items[] = {
        {Command::New, "日记", QStringLiteral("写一篇"), QKeySequence::New},
        {Command::Search, "日记", SearchPanel::kSearch, QKeySequence::Find},
        {Command::Save, "日记", QStringLiteral("保存"), QKeySequence::Save},
        {Command::Sync, "日记", QStringLiteral("立即同步"), QKeySequence(Qt::CTRL | Qt::Key_R)},
        // Cmd+Shift+C on macOS.
        {Command::Calendar, "日记", TimelinePage::kCalendar,
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
        {Command::WritingRecord, "日记", WritingRecordPage::kTitle, {}},
        // Qt::CTRL is Cmd on macOS: Cmd+, there, Ctrl+, elsewhere.
        {Command::Settings, "日记", QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
         QAction::PreferencesRole},
        // Cmd+L on macOS.
        {Command::Lock, "日记", QStringLiteral("立即锁定"), QKeySequence(Qt::CTRL | Qt::Key_L)},
        {Command::Undo, "编辑", QStringLiteral("撤销"), QKeySequence::Undo},
        {Command::Redo, "编辑", QStringLiteral("重做"), QKeySequence::Redo},
        {Command::Cut, "编辑", QStringLiteral("剪切"), QKeySequence::Cut},
        {Command::Copy, "编辑", QStringLiteral("复制"), QKeySequence::Copy},
        {Command::Paste, "编辑", QStringLiteral("粘贴"), QKeySequence::Paste},
        {Command::SelectAll, "编辑", QStringLiteral("全选"), QKeySequence::SelectAll},
        {Command::About, "帮助", kAboutTitle, QKeySequence(), QAction::AboutRole},
    };
    QHash<QString, QMenu*> menus;
    for (const Item& item : items) {
        const QString title = QString::fromUtf8(item.menu);
        // A reference into the hash: a title met for the first time gives a null entry, and
        // assigning the new menu fills it, so items with the same title share one menu.
        QMenu*& menu = menus[title];
        if (!menu) {
            menu = menuBar()->addMenu(title);
            // Called directly, not scheduled: the states must be right before the menu is drawn.
            connect(menu, &QMenu::aboutToShow, this, &DiaryApp::updateActions);
        }
        // A separator goes before these three, but not at the top of a menu: 设置 and 立即锁定 get one,
        // while 撤销 opens its menu and gets none.
        if (item.command == Command::Settings || item.command == Command::Lock ||
            item.command == Command::Undo)
            if (!menu->isEmpty()) menu->addSeparator();
        QAction* action = menu->addAction(item.text);
        action->setShortcut(item.keys);
        action->setMenuRole(item.role);
        // Also the window's own: the shortcuts work while the menu bar is hidden.
        addAction(action);
        const Command command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        m_actions.insert(command, action);
    }
}

ResponsiveHome* DiaryApp::diaryHome() const
{
    return qobject_cast<ResponsiveHome*>(m_home.data());
}

// Null while a page covers the home as well as while signed out, so the commands that use it act
// only on a timeline in view.
TimelinePage* DiaryApp::timeline() const
{
    ResponsiveHome* home = diaryHome();
    if (!home || m_stack->currentWidget() != home) return nullptr;
    return home->timeline();
}

void DiaryApp::run(Command command)
{
    // The edit commands call the slot by name, as QTextEdit and QLineEdit share these slot names
    // but no base class that declares them. With no focused widget both casts give null and
    // nothing happens.
    QWidget* focus = QApplication::focusWidget();
    const auto edit = [focus](const char* method) {
        if (qobject_cast<QTextEdit*>(focus) || qobject_cast<QLineEdit*>(focus))
            QMetaObject::invokeMethod(focus, method);
    };
    switch (command) {
    case Command::New:
        if (TimelinePage* t = timeline()) t->writeNew();
        break;
    case Command::Search:
        if (TimelinePage* t = timeline()) t->openSearch();
        break;
    case Command::Save:
        if (auto* page = qobject_cast<EntryPage*>(openPage())) page->save();
        break;
    case Command::Sync:
        if (TimelinePage* t = timeline()) t->refresh();
        break;
    case Command::Calendar:
        if (diaryHome()) openCalendar(today());
        break;
    case Command::WritingRecord:
        openWritingRecord();
        break;
    case Command::Settings:
        if (TimelinePage* t = timeline()) t->openSettings();
        // Asked for by the keyboard or the menu, the settings take the keyboard: its first field.
        if (DiaryPage* page = openPage()) page->setFocus(Qt::ShortcutFocusReason);
        break;
    case Command::Lock:
        // Asked again although the action gets disabled too: that follows in a queued update, so a
        // trigger can come in between.
        if (m_lockable) emit lockRequested();
        return; // the window may be gone
    case Command::Undo:
        edit("undo");
        break;
    case Command::Redo:
        edit("redo");
        break;
    case Command::Cut:
        edit("cut");
        break;
    case Command::Copy:
        edit("copy");
        break;
    case Command::Paste:
        edit("paste");
        break;
    case Command::SelectAll:
        edit("selectAll");
        break;
    case Command::About:
        showAbout();
        break;
    }
    scheduleUpdate();
}

void DiaryApp::setLockable(bool lockable)
{
    m_lockable = lockable;
    scheduleUpdate();
}

// Works out the states from scratch, so it may be called at any time and repeatedly. With a page
// over the home, New, Search, Sync and Settings are off while Calendar and WritingRecord stay on;
// signed out, all six are off.
void DiaryApp::updateActions()
{
    // Cleared first, so a change that comes after this asks for a new update. A timer already
    // queued still fires and merely repeats the work.
    m_updateScheduled = false;
    if (m_actions.isEmpty()) return;
    const bool diary = timeline() != nullptr;
    m_actions[Command::New]->setEnabled(diary);
    m_actions[Command::Search]->setEnabled(diary && m_store.search());
    m_actions[Command::Sync]->setEnabled(diary);
    m_actions[Command::Settings]->setEnabled(diary);
    m_actions[Command::Calendar]->setEnabled(diaryHome() != nullptr);
    m_actions[Command::WritingRecord]->setEnabled(diaryHome() != nullptr);
    m_actions[Command::Lock]->setEnabled(m_lockable);
    m_actions[Command::Save]->setEnabled(qobject_cast<EntryPage*>(openPage()) != nullptr);

    // The edit commands act on the focused text field, as far as it allows.
    QWidget* focus = QApplication::focusWidget();
    auto* text = qobject_cast<QTextEdit*>(focus);
    auto* line = qobject_cast<QLineEdit*>(focus);
    const bool readOnly = (text && text->isReadOnly()) || (line && line->isReadOnly());
    // `editable` implies that text or line is set, which the undo and redo lines below rely on:
    // with text null they use line unchecked.
    const bool editable = (text || line) && !readOnly;
    const bool hasText = text ? !text->document()->isEmpty() : line && !line->text().isEmpty();
    const bool selected =
        text ? text->textCursor().hasSelection() : line && line->hasSelectedText();
    // A field that hides what is typed, such as one for a password, gives nothing to the
    // clipboard; pasting into it stays allowed.
    const bool secret = line && line->echoMode() != QLineEdit::Normal;
    m_actions[Command::Undo]->setEnabled(
        editable && (text ? text->document()->isUndoAvailable() : line->isUndoAvailable()));
    m_actions[Command::Redo]->setEnabled(
        editable && (text ? text->document()->isRedoAvailable() : line->isRedoAvailable()));
    m_actions[Command::Cut]->setEnabled(editable && selected && !secret);
    m_actions[Command::Copy]->setEnabled((text || line) && selected && !secret);
    m_actions[Command::Paste]->setEnabled(editable);
    m_actions[Command::SelectAll]->setEnabled((text || line) && hasText);
}

// Several calls in one turn, say a store change with a focus change, give one update, run once
// control is back in the event loop. The window is the timer's context, so nothing runs if it is
// destroyed first.
void DiaryApp::scheduleUpdate()
{
    if (m_updateScheduled) return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, &DiaryApp::updateActions);
}

bool DiaryApp::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The first paint of any widget in this window counts; a dialog is its own window() and does
    // not. The constructor's timer makes the same call, so startBackgroundWork() can be called
    // twice, in either order.
    if (type == QEvent::Paint && !m_painted && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        m_painted = true;
        // Queued: it starts once this paint and the rest of the first frame are done.
        QMetaObject::invokeMethod(
            this, [this] { m_store.startBackgroundWork(); }, Qt::QueuedConnection);
    }
    // A key may be a command's shortcut: its state must be today's before Qt looks.
    if (type == QEvent::ShortcutOverride && m_updateScheduled) updateActions();
    if ((type == QEvent::Show || type == QEvent::Hide) && qobject_cast<DiaryPage*>(watched))
        scheduleUpdate();
    else if ((type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease) &&
             watched == QApplication::focusWidget())
        scheduleUpdate(); // a selection or an edit in the focused field
    return QMainWindow::eventFilter(watched, event);
}

void DiaryApp::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The narrow layout keeps its height for the diary; the shortcuts stay. (A native menu bar,
    // as on macOS, is the system's.)
    if (!menuBar()->isNativeMenuBar()) menuBar()->setVisible(width() >= ResponsiveHome::kBookWidth);
}

void DiaryApp::showAbout()
{
    auto* box = new QMessageBox(this);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(kAboutTitle);
    box->setIconPixmap(appIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<h3>Velloria %1</h3><p>一本会自己整理的日记。</p>")
                     .arg(QCoreApplication::applicationVersion().toHtmlEscaped()));
    box->setInformativeText(
        QStringLiteral("<p><b>字体与图标</b><br>"
                       "Material Icons、Material Icons Outlined（Google）：Apache License 2.0<br>"
                       "Noto Serif CJK、Noto Color Emoji（Google）：SIL Open Font License 1.1</p>"
                       "<p><b>使用的库</b><br>"
                       "Qt 6：GNU LGPL v3<br>"
                       "QCoro：MIT License<br>"
                       "SQLite：public domain<br>"
                       "SQLiteCpp：MIT License<br>"
                       "QtKeychain：BSD 3-Clause License<br>"
                       "nlohmann/json：MIT License<br>"
                       "MD4C：MIT License<br>"
                       "libzip：BSD 3-Clause License</p>"));
    box->setStandardButtons(QMessageBox::Ok);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("好"));
    box->open();
}

void DiaryApp::openItem(const TimelineItem& item, bool isNew)
{
    if (ResponsiveHome* home = diaryHome()) home->openItem(item, isNew);
}

void DiaryApp::openSettings()
{
    if (ResponsiveHome* home = diaryHome()) home->openSettings();
}

void DiaryApp::openCalendar(QDate day)
{
    if (ResponsiveHome* home = diaryHome()) home->openCalendar(day);
}

void DiaryApp::openWritingRecord()
{
    if (ResponsiveHome* home = diaryHome()) home->openWritingRecord();
}

void DiaryApp::showDay(QDate day)
{
    if (ResponsiveHome* home = diaryHome()) home->showDay(day);
}

// A page on the stack wins over the home's own page. If the top widget is no DiaryPage, the search
// goes on to the home; the result is null while signed out with nothing above the login page.
DiaryPage* DiaryApp::openPage() const
{
    // Over the home (a narrow window, or any window signed out), else the book's right page.
    if (m_stack->canPop())
        if (auto* page = qobject_cast<DiaryPage*>(m_stack->currentWidget())) return page;
    ResponsiveHome* home = diaryHome();
    return home ? home->openPage() : nullptr;
}

// A focused field gets the key first; it comes here when left unhandled. The page decides what
// leaving means, and the key counts as handled whatever it does.
void DiaryApp::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !event->modifiers()) {
        if (DiaryPage* page = openPage()) {
            page->exitPage();
            event->accept();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// Can run twice on one exit, from closeEvent() and then aboutToQuit. The page is asked before the
// flush, so that the flush comes after its latest typing is kept.
void DiaryApp::keepDrafts()
{
    // One page is open at most; a page another replaced keeps its typing as it is destroyed.
    if (auto* page = qobject_cast<EntryPage*>(openPage())) page->keepDraft();
    m_store.drafts().flush();
}

void DiaryApp::buildHome()
{
    ++m_builds;
    QWidget* home =
        m_store.loggedIn()
            ? static_cast<QWidget*>(new ResponsiveHome(m_store, m_makeRecorder, m_privacy))
            : new LoginPage(m_store);
    // Asked before the stack changes, since removing the current widget makes another current. On
    // the first build there is no old home, which counts as on top.
    const bool homeOnTop = !m_home || m_stack->currentWidget() == m_home;
    // New before old: a stack of [old, page] becomes [new, old, page], then [new, page], so the
    // home is at 0 again and the loop below can start at 1.
    m_stack->insertWidget(0, home);
    if (m_home) {
        m_stack->removeWidget(m_home);
        // Deleted later, so a call still running inside the old home can finish.
        m_home->deleteLater();
    }
    m_home = home;
    // The pages left open above the home close through the home that is there now.
    Navigator* navigator = this;
    if (ResponsiveHome* diary = diaryHome()) navigator = diary;
    for (int i = 1; i < m_stack->count(); ++i)
        if (auto* page = qobject_cast<DiaryPage*>(m_stack->widget(i)))
            page->setNavigator(navigator);
    if (homeOnTop) {
        m_stack->setCurrentWidget(home);
        home->setFocus();
    }
}

// Ignores a page that is not on top, so a second request to close the same page doesn't pop the
// one beneath it.
void DiaryApp::closePage(DiaryPage* page)
{
    if (m_stack->canPop() && m_stack->currentWidget() == page) m_stack->pop();
}

void DiaryApp::restoreWindow()
{
    const QByteArray saved = QSettings().value(kGeometryKey).toByteArray();
    if (!saved.isEmpty() && restoreGeometry(saved)) return;
    // Wide enough for the book, on a screen that has room for it.
    QSize size(1200, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // With 1366x728 available at the origin, the bound is 1326x668, so 1200x800 becomes
        // 1200x668, centred at 83,30. The minimum is applied last and wins on a tiny screen.
        size = size.boundedTo(room.size() - QSize(40, 60)).expandedTo(minimumSize());
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
    } else {
        resize(size);
    }
}

// show() covers a window that is hidden rather than minimized; raise() changes the stacking and
// activateWindow() asks for the keyboard, which the window system may refuse.
void DiaryApp::bringForward()
{
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void DiaryApp::closeEvent(QCloseEvent* event)
{
    keepDrafts();
    QSettings settings;
    settings.setValue(kGeometryKey, saveGeometry());
    // Written out now rather than at a later turn of the event loop, which may not come once the
    // window has closed.
    settings.sync();
    QMainWindow::closeEvent(event);
}

} // namespace velloria
