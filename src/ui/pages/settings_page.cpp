#include "ui/pages/settings_page.h"

#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/export_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace velloria {

namespace {

constexpr char16_t kLogoutGlyph = 0xE9BA;

} // namespace

SettingsPage::SettingsPage(DiaryStore& store, bool embedded, QWidget* parent)
    : DiaryPage(store, embedded, parent)
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* title = new TitleBar(QStringLiteral("设置"), this);
    title->showBack(true);
    connect(title, &TitleBar::back, this, [this] { _exit(); });
    page->addWidget(title);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // a stop with nothing to say: Tab goes to the fields
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    const QString phone = m_store.phone();
    auto* account = new QLabel(
        QStringLiteral("当前账号：") + (phone.isEmpty() ? QStringLiteral("未登录") : phone), body);
    QFont accountFont = paperTheme().font(TextStyle::TitleMedium);
    accountFont.setPixelSize(17);
    accountFont.setWeight(QFont::DemiBold);
    account->setFont(accountFont);
    column->addWidget(account);

    auto* urlLabel = new QLabel(QStringLiteral("服务器地址"), body);
    urlLabel->setFont(paperTheme().font(TextStyle::LabelLarge));
    m_url = new QLineEdit(m_store.serverUrl(), body); // filled once; it does not follow the store
    m_url->setPlaceholderText(defaultServerUrl());
    m_url->setAccessibleName(urlLabel->text());
    m_url->setMinimumHeight(42);
    m_url->setTextMargins(8, 0, 8, 0); // as the sign-in fields
    urlLabel->setBuddy(m_url);
    auto* field = new QVBoxLayout;
    field->setSpacing(6);
    field->addWidget(urlLabel);
    field->addWidget(m_url);
    column->addLayout(field);

    auto* row = new QHBoxLayout;
    auto* test = new Button(QStringLiteral("测试连接"), ButtonKind::Outlined, body);
    m_result = new QLabel(body);
    m_result->setFont(paperTheme().font(TextStyle::BodyMedium));
    m_result->hide();
    auto* save = new Button(QStringLiteral("保存"), ButtonKind::Filled, body);
    row->addWidget(test);
    row->addSpacing(12);
    row->addWidget(m_result);
    row->addStretch(1);
    row->addWidget(save);
    column->addLayout(row);

    auto* divider = new QFrame(body);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* logout = new Button(QStringLiteral("退出登录"), ButtonKind::Text, body);
    logout->setIcon(glyphIcon(kLogoutGlyph, roleColor(ColorRole::Danger), 18));
    logout->setStyleSheet(
        logout->styleSheet() +
        QStringLiteral("QPushButton { %1 padding-left: 0; }").arg(sheet::text(ColorRole::Danger)));
    auto* logoutRow = new QHBoxLayout;
    logoutRow->addWidget(logout);
    logoutRow->addStretch(1);
    column->addLayout(logoutRow);

    auto* note =
        new QLabel(QStringLiteral("说明：密码在服务器端用 bcrypt 加密存储；日记与总结按账号隔离。"
                                  "API Key 只在服务器上。"),
                   body);
    note->setWordWrap(true);
    note->setFont(paperTheme().font(TextStyle::BodySmall));
    note->setStyleSheet(sheet::text(ColorRole::Muted));
    column->addWidget(note);

    auto* exportDivider = new QFrame(body);
    exportDivider->setFrameShape(QFrame::HLine);
    column->addWidget(exportDivider);
    auto* exports = new ExportSection(m_store, body);
    column->addWidget(exports);
    column->addStretch(1);

    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    connect(test, &QPushButton::clicked, this, [this] { _test(); });
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    connect(logout, &QPushButton::clicked, this, [this] { _logout(); });
    // Esc leaves the page as its back control does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { _exit(); });
    QWidget::setTabOrder(title->backButton(), m_url);
    QWidget::setTabOrder(m_url, test);
    QWidget::setTabOrder(test, save);
    QWidget::setTabOrder(save, logout);
    QWidget::setTabOrder(logout, exports->firstControl());
    remember();
}

QCoro::Task<> SettingsPage::_test()
{
    QPointer self(this);
    // The store's client of this moment: the address saved or restored, not the one typed.
    const std::shared_ptr<ApiClient> api = m_store.api();
    const bool up = api ? co_await api->ping() : false;
    if (!self) co_return;
    _testResult = up ? kConnected : kNotConnected;
    showTestResult();
}

void SettingsPage::showTestResult()
{
    m_result->setText(_testResult.value_or(QString()));
    m_result->setStyleSheet(
        sheet::text(_testResult == kConnected ? ColorRole::Success : ColorRole::Danger));
    m_result->setVisible(_testResult.has_value());
}

QCoro::Task<> SettingsPage::_save()
{
    QPointer self(this);
    bool saved = true;
    try {
        co_await m_store.saveSettings(m_url->text());
    } catch (const std::exception&) {
        saved = false; // the address is still in the field
    }
    if (!self) co_return;
    if (!saved) {
        showBottomMessage(this, kSaveFailed);
        co_return;
    }
    _exit();
}

QCoro::Task<> SettingsPage::_logout()
{
    QPointer self(this);
    bool unreachable = false;
    try {
        co_await m_store.logout();
    } catch (const ConnectionError&) {
        unreachable = true;
    } catch (const TimeoutError&) {
        unreachable = true;
    } catch (const std::exception&) {
        // The keychain failed after the sign-out: the store is signed out all the same.
    }
    if (!self) co_return;
    if (unreachable) {
        // Still signed in. Offer to forget the sign-in here without the server.
        const bool here = co_await confirm(this, QStringLiteral("退出登录"), kSignOutOffline,
                                           QStringLiteral("退出"));
        if (!self || !here) co_return;
        try {
            co_await m_store.logoutLocally();
        } catch (const std::exception&) {
            // As above: signed out in memory, the keychain's failure is not the page's to show.
        }
        if (!self) co_return;
    }
    _exit();
}

void SettingsPage::_exit()
{
    leave();
}

OpenPage SettingsPage::openPage() const
{
    OpenPage page;
    page.kind = OpenPage::Kind::Settings;
    return page;
}

} // namespace velloria
