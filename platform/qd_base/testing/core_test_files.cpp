/*
 * Reads and writes whole files in binary mode, and converts the library's strings for tests and
 * for GoogleTest's PrintTo hook.
 */
#include "qd_base/testing/core_test_files.h"

#include <fstream>
#include <iterator>

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A stream that failed to open yields no characters, so the result is then empty.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string str(const CoreBasicString& text)
{
    return std::string(text.get_data(), text.get_length());
}

void PrintTo(const CoreBasicString& text, std::ostream* out)
{
    *out << '"' << str(text) << '"';
}

void PrintTo(const CoreString& text, std::ostream* out)
{
    // The cast selects the other overload; without it this function would call itself endlessly.
    PrintTo(static_cast<const CoreBasicString&>(text), out);
}
