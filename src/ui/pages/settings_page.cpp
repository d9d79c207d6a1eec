/*
 * Builds the settings page as one scrolling column of sections and carries out the server test,
 * the saving of the address and the sign-out. The constructor calls the build methods in the order
 * the sections appear, then links their controls into a tab order, which needs the widgets those
 * methods create. The three actions are coroutines that wait on the store and check that the page
 * still exists before touching it again. A successful save and a completed sign-out both end in
 * _exit(), while a failed save or a declined offline sign-out leaves the page open.
 */
#include "ui/pages/settings_page.h"

#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/appearance_section.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/export_section.h"
#include "ui/widgets/privacy_section.h"
#include "ui/widgets/reminder_section.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace velloria {

namespace {

constexpr char16_t kLogoutGlyph = 0xE9BA;

// A rule across the page, before a section of its own.
void addRule(QWidget* body, QVBoxLayout* column)
{
    auto* rule = new QFrame(body);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
}

} // namespace

SettingsPage::SettingsPage(DiaryStore& store, bool embedded, PrivacyControls* privacy,
                           QWidget* parent)
    : DiaryPage(store, embedded, parent)
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    TitleBar* title = addTitleBar(page, QStringLiteral("设置"));

    auto* scroll = new QScrollArea(this);
    // The body takes the width of the view, so wrapped text such as the note under the sign-out
    // button breaks at the page's edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // a stop with nothing to say: Tab goes to the fields
    // The slim bar of the timeline and the entry, not the style's own.
    sheet::set(scroll->verticalScrollBar(), [] { return sheet::slimScrollBar(10, 2, 32); });
    // It has no parent yet; the scroll area takes ownership in setWidget() below.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    buildServer(body, column);
    buildSignOut(body, column);
    // The privacy section is optional. Without controls it is not built, and the tab order below
    // leaves it out.
    if (privacy) buildPrivacy(body, column, *privacy);
    buildAppearance(body, column);
    buildReminder(body, column);
    buildExports(body, column);
    // This has to follow buildExports(), which creates m_exports. The notice depends on a passcode
    // being set at the time the page is built.
    if (privacy && privacy->hasPasscode()) m_exports->sayExportsArePlain();
    column->addStretch(1);
    // The layout is filled before the body is handed over, as QScrollArea asks for the layout to
    // be in place by then.
    scroll->setWidget(body);
    page->addWidget(scroll, 1);

    // setTabOrder() needs both widgets in the same window, so this comes after the body has joined
    // the scroll area. The list must follow the order on screen; a control added to a section has
    // to be added here too if Tab is to reach it in its place.
    QList<QWidget*> order{title->backButton(), m_url, m_testButton, m_saveButton, m_logoutButton};
    if (m_privacy) order << m_privacy->firstControl();
    order << m_appearance->button(Appearance::Choice::FollowSystem)
          << m_appearance->button(Appearance::Choice::Light)
          << m_appearance->button(Appearance::Choice::Dark);
    order << m_reminder->enabledBox() << m_reminder->timeField();
    order << m_exports->firstControl();
    // Neighbours are linked in pairs from the front: back button to address, address to test
    // button, and so on. Starting at 1 gives the first widget a successor and no predecessor.
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    remember();
}

void SettingsPage::buildServer(QWidget* body, QVBoxLayout* column)
{
    // Who is signed in, and the server's address with its test.
    const QString phone = m_store.phone();
    // An empty phone number means nobody is signed in, and the label says so instead of ending
    // after the colon.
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
    // The default address shows through when the field is empty; it is a hint and not the field's
    // text, so _save() would pass an empty string.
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
    m_testButton = new Button(QStringLiteral("测试连接"), ButtonKind::Outlined, body);
    m_result = new QLabel(body);
    m_result->setFont(paperTheme().font(TextStyle::BodyMedium));
    // The label stays hidden until showTestResult() has an outcome to put in it.
    m_result->hide();
    m_saveButton = new Button(QStringLiteral("保存"), ButtonKind::Filled, body);
    row->addWidget(m_testButton);
    row->addSpacing(12);
    row->addWidget(m_result);
    row->addStretch(1);
    row->addWidget(m_saveButton);
    column->addLayout(row);
    connect(m_testButton, &QPushButton::clicked, this, [this] { _test(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
}

void SettingsPage::buildSignOut(QWidget* body, QVBoxLayout* column)
{
    addRule(body, column);

    m_logoutButton = new Button(QStringLiteral("退出登录"), ButtonKind::Text, body);
    m_logoutButton->setIcon(glyphIcon(kLogoutGlyph, ColorRole::Danger));
    m_logoutButton->addSheet([] {
        return QStringLiteral("QPushButton { %1 padding-left: 0; }")
            .arg(sheet::text(ColorRole::Danger));
    });
    auto* logoutRow = new QHBoxLayout;
    logoutRow->addWidget(m_logoutButton);
    logoutRow->addStretch(1);
    column->addLayout(logoutRow);
    connect(m_logoutButton, &QPushButton::clicked, this, [this] { _logout(); });

    auto* note =
        new QLabel(QStringLiteral("说明：密码在服务器端用 bcrypt 加密存储；日记与总结按账号隔离。"
                                  "API Key 只在服务器上。"),
                   body);
    note->setWordWrap(true);
    note->setFont(paperTheme().font(TextStyle::BodySmall));
    sheet::setText(note, ColorRole::Muted);
    column->addWidget(note);
}

void SettingsPage::buildPrivacy(QWidget* body, QVBoxLayout* column, PrivacyControls& privacy)
{
    addRule(body, column);
    m_privacy = new PrivacySection(privacy, body);
    column->addWidget(m_privacy);
}

void SettingsPage::buildAppearance(QWidget* body, QVBoxLayout* column)
{
    addRule(body, column);
    m_appearance = new AppearanceSection(Appearance::instance(), body);
    column->addWidget(m_appearance);
}

void SettingsPage::buildReminder(QWidget* body, QVBoxLayout* column)
{
    addRule(body, column);
    m_reminder = new ReminderSection(body);
    column->addWidget(m_reminder);
}

void SettingsPage::buildExports(QWidget* body, QVBoxLayout* column)
{
    addRule(body, column);
    m_exports = new ExportSection(m_store, body);
    column->addWidget(m_exports);
}

QCoro::Task<> SettingsPage::_test()
{
    // The test may outlast the page, for instance when the user goes back while the server is slow
    // to answer. Without the check, _testResult would be written into a destroyed object.
    QPointer self(this);
    // The store's server of this moment: the address saved or restored, not the one typed.
    const bool up = co_await m_store.ping();
    if (!self) co_return;
    _testResult = up ? kConnected : kNotConnected;
    showTestResult();
}

void SettingsPage::showTestResult()
{
    m_result->setText(_testResult.value_or(QString()));
    // An empty optional never equals kConnected, so it takes the danger colour, but the next line
    // hides the label in that case.
    sheet::setText(m_result, _testResult == kConnected ? ColorRole::Success : ColorRole::Danger);
    m_result->setVisible(_testResult.has_value());
}

QCoro::Task<> SettingsPage::_save()
{
    QPointer self(this);
    // The outcome is carried out of the handler in a flag, so one check of self covers success and
    // failure before either touches the page.
    bool saved = true;
    try {
        co_await m_store.saveSettings(m_url->text());
    } catch (const std::exception&) {
        saved = false; // the address is still in the field
    }
    if (!self) co_return;
    if (!saved) {
        // The page stays open after a failure, so the user can correct the address or try again
        // without typing it anew.
        showBottomMessage(this, kSaveFailed);
        co_return;
    }
    _exit();
}

QCoro::Task<> SettingsPage::_logout()
{
    QPointer self(this);
    // C++ does not allow co_await inside a catch handler, so the handlers just note that the
    // server was out of reach and the question is asked after them.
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
        // The page may also go away while the question is open, hence a second check. Answering no
        // changes nothing: the user remains signed in and on this page.
        if (!self || !here) co_return;
        try {
            co_await m_store.logoutLocally();
        } catch (const std::exception&) {
            // As above: signed out in memory, the keychain's failure is not the page's to show.
        }
        if (!self) co_return;
    }
    // Reached after the server's sign-out, after the local one, and after a failure that still
    // left the store signed out.
    _exit();
}

void SettingsPage::_exit()
{
    leave();
}

OpenPage SettingsPage::openPage() const
{
    OpenPage page;
    // The kind is the one field set here; the rest of OpenPage keeps its defaults.
    page.kind = OpenPage::Kind::Settings;
    return page;
}

} // namespace velloria
