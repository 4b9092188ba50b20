// Reads arbitrary class-definition text into a fresh class registry: as
// plain text, enciphered with the application's key, or taken as enciphered
// text itself (the first byte chooses). A class that reads is written back
// and the writer's text must read again.
#include <cstdint>
#include <cstdlib>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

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
    // The class is registered under its name: the text replaces it.
    if (!classes.add_from_cid(out)) std::abort();
    return 0;
}
