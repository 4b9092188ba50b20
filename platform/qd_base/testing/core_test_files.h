#pragma once
// Test support shared by every test program and fuzz target: whole files as
// bytes, our strings as std::string, and GoogleTest printing our strings as
// their text in failure messages.

#include <ostream>
#include <string>

#include "qd_base/core_string.h"

// The bytes of the file; empty when it cannot be read.
std::string read_file(const std::string& path);
// Writes the bytes over the file; false when it cannot be written.
bool write_file(const std::string& path, const std::string& bytes);
// The text with its length (zero bytes kept).
std::string str(const CoreBasicString& text);

void PrintTo(const CoreBasicString& text, std::ostream* out);
void PrintTo(const CoreString& text, std::ostream* out);
