// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Renders the program's SVG icon to the PNG sizes of the desktop's icon theme, with the same SVG renderer
// that draws it in the window. Run while building: zelvora-render-icon ICON.svg SIZE OUT.png

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool sizeRead = false;
    const int size = args.size() == 4 ? args[2].toInt(&sizeRead) : 0;
    if (!sizeRead || size < 1 || size > 1024) {
        std::fputs("usage: zelvora-render-icon ICON.svg SIZE OUT.png (SIZE from 1 to 1024)\n", stderr);
        return 2;
    }
    QSvgRenderer svg(args[1]);
    if (!svg.isValid()) {
        std::fprintf(stderr, "zelvora-render-icon: %s is not an SVG picture it can draw\n",
                     qPrintable(args[1]));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    if (!image.save(args[3], "PNG")) {
        std::fprintf(stderr, "zelvora-render-icon: cannot write %s\n", qPrintable(args[3]));
        return 1;
    }
    return 0;
}
