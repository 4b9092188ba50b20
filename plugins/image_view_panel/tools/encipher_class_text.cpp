// Build tool: enciphers a class-definition text file with a key and writes
// a C++ source whose function returns it as hexadecimal text: by default
// get_image_view_class_text() of the image view's header; plug-ins name
// their own header and function.
//
//     encipher_class_text <key> <input text> <output source> [<header> <function>]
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
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: encipher_class_text <key> <input> <output> [<header> <function>]\n");
        return 2;
    }
    const std::string header = argc == 6 ? argv[4] : "image_view_panel/image_view_class_text.h";
    const std::string function = argc == 6 ? argv[5] : "get_image_view_class_text";
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "encipher_class_text: cannot read '%s'\n", argv[2]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        std::fprintf(stderr, "encipher_class_text: '%s' is empty\n", argv[2]);
        return 1;
    }
    CoreArray<unsigned char> block;
    ParserCipher::encipher(text.data(), text.size(), CoreString(argv[1]), block);
    CoreString hex;
    ParserCipher::to_hex(hex, block);
    std::ostringstream source;
    source << "// Made by encipher_class_text from " << argv[2] << ".\n"
           << "#include \"" << header << "\"\n\n"
           << "const char* " << function << "()\n{\n    static const char* const s_text =\n";
    const std::string digits(hex.get_data(), hex.get_length());
    for (size_t i = 0; i < digits.size(); i += 96) source << "        \"" << digits.substr(i, 96) << "\"\n";
    source << "        ;\n    return s_text;\n}\n";
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << source.str();
    if (!out) {
        std::fprintf(stderr, "encipher_class_text: cannot write '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}
