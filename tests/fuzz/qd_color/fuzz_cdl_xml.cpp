// Arbitrary bytes as an ASC CDL file: read as one correction or as a
// collection into a record (first byte: bit 0), or as the CDL library
// (bit 1). The lists stay consistent and a record written back reads the
// same numbers.
#include "fuzz_color_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size == 0 || size > 1 << 16) return 0;
    const std::string path = fuzz_color_file("input.ccc", reinterpret_cast<const char*>(data + 1), size - 1);
    ColorTestApp app(fuzz_color_folder().c_str());
    fuzz_check(ColorIOManager::static_init(&app));
    ColorIOManager& m = *ColorIOManager::get_instance();
    if (data[0] & 2) {
        app.set_cdl_library_file(path.c_str());
        m.update_file_cdl_library_path();
        m.update_file_cdl_library_path();
        fuzz_check_lists(app, m);
    } else {
        ColorIOManager::ColorDecisionListDef record;
        m.read_CDL_from_XML(path.c_str(), record, (data[0] & 1) != 0);
        record.name = "fuzz";
        CoreVector<ColorIOManager::ColorDecisionListDef> records;
        records.add(record);
        const std::string written = fuzz_color_folder() + "written.cc";
        fuzz_check(m.create_XML_from_CDL(records, written.c_str(), false));
        ColorIOManager::ColorDecisionListDef back;
        m.read_CDL_from_XML(written.c_str(), back, false);
        for (int i = 0; i < 3; ++i) {
            // NaN never equals itself; everything else reads back exactly.
            fuzz_check(back.slope[i] == record.slope[i] || record.slope[i] != record.slope[i]);
            fuzz_check(back.offset[i] == record.offset[i] || record.offset[i] != record.offset[i]);
            fuzz_check(back.power[i] == record.power[i] || record.power[i] != record.power[i]);
        }
    }
    ColorIOManager::destroy();
    return 0;
}
