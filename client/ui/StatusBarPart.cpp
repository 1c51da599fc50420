// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// SBar1, the status bar of the main window.
#include "StatusBarPart.h"

#include "FormWidgets.h"
#include "UiResources.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

StatusBarPart::StatusBarPart(QWidget* parent)
    : QObject(parent)
    , m_sbar(new StatusBar(parent))
    , m_mi(zelvora::handCursor())
{
    m_sbar->setObjectName(u"SBar1"_s);
    m_sbar->setToolTip(u"访问Varnolt网站"_s);
    const qreal ratio = m_sbar->devicePixelRatioF();
    const QString pictures[] = {u"status/failure"_s, u"status/success"_s, u"status/busy1"_s,
                                u"status/busy2"_s,   u"status/busy3"_s,   u"status/busy4"_s};
    // The order of pictures fixes the icon numbers: 0 failure, 1 success, 2 to 5 the busy frames.
    // Each is drawn at the bar's device pixel ratio.
    for (std::size_t i = 0; i < m_icons.size(); ++i)
        m_icons[i] = uiPixmap(pictures[i], ratio);
    connect(new ClickWatcher(m_sbar), &ClickWatcher::clicked, this, &StatusBarPart::clicked);
}

void StatusBarPart::giveHandCursor()
{
    m_cursor = m_mi;
    // Re-applies the current pointer, so a bar already set to Custom shows the hand at once.
    setStatusPointer(m_pointer);
}

void StatusBarPart::showStatus(const QString& text, int icon)
{
    m_sbar->text()->setText(text);
    setStatusIcon(icon);
}

QString StatusBarPart::statusText() const
{
    return m_sbar->text()->text();
}

void StatusBarPart::setStatusIcon(int icon)
{
    // std::array::at throws std::out_of_range for an icon outside 0 to 5. The chosen pixmap is
    // kept as well as shown, so that statusIcon() can tell which one is beside the text.
    m_shownPicture = m_icons.at(std::size_t(icon));
    m_sbar->picture()->setPixmap(m_shownPicture);
}

int StatusBarPart::statusIcon() const
{
    // -1 until setStatusIcon() has run once.
    if (m_shownPicture.isNull())
        return -1;
    for (std::size_t i = 0; i < m_icons.size(); ++i) {
        // The shown pixmap is a copy of one of m_icons, and Qt copies share a cache key. This
        // finds its index without comparing pixels.
        if (m_icons[i].cacheKey() == m_shownPicture.cacheKey())
            return int(i);
    }
    return -1;
}

StatusPointer StatusBarPart::statusPointer() const
{
    return m_pointer;
}

void StatusBarPart::setStatusPointer(StatusPointer pointer)
{
    m_pointer = pointer;
    // Custom shows nothing until giveHandCursor() has stored a cursor. Until then, and for every
    // other pointer, the bar takes its parent's cursor.
    if (pointer == StatusPointer::Custom && m_cursor)
        m_sbar->setCursor(*m_cursor);
    else
        m_sbar->unsetCursor();
}

} // namespace zelvora
