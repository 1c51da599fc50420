// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT
// The feedback mailbox an operator names: checked by the server when it is given and by the client before
// it goes into a mailto: link, so that it can carry nothing but an address.
#pragma once

#include <string_view>

namespace zelvora::common {

// A plain address, local@domain: ASCII letters, digits and the characters RFC 5322 allows unquoted in the
// local part; letters, digits, "-" and "." in the domain; at most 254 characters. Quoted local parts,
// comments, display names and anything a URL would read ("?", "&", "%", "#", "/", spaces) are refused.
bool isPlainMailAddress(std::string_view address);

} // namespace zelvora::common
