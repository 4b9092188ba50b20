// Reads arbitrary bytes as a serial file with includes: the input is cut at
// each "\x01\x02" into the main file and the files "a.cfg" and "b.cfg" it may
// include, in one folder. A file that reads is saved (plain, or enciphered
// when it was) and opened again: the save is refused or gives the same tree.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz_common.h"
#include "fuzz_tree_compare.h"
#include "qd_text_parser/parser_file.h"

namespace {

const std::string& folder()
{
    static const std::string s_folder = [] {
        std::string name = fuzz_temp_folder() + "fuzz_parser_file_XXXXXX";
        const char* made = mkdtemp(name.data());
        if (!made) std::abort();
        return std::string(made) + "/";
    }();
    return s_folder;
}

void put(const std::string& path, const char* data, const size_t& size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size > 1 << 20) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* const names[] = {"main.cfg", "a.cfg", "b.cfg"};
    size_t start = 0;
    for (int part = 0; part < 3; ++part) {
        size_t end = start;
        while (end < size && !(end + 1 < size && text[end] == '\x01' && text[end + 1] == '\x02')) ++end;
        if (part == 2) end = size;
        put(folder() + names[part], text + start, end - start);
        start = end + 2 < size ? end + 2 : size;
    }
    const CoreString key("fuzz key");
    ParserFile file;
    file.set_lookup_paths({CoreString(folder().c_str())});
    if (!file.read("main.cfg", key, nullptr)) return 0;
    const CoreString saved((folder() + "saved.cfg").c_str());
    ::unlink(saved.get_data());
    if (!file.write(ParserFile::MODE_TEXT, saved, file.is_encrypted() ? key : CoreString())) return 0;
    ParserFile back;
    if (!back.read(saved, key, nullptr)) std::abort();
    // An enciphered save adds the header keyword to the tree; the read drops it.
    ParserEntry* header = file.get_root().get_keyword("#Kelvaran_Serial_Version");
    if (header) file.get_root().remove_entry("#Kelvaran_Serial_Version");
    if (!fuzz_same_tree(file.get_root(), back.get_root())) std::abort();
    return 0;
}
