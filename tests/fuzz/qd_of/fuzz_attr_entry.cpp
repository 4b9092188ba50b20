// Feeds arbitrary entry text to an object's attribute reader: each entry of
// the text is read by the attribute of the same name (or, for a name that
// is none of them, by one picked from the entry's position), under the modes
// the first byte chooses, and the attribute is written again.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size == 0 || size > 1 << 16) return 0;
    const CoreString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    OfClass* cls = classes.add_from_cid("class \"Part\"");
    cls = classes.add_from_cid(
        "class \"Node\" { bool \"b\" bool[3] \"bs\" long \"n\" double \"x\" color \"c\" "
        "list<string> \"names\" string \"s\" file \"f\" reference \"r\" list<reference> \"rs\" "
        "list<object> \"parts\" { filter \"Part\" } }");
    if (!cls) cls = classes.get("Node");
    if (!cls) return 0;
    OfObject* object = app.get_factory().add_object("o", "Node");
    app.get_factory().add_object("p", "Node");
    if (!object) return 0;
    object->add_embedded_object("e", "Part", nullptr, 0);
    ParserGroup group;
    group.set_text(text, default_parser_serial_version, nullptr);
    OfSerialOptions options;
    const uint8_t modes = data[0];
    if (modes & 1) options.m_mode |= OfSerialOptions::MODE_PASTE;
    if (modes & 2) options.m_mode |= OfSerialOptions::MODE_REPLACE;
    if (modes & 4) options.m_no_declarations = true;
    options.m_paste_mode = static_cast<OfSerialOptions::ModePasteAdvanced>((modes >> 3) % 5);
    options.set_object_framework_version((modes & 0x80) ? 0.91 : 0.94);
    const unsigned int count = group.get_entry_count() < 64 ? group.get_entry_count() : 64;
    for (unsigned int i = 0; i < count; ++i) {
        const ParserEntry* entry = group.get_entry(i);
        if (!entry) continue;
        OfAttr* attr = object->attribute_exists(entry->get_name());
        if (!attr) attr = object->get_attribute(i % object->get_attribute_count());
        if (!attr) continue;
        if (attr->get_type() == OfAttr::TYPE_OBJECT && entry->is_group()) attr->add_entry(*entry, nullptr, options);
        else attr->deserialize(*entry, options);
        std::unique_ptr<ParserEntry> written(attr->serialize(OfSerialOptions()));
        if (!written) std::abort();
    }
    return 0;
}
