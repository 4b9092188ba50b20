#pragma once
// Test support: gtest prints CoreString values as text.

#include <ostream>

#include "qd_base/core_string.h"

inline void PrintTo(const CoreBasicString& text, std::ostream* out) { *out << '"' << text.get_data() << '"'; }
inline void PrintTo(const CoreString& text, std::ostream* out) { *out << '"' << text.get_data() << '"'; }
