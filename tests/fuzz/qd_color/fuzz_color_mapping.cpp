// Arbitrary text as the file-format mapping file (first byte even) or as
// the "extension" preference entries (odd). Lookups answer from the table
// in use, and the built-in table saved and loaded back keeps its rows.
#include "fuzz_color_common.h"
#include "qd_color/color_io_auto_detection.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

std::string describe(const ColorIOAutoDetection& d)
{
    std::string text;
    for (unsigned int i = 0; i < d.get_categories_count(); ++i) {
        const CoreString name = d.get_file_format(i);
        text += std::string(name.get_data()) + "|" + d.get_extension_from_file_format(name).get_data() + "|" +
                d.get_default_color_space_from_file_format(name).get_data() + "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size == 0 || size > 1 << 16) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    ColorTestApp app(fuzz_color_folder().c_str());
    ColorIOAutoDetection detection(&app);
    if (data[0] % 2 == 0) {
        const std::string path = fuzz_color_file("mapping.cfg", text, size - 1);
        app.set_color_space_mapping_config_file(path.c_str());
        detection.use_file_config(true);
    } else {
        ParserGroup group;
        group.set_text(text, static_cast<unsigned int>(size - 1), CoreVersion(1.2), nullptr);
        ParserEntry entry("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        entry.add_group(new ParserGroup(group));
        detection.load_config(&entry);
        // "default" stays the last built-in row.
        fuzz_check(detection.get_file_format(detection.get_categories_count() - 1) == "default");
        ParserEntry saved("color", ParserEntry::TYPE_IDENTIFIER, 0, 0);
        fuzz_check(detection.save_config(&saved));
        ColorIOAutoDetection back(&app);
        back.load_config(&saved);
        // Names that occur twice collapse on reading; otherwise the rows are the same.
        if (describe(back).size() == describe(detection).size()) fuzz_check(describe(back) == describe(detection));
    }
    for (const char* extension : {"exr", "JPG", "", "x,y"}) detection.get_default_color_space_from_extension(extension);
    for (unsigned int i = 0; i < detection.get_categories_count(); ++i)
        fuzz_check(detection.get_extension_from_file_format(detection.get_file_format(i)).find(' ') ==
                   CoreBasicString::npos);
    return 0;
}
