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
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<> start(RecordingSettings, QString) override { co_return; }
    QCoro::Task<std::optional<QString>> stop() override
    {
        QFile f(QDir::temp().filePath(QStringLiteral("voice_gallery.m4a")));
        f.open(QIODevice::WriteOnly);
        co_return f.fileName();
    }
    void release() override {}
};

QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setFont(paperTheme().font(TextStyle::LabelMedium));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(roleColor(ColorRole::Muted)).name()));
    return l;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyPaperTheme(app);
    // A server that accepts and never answers keeps the third button transcribing.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);
    auto api = std::make_shared<ApiClient>(
        QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), QString());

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
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new Button(QStringLiteral("保存"), ButtonKind::Filled));
    buttons->addWidget(new Button(QStringLiteral("重新整理"), ButtonKind::Outlined));
    buttons->addWidget(new Button(QStringLiteral("取消"), ButtonKind::Text));
    buttons->addStretch();
    body->addLayout(buttons);

    body->addWidget(caption(QStringLiteral("图标按钮与进度")));
    auto* icons = new QHBoxLayout;
    icons->addWidget(new IconButton(icon::add, QStringLiteral("写日记")));
    icons->addWidget(new IconButton(icon::deleteIcon, QStringLiteral("删除")));
    auto* offline = new IconButton(icon::cloudOff, QStringLiteral("同步失败"));
    offline->setGlyphColor(roleColor(ColorRole::Muted));
    icons->addWidget(offline);
    icons->addWidget(new Spinner(24, 2.5));
    icons->addWidget(new Spinner(16, 2));
    icons->addStretch();
    body->addLayout(icons);

    body->addWidget(caption(QStringLiteral("按住说话：空闲、录音、转写")));
    auto* voices = new QHBoxLayout;
    auto makeVoice = [&] {
        return new VoiceButton([api](QString path) { return api->transcribe(path); },
                               [] { return std::make_unique<StillRecorder>(); });
    };
    auto* idle = makeVoice();
    auto* recording = makeVoice();
    auto* transcribing = makeVoice();
    voices->addWidget(idle);
    voices->addWidget(recording);
    voices->addWidget(transcribing);
    voices->addStretch();
    body->addLayout(voices);

    body->addWidget(caption(QStringLiteral("字体")));
    auto* sample = new QLabel(QStringLiteral("今天去了公园，湖边的柳树发了新芽。"));
    sample->setFont(paperTheme().font(TextStyle::TitleLarge));
    body->addWidget(sample);
    auto* small = new QLabel(QStringLiteral("11月10日 周二 · 正文字号 16，墨色 #3E3A33"));
    small->setFont(paperTheme().font(TextStyle::BodyMedium));
    body->addWidget(small);
    body->addStretch();
    column->addLayout(body);
    root->addWidget(left, 1);

    auto* text = new QLabel(QStringLiteral("写在纸上的一天。\n风很大，\n心里很安静。"));
    text->setFont(paperTheme().font(TextStyle::BodyLarge));
    text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    text->setContentsMargins(48, 38, 48, 0);
    text->setStyleSheet(QStringLiteral("line-height: 30px;"));
    root->addWidget(new PaperPage(text, 30, 48), 1);

    window.show();
    // Hold the second and third button down, lift the third, so they show their phases; then
    // leave a bottom message showing.
    auto mouse = [](QWidget* target, QEvent::Type type) {
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    QTimer::singleShot(0, [&] {
        mouse(recording, QEvent::MouseButtonPress);
        mouse(transcribing, QEvent::MouseButtonPress);
        const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100;
        QTimer::singleShot(hold, [&] {
            mouse(transcribing, QEvent::MouseButtonRelease);
            showBottomMessage(&window, VoiceButton::kNoPermission);
        });
    });
    return app.exec();
}
