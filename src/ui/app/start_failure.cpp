/*
 * Turns an exception from start-up into words for the user and shows them in a window of their
 * own. describeStartFailure() picks title and text by the exception's type and, for the database,
 * its kind, then adds the exception's own message as the detail; showStartFailure() lays the three
 * out and runs the event loop until the window is closed. The two share nothing but the
 * StartFailure passed between them.
 */
#include "ui/app/start_failure.h"

#include "core/storage/db.h"
#include "platform/credential_store.h"
#include "platform/directories.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

namespace velloria {

namespace {

// Asks the system for the effective user, the one whose rights decide whether the folder can be
// written. Without an account entry it gives the text $USER, which the shell replaces when the
// command is pasted into a terminal.
QString userName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QStringLiteral("$USER");
}

// Both values go in through one arg() call, which fills the places in a single pass: a folder with
// "%2" in its name keeps it, where two chained calls would put the user name there. The quotes
// round %1 in the command keep a path such as /home/a/My Diary one argument.
StartFailure unwritable(const QString& folder)
{
    return {QStringLiteral("日记文件夹无法写入"),
            QStringLiteral("Velloria 要把日记保存在这个文件夹里，但无法写入：\n%1\n\n"
                           "请确认这个文件夹属于你的账户并且可以写入。如果曾用 sudo 运行过 "
                           "Velloria，可以在终端里运行：\nsudo chown -R %2 \"%1\"\n"
                           "然后重新打开 Velloria。")
                .arg(folder, userName()),
            {}};
}

} // namespace

// An empty title means that no case has matched yet, so each case must set one. The general text
// at the end then covers unknown exceptions and DbError::Kind::Other alike.
StartFailure describeStartFailure(const std::exception& error, const QString& dataDirectory)
{
    StartFailure failure;
    if (const auto* folder = dynamic_cast<const DataDirectoryError*>(&error)) {
        // The path comes from the error, because `dataDirectory` may still be empty when this step
        // fails. An empty path means that there is no folder to name.
        failure = folder->path.isEmpty()
                      ? StartFailure{QStringLiteral("找不到保存日记的位置"),
                                     QStringLiteral("这个系统没有给 Velloria 保存数据的文件夹。"
                                                    "请确认主目录存在并且可以写入，然后重新打开 "
                                                    "Velloria。"),
                                     {}}
                      : unwritable(folder->path);
    } else if (const auto* db = dynamic_cast<const DbError*>(&error)) {
        switch (db->kind) {
        case DbError::Kind::Unwritable:
            failure = unwritable(dataDirectory);
            break;
        case DbError::Kind::Full:
            failure = {QStringLiteral("磁盘已满"),
                       QStringLiteral("日记所在的磁盘没有空间了：\n%1\n\n请腾出一些空间，然后重新"
                                      "打开 Velloria。日记里已有的内容不受影响。")
                           .arg(dataDirectory),
                       {}};
            break;
        // From here on the texts name the database file, not its folder as the two cases above do.
        // The file name is spelled out in each text, so a change of that name has to be made here
        // too.
        case DbError::Kind::NotADiary:
            failure = {
                QStringLiteral("日记文件无法读取"),
                QStringLiteral("这个文件已损坏，或者不是 Velloria 的日记：\n%1\n\n请把它移到"
                               "别处保存（不要删除），然后重新打开 Velloria：登录后会从服务器"
                               "取回日记，也可以在设置里从备份恢复。")
                    .arg(dataDirectory + QStringLiteral("/diary_local.db")),
                {}};
            break;
        case DbError::Kind::Newer:
            failure = {QStringLiteral("需要更新 Velloria"),
                       QStringLiteral("这份日记是由更新版本的 Velloria 写的：\n%1\n\n"
                                      "请安装最新版本的 Velloria，再打开这份日记。")
                           .arg(dataDirectory + QStringLiteral("/diary_local.db")),
                       {}};
            break;
        case DbError::Kind::WrongKey:
            failure = {QStringLiteral("无法打开加密的日记"),
                       QStringLiteral("这份日记已经加密，没有能打开它的密钥：\n%1\n\n"
                                      "文件保持原样，没有改动。")
                           .arg(dataDirectory + QStringLiteral("/diary_local.db")),
                       {}};
            break;
        // Leaves the title empty on purpose, for the general text below.
        case DbError::Kind::Other:
            break;
        }
    } else if (dynamic_cast<const CredentialError*>(&error)) {
        failure = {QStringLiteral("无法使用系统钥匙串"),
                   QStringLiteral("Velloria 把登录信息保存在系统钥匙串里，但现在无法使用它。\n\n"
                                  "请确认钥匙串服务（例如 GNOME 钥匙串）正在运行并且已经解锁，"
                                  "然后重新打开 Velloria。"),
                   {}};
    }
    if (failure.title.isEmpty())
        failure = {QStringLiteral("Velloria 无法启动"),
                   QStringLiteral("打开日记时出错。请重新打开 Velloria；如果一直这样，"
                                  "请把下面的技术信息告诉我们。"),
                   {}};
    // Set last, because each case above assigns a whole StartFailure with an empty detail and
    // would wipe it.
    failure.detail = QString::fromUtf8(error.what());
    return failure;
}

// Needs the QApplication to exist and its loop not to be running yet: a second exec() on a running
// loop returns at once, and the window, a local object, would vanish with it.
void showStartFailure(const StartFailure& failure)
{
    // Drawn as the app's own dialogs are, and run by the application's own loop, so that a
    // request to quit (a logout, a signal) ends it too.
    QDialog window;
    window.setWindowTitle(failure.title);
    window.setMinimumWidth(520);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(28, 24, 28, 18);
    column->setSpacing(12);
    auto* heading = new QLabel(failure.title, &window);
    heading->setFont(paperTheme().font(TextStyle::HeadlineSmall));
    auto* body = new QLabel(failure.text, &window);
    body->setWordWrap(true);
    // Left to guess, a label could take a path or message with tags in it for rich text, and then
    // the line breaks would be lost as well.
    body->setTextFormat(Qt::PlainText);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setFont(paperTheme().font(TextStyle::BodyMedium));
    auto* detail = new QLabel(QStringLiteral("技术信息：%1").arg(failure.detail), &window);
    detail->setWordWrap(true);
    detail->setTextFormat(Qt::PlainText);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A copy of the theme's font, so the smaller size stays with this label.
    QFont small = paperTheme().font(TextStyle::BodyMedium);
    small.setPixelSize(13);
    detail->setFont(small);
    sheet::setText(detail, ColorRole::Muted);
    column->addWidget(heading);
    column->addWidget(body);
    column->addWidget(detail);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new Button(QStringLiteral("关闭"), ButtonKind::Filled, &window);
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, &window, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // Connected to finished and not to the button, so that Escape and the window's own close
    // control end the loop too.
    QObject::connect(&window, &QDialog::finished, qApp, &QCoreApplication::quit);
    window.show();
    close->setFocus(Qt::OtherFocusReason);
    QApplication::exec();
}

} // namespace velloria
