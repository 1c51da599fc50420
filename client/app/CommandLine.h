// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The few arguments the zelvora program answers itself, before Qt sees the command line.
#pragma once

#include <cstdio>
#include <optional>

namespace zelvora {

/// Answers --help (-h) and --version on @p out before anything of Qt is made, so that both work without a
/// display. Returns the exit status when one of them was asked for (the first that stands in @p argv); every
/// other argument is left to Qt (-platform, -style ...) and gives no status.
std::optional<int> answerCommandLine(int argc, const char* const argv[], std::FILE* out);

} // namespace zelvora
