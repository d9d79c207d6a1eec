#pragma once

#include "ui/widgets/diary_page.h"

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace velloria {

class AppearanceSection;
class Button;
class DiaryStore;
class ExportSection;
class PrivacyControls;
class PrivacySection;
class ReminderSection;

// The account and the server: who is signed in, the server address with its connection test,
// and signing out. In the book it is the right-hand page (`embedded`); in a narrow window it lies
// on the page stack. It closes through its navigator.
class SettingsPage : public DiaryPage {
    Q_OBJECT
public:
    // With `privacy`, the page has the section "隐私与锁定" that sets the passcode.
    SettingsPage(DiaryStore& store, bool embedded, PrivacyControls* privacy = nullptr,
                 QWidget* parent = nullptr);

    OpenPage openPage() const override;

    static inline const QString kConnected = QStringLiteral("连接成功");
    static inline const QString kNotConnected = QStringLiteral("连接失败");
    static inline const QString kSaveFailed = QStringLiteral("保存失败，请稍后再试");
    static inline const QString kSignOutOffline =
        QStringLiteral("连不上服务器，仍要在本机退出登录吗？");

private:
    // The page's sections, top to bottom: the account and the server, signing out, the
    // diary's exports and copies.
    void buildServer(QWidget* body, QVBoxLayout* column);
    void buildSignOut(QWidget* body, QVBoxLayout* column);
    void buildPrivacy(QWidget* body, QVBoxLayout* column, PrivacyControls& privacy);
    void buildAppearance(QWidget* body, QVBoxLayout* column);
    void buildReminder(QWidget* body, QVBoxLayout* column);
    void buildExports(QWidget* body, QVBoxLayout* column);
    QCoro::Task<> _test();
    QCoro::Task<> _save();
    QCoro::Task<> _logout();
    void _exit() override;
    void showTestResult();

    // The state the design names keeps its names (`_`); the widgets that show it are `m_`.
    std::optional<QString> _testResult;
    QLineEdit* m_url = nullptr; // the server address being edited
    QLabel* m_result = nullptr;
    Button* m_testButton = nullptr;
    Button* m_saveButton = nullptr;
    Button* m_logoutButton = nullptr;
    ExportSection* m_exports = nullptr;
    PrivacySection* m_privacy = nullptr;
    AppearanceSection* m_appearance = nullptr;
    ReminderSection* m_reminder = nullptr;
};

} // namespace velloria
