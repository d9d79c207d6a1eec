// One paint of a full-HD paper page (sheet, rules and grain), into an image as the window's
// backing store would be.
#include "bench_util.h"

#include "ui/widgets/paper_page.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace velloria;
using namespace velloria::bench;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const PaperPainter painter{30, 48};
    auto paint = [&] {
        QPainter p(&image);
        painter.paint(p, QSizeF(1920, 1080));
    };
    paint(); // warm up
    report("paper page paint, 1920x1080 (797 dots, 35 rules)", medianMs(51, paint), "ms", 2);
    report("  of which building the sheet",
           medianMs(51, [] { (void)PaperSheet::of(QSizeF(1920, 1080), 30, 48); }), "ms");
    return 0;
}
