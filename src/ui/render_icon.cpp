// A build tool: renders the app's SVG icon as PNGs of the given sizes, so that the app shows its
// window icon without loading Qt Svg.
//   velloria-render-icon ICON.svg OUT_DIR SIZE...   writes OUT_DIR/velloria-SIZE.png
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: velloria-render-icon ICON.svg OUT_DIR SIZE...\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "velloria-render-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        const QString path = out.filePath(QStringLiteral("velloria-%1.png").arg(size));
        if (size <= 0 || !image.save(path)) {
            std::fprintf(stderr, "velloria-render-icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
