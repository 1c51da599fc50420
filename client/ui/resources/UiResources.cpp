// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT

#include "UiResources.h"

#include <QHash>
#include <QIconEngine>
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

namespace {

// The window icon, drawn from its pictures at the size asked for when it is first asked for: the 16-pixel
// drawing up to 20 pixels, the large one above. No sizes are offered, so that a platform that wants pixmaps
// for the window manager asks for the few it uses instead of every size there could be.
class AppIconEngine final : public QIconEngine
{
public:
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override
    {
        const QSize device(qRound(size.width() * scale), qRound(size.height() * scale));
        const quint64 key = (quint64(quint32(device.width())) << 32) | quint32(device.height());
        auto cached = m_pixmaps.constFind(key);
        if (cached == m_pixmaps.constEnd()) {
            const bool small = qMax(device.width(), device.height()) <= 20;
            QSvgRenderer renderer(path(small ? QStringLiteral("app/icon16") : QStringLiteral("app/icon")));
            cached = m_pixmaps.insert(key, render(renderer, device));
        }
        QPixmap pixmap = *cached;
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size(), mode, state, scale));
    }

    QIconEngine* clone() const override { return new AppIconEngine(*this); }
    QString key() const override { return QStringLiteral("zelvora-app-icon"); }

private:
    QHash<quint64, QPixmap> m_pixmaps;
};

} // namespace

QIcon applicationIcon()
{
    initUiResources();
    return QIcon(new AppIconEngine);
}

QCursor handCursor()
{
    return QCursor(uiPixmap(QStringLiteral("cursor/hand")), 5, 0);
}

} // namespace zelvora
