// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The pictures the main window holds: status icons, busy frames, the hand
// cursor and the window icon.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace zelvora {

// Registers the pictures under ":/ui/". They live in a static library, whose
// resource object the linker drops unless something refers to it, so call this
// once at start-up before loading one by path (QPixmap(":/ui/status/busy1")).
// The functions below call it themselves. Safe to call more than once.
//
// Aliases and nominal sizes:
//   status/failure  16 x 16  red cross
//   status/success  16 x 16  green check mark
//   status/busy1-4  17 x 15  hourglass upright, turned 45, 90 and 135 degrees
//   cursor/hand     32 x 32  hand with the index finger raised, hot spot (5, 0)
//   app/icon        32 x 32  window icon, for 24 pixels and up
//   app/icon16      16 x 16  window icon redrawn for 16 pixels
void initUiResources();

// The picture under ":/ui/<alias>" at its nominal size, drawn sharp for a
// screen with the given device pixel ratio (a 2x pixmap for 2).
QPixmap uiPixmap(const QString& alias, qreal devicePixelRatio = 1.0);

// The window icon, drawn sharp at whatever size it is shown (the 16-pixel drawing up to 20 pixels).
QIcon applicationIcon();

// The hand cursor, hot spot at the fingertip.
QCursor handCursor();

} // namespace zelvora
