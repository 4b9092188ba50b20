// Reads arbitrary class-definition text into a fresh class registry: as
// plain text, enciphered with the application's key, or taken as enciphered
// text itself (the first byte chooses). A class that reads is written back
// and the writer's text must read again, into the same attributes.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// What must survive the round trip, by attribute name: the writer groups the
// declarations, so their order may change.
typedef std::tuple<int, int, int, unsigned int, int> Shape;  // type, hint, container, count, flags
std::map<std::string, Shape> shapes_of(const OfClass& cls)
{
    std::map<std::string, Shape> shapes;
    for (unsigned int i = 0; i < cls.get_attribute_count(); ++i) {
        const OfAttr& attr = *cls.get_attribute(i);
        shapes[attr.get_name().get_data()] = Shape(attr.get_type(), attr.get_visual_hint(), attr.get_container(),
                                                   attr.get_value_count(), attr.get_flags());
    }
    return shapes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    if (size == 0 || size > 1 << 18) return 0;
    const CoreString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    classes.add("Base", "", 0);
    OfClass* cls = nullptr;
    switch (data[0] % 3) {
    case 0: cls = classes.add_from_cid(text); break;
    case 1: {
        CoreArray<unsigned char> block;
        ParserCipher::encipher(text.get_data(), text.get_length(), app.get_class_definition_key(), block);
        CoreString hex;
        ParserCipher::to_hex(hex, block);
        cls = classes.add(hex.get_data());
        break;
    }
    default: cls = classes.add(text.get_data()); break;
    }
    if (!cls) return 0;
    ParserGroup written{CoreString()};
    written.add_entry(*cls->serialize());
    CoreString out;
    written.get_text(out, false, true, 0);
    const std::map<std::string, Shape> before = shapes_of(*cls);
    // The class is registered under its name: the text replaces it.
    const OfClass* again = classes.add_from_cid(out);
    if (!again) std::abort();
    if (shapes_of(*again) != before) std::abort();
    return 0;
}
