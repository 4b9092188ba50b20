// Build tool: enciphers a class-definition text with a key and writes a
// C++ source whose function returns it as hexadecimal text.
//
//     encipher_plugin_class_text <key> <input text> <output source> <function> <header>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_text_parser/parser_cipher.h"

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: encipher_plugin_class_text <key> <input> <output> <function> <header>\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "encipher_plugin_class_text: cannot read '%s'\n", argv[2]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        std::fprintf(stderr, "encipher_plugin_class_text: '%s' is empty\n", argv[2]);
        return 1;
    }
    CoreArray<unsigned char> block;
    ParserCipher::encipher(text.data(), text.size(), CoreString(argv[1]), block);
    CoreString hex;
    ParserCipher::to_hex(hex, block);
    std::ostringstream source;
    source << "// Made by encipher_plugin_class_text from " << argv[2] << ".\n"
           << "#include \"" << argv[5] << "\"\n\n"
           << "const char* " << argv[4] << "()\n{\n    static const char* const s_text =\n";
    const std::string digits(hex.get_data(), hex.get_length());
    for (size_t i = 0; i < digits.size(); i += 96) source << "        \"" << digits.substr(i, 96) << "\"\n";
    source << "        ;\n    return s_text;\n}\n";
    // Written whole to a temporary name, then renamed: a failed run leaves no half source.
    const std::string temporary = std::string(argv[3]) + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source.str();
        if (!out) {
            std::fprintf(stderr, "encipher_plugin_class_text: cannot write '%s'\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), argv[3]) != 0) {
        std::fprintf(stderr, "encipher_plugin_class_text: cannot write '%s'\n", argv[3]);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
