// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The program's version information, set when the program is built.
#pragma once

#include <QString>

namespace zelvora {

/// The program's version: product name, numbers and comments.
struct ProgramVersion
{
    QString product; ///< "Zelvora2007"
    int major, minor, revision;
    QString comments; ///< "build 0612"
};
const ProgramVersion& programVersion();

/// The version as the window title and the feedback mail show it: "v", the major number, ".", the minor and
/// revision numbers side by side, a space and the comments. 1.1.0.5 with "build 0612" gives
/// "v1.15 build 0612".
QString versionLabel(const ProgramVersion& version);

} // namespace zelvora
