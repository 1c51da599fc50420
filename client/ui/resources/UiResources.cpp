#include "UiResources.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// Q_INIT_RESOURCE declares the initialiser in the enclosing namespace, so it
// has to run from the global one.
static void registerUiResources()
{
    Q_INIT_RESOURCE(ui);
}

namespace zelvora {

namespace {

QString path(const QString& alias)
{
    return QStringLiteral(":/ui/") + alias;
}

QPixmap render(QSvgRenderer& renderer, QSize deviceSize)
{
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(deviceSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    return pixmap;
}

} // namespace

void initUiResources()
{
    static const bool registered = (registerUiResources(), true);
    Q_UNUSED(registered);
}

QPixmap uiPixmap(const QString& alias, qreal devicePixelRatio)
{
    initUiResources();
    QSvgRenderer renderer(path(alias));
    const QSize nominal = renderer.defaultSize();
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QPixmap pixmap = render(
        renderer, QSize(int(std::ceil(nominal.width() * ratio)), int(std::ceil(nominal.height() * ratio))));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon applicationIcon()
{
    initUiResources();
    // Scaled down to 16 pixels the large drawing blurs, so 16 has its own.
    QSvgRenderer small(path(QStringLiteral("app/icon16")));
    QSvgRenderer large(path(QStringLiteral("app/icon")));
    QIcon icon;
    icon.addPixmap(render(small, QSize(16, 16)));
    for (int side : {24, 32, 48, 64, 128, 256})
        icon.addPixmap(render(large, QSize(side, side)));
    return icon;
}

QCursor handCursor()
{
    return QCursor(uiPixmap(QStringLiteral("cursor/hand")), 5, 0);
}

} // namespace zelvora
