#include "ui/app/diary_app.h"

#include "core/store.h"
#include "ui/app/responsive_home.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/login_page.h"
#include "ui/widgets/book_shell.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/diary_page.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QSettings>
#include <QStyle>

namespace velloria {

DiaryApp::DiaryApp(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder, QWidget* parent)
    : QMainWindow(parent), m_store(store), m_makeRecorder(std::move(makeRecorder))
{
    setWindowTitle(QStringLiteral("Velloria"));
    setMinimumSize(360, 480);
    m_stack = new PageStack(this);
    setCentralWidget(m_stack);
    buildHome();
    connect(&m_store, &DiaryStore::loggedInChanged, this, [this] { buildHome(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DiaryApp::keepDrafts);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { keepDrafts(); });
}

DiaryPage* DiaryApp::openPage() const
{
    if (m_stack->count() > 1)
        if (auto* page = qobject_cast<DiaryPage*>(m_stack->currentWidget())) return page;
    if (auto* home = qobject_cast<ResponsiveHome*>(m_home.data()))
        if (auto* book = qobject_cast<BookShell*>(home->current()))
            return qobject_cast<DiaryPage*>(book->rightPage());
    return nullptr;
}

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

void DiaryApp::keepDrafts()
{
    for (EntryPage* page : findChildren<EntryPage*>())
        page->keepDraft();
    m_store.drafts().flush();
}

void DiaryApp::buildHome()
{
    ++m_builds;
    QWidget* home = m_store.loggedIn()
                        ? static_cast<QWidget*>(new ResponsiveHome(m_store, m_makeRecorder))
                        : new LoginPage(m_store);
    const bool homeOnTop = !m_home || m_stack->currentWidget() == m_home;
    m_stack->insertWidget(0, home);
    if (m_home) {
        m_stack->removeWidget(m_home);
        m_home->deleteLater();
    }
    m_home = home;
    if (homeOnTop) {
        m_stack->setCurrentWidget(home);
        home->setFocus();
    }
}

void DiaryApp::restoreWindow()
{
    const QByteArray saved = QSettings().value(kGeometryKey).toByteArray();
    if (!saved.isEmpty() && restoreGeometry(saved)) return;
    // Wide enough for the book, on a screen that has room for it.
    QSize size(1200, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        size = size.boundedTo(room.size() - QSize(40, 60)).expandedTo(minimumSize());
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
    } else {
        resize(size);
    }
}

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
    settings.sync();
    QMainWindow::closeEvent(event);
}

} // namespace velloria
