// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Conversion of values to a column's type, the way the engine converts them.
#pragma once

#include "Layout.h"

namespace jet {

// Converts a value for the column or throws Error with the reason it does not fit.
Value convertValue(const ColumnLayout& column, const Value& value);

// Days since 1899-12-30 (the Access date) for a civil date.
double accessDate(int year, int month, int day);

} // namespace jet
