// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstddef>

namespace zelvora::server {

// The bytes of site.css, built into the program so that it serves its pages
// without files beside it.
extern const char kSiteCss[];
extern const size_t kSiteCssSize;

} // namespace zelvora::server
