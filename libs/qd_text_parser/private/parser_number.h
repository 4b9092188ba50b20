#pragma once
// The writer's text of a double: the shortest text that reads back to the
// same value, in the fixed or exponent form (whichever is shorter, fixed on
// a tie), lower-case exponent with a sign and at least two digits, as
// std::to_chars writes it. Values with few decimals take a short path.
// The reader takes a short path for such texts too.

namespace parser_number {

// Room the writer needs.
constexpr unsigned int s_double_room = 32;

// Writes value at buffer (s_double_room bytes), returns the end.
char* write_double(char* buffer, const double& value);

// A double written as a value: write_double's text with a fraction mark
// (".0") where it has none, so that it reads back as a double.
char* write_double_value(char* buffer, const double& value);

// A plain decimal of at most 15 digits ("-12.5", "3"): true and its value,
// the one the general scan gives; false for any other text.
bool read_short_decimal(const char* text, const unsigned int& length, double& value);

}  // namespace parser_number
