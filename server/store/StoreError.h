// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <stdexcept>

namespace zelvora::server {

// A store that cannot be reached or cannot do what was asked. Callers answer
// 503 and carry on serving what they hold in memory; what the store is kept
// in (SQLite, PostgreSQL) and its errors stay inside the store.
class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace zelvora::server
