// velloria-gallery: the shared controls, a paper page and the voice button in each phase, for
// looking at the theme without a server. Not part of the app.
#include "core/sync/api.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/paper_page.h"
#include "ui/widgets/voice_button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTcpServer>
#include <QTimer>
#include <QVBoxLayout>

using namespace velloria;

namespace {

// A microphone that is always ready, so the button can be shown in every phase.
class StillRecorder : public AudioRecorder {
public:
    // Answers yes at once, without asking the platform.
    QCoro::Task<bool> hasPermission() override { co_return true; }
    // Records nothing and drops the path it is offered; stop() names a file of its own instead.
    QCoro::Task<> start(RecordingSettings, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        // Opening for writing creates the file or empties the one already there. The three
        // buttons' recorders share this name, so what is handed on for transcribing is an empty
        // file at a real path.
        QFile f(QDir::temp().filePath(QStringLiteral("voice_gallery.m4a")));
        f.open(QIODevice::WriteOnly);
        co_return f.fileName();
    }
    void release() override {}
};

// The label has no parent here: it gets one when the layout it joins belongs to a widget. Its
// colour is read from the theme once, as the label is made.
QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setFont(paperTheme().font(TextStyle::LabelMedium));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(roleColor(ColorRole::Muted)).name()));
    return l;
}

QLayout* buttonRow()
{
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new Button(QStringLiteral("保存"), ButtonKind::Filled));
    buttons->addWidget(new Button(QStringLiteral("重新整理"), ButtonKind::Outlined));
    buttons->addWidget(new Button(QStringLiteral("取消"), ButtonKind::Text));
    // The stretch takes the spare width, so the buttons stay together at the left.
    buttons->addStretch();
    return buttons;
}

QLayout* iconRow()
{
    auto* icons = new QHBoxLayout;
    icons->addWidget(new IconButton(icon::add, QStringLiteral("写日记")));
    icons->addWidget(new IconButton(icon::deleteIcon, QStringLiteral("删除")));
    auto* offline = new IconButton(icon::cloudOff, QStringLiteral("同步失败"));
    offline->setGlyphColor(ColorRole::Muted);
    icons->addWidget(offline);
    icons->addWidget(new Spinner(24, 2.5));
    icons->addWidget(new Spinner(16, 2));
    icons->addStretch();
    return icons;
}

// Three voice buttons, to be shown idle, recording and transcribing.
struct VoiceRow {
    // Has no parent until main() adds it to the page's column.
    QHBoxLayout* row = nullptr;
    // Order matters: main() takes index 1 as the button to keep recording and index 2 as the one
    // to release.
    QList<VoiceButton*> buttons;
};

VoiceRow voiceRow(const std::shared_ptr<ApiClient>& api)
{
    VoiceRow voices{new QHBoxLayout, {}};
    for (int i = 0; i < 3; ++i) {
        // The first callable holds its own share of the client, so the client lives as long as a
        // button can still send. The second makes a fresh recorder at each call and gives it away.
        voices.buttons << new VoiceButton([api](QString path) { return api->transcribe(path); },
                                          [] { return std::make_unique<StillRecorder>(); });
        voices.row->addWidget(voices.buttons.last());
    }
    voices.row->addStretch();
    return voices;
}

QLayout* fontSamples()
{
    auto* fonts = new QVBoxLayout;
    fonts->setSpacing(14);
    auto* sample = new QLabel(QStringLiteral("今天去了公园，湖边的柳树发了新芽。"));
    sample->setFont(paperTheme().font(TextStyle::TitleLarge));
    fonts->addWidget(sample);
    // The size and the colour named in this sample are plain text; nothing here reads them from
    // the theme.
    auto* small = new QLabel(QStringLiteral("11月10日 周二 · 正文字号 16，墨色 #3E3A33"));
    small->setFont(paperTheme().font(TextStyle::BodyMedium));
    fonts->addWidget(small);
    return fonts;
}

QWidget* paperSide()
{
    auto* text = new QLabel(QStringLiteral("写在纸上的一天。\n风很大，\n心里很安静。"));
    text->setFont(paperTheme().font(TextStyle::BodyLarge));
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->setContentsMargins(48, 38, 48, 0);
    text->setStyleSheet(QStringLiteral("line-height: 30px;"));
    // The 48 repeats the side margins given to the text above, so look at both when changing
    // either.
    return new PaperPage(text, 30, 48);
}

// Holds the second and third button down and lifts the third, so they show their phases; then
// leaves a bottom message showing.
void showPhases(QWidget* window, VoiceButton* recording, VoiceButton* transcribing)
{
    // Builds a left-button event at the widget's centre, which needs the widget laid out at its
    // final size. buttons() tells the state after the event: the left button for a press, none for
    // a release.
    const auto mouse = [](QWidget* target, QEvent::Type type) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        // Delivered before the call returns and not taken over by Qt, so an event on the stack
        // will do.
        QCoreApplication::sendEvent(target, &event);
    };
    mouse(recording, QEvent::MouseButtonPress);
    mouse(transcribing, QEvent::MouseButtonPress);
    // Lets the platform's hold interval pass with 100 ms to spare: an interval of 800 ms gives
    // 900.
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100;
    // With the window as context the timer dies with it, so the copied button pointers are not
    // used after their parent is gone.
    QTimer::singleShot(hold, window, [=] {
        // The second button gets no release, which leaves it held.
        mouse(transcribing, QEvent::MouseButtonRelease);
        showBottomMessage(window, VoiceButton::kNoPermission);
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyPaperTheme(app);
    // A server that accepts and never answers keeps the third button transcribing.
    QTcpServer silent;
    // No port is given, so the system picks a free one; listening must therefore come before
    // serverPort() is read for the address below.
    silent.listen(QHostAddress::LocalHost);
    auto api = std::make_shared<ApiClient>(
        QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), QString());

    // Declared after the application, the server and the client, so it is destroyed before them,
    // along with the widgets it owns.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Velloria gallery"));
    window.resize(1100, 720);
    auto* root = new QHBoxLayout(&window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 16);
    auto* bar = new TitleBar(QStringLiteral("十二月十六日"));
    bar->showBack(true);
    bar->addAction(new IconButton(icon::refresh, QStringLiteral("同步")));
    bar->addAction(new IconButton(icon::settings, QStringLiteral("设置")));
    column->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 8, 24, 0);
    body->setSpacing(14);
    body->addWidget(caption(QStringLiteral("按钮")));
    body->addLayout(buttonRow());
    body->addWidget(caption(QStringLiteral("图标按钮与进度")));
    body->addLayout(iconRow());
    body->addWidget(caption(QStringLiteral("按住说话：空闲、录音、转写")));
    const VoiceRow voices = voiceRow(api);
    body->addLayout(voices.row);
    body->addWidget(caption(QStringLiteral("字体")));
    body->addLayout(fontSamples());
    body->addStretch();
    column->addLayout(body);
    // Equal stretch on both sides: of the 1100 pixels each gets about 550.
    root->addWidget(left, 1);
    root->addWidget(paperSide(), 1);

    window.show();
    // Runs once the event loop turns, after show(), when the buttons have their sizes. The
    // references stay good because main() remains in exec().
    QTimer::singleShot(0, &window,
                       [&] { showPhases(&window, voices.buttons.at(1), voices.buttons.at(2)); });
    return app.exec();
}
