// Pastes arbitrary text as a copy buffer into a context of a small scene;
// nothing the paste leaves behind may still be pending.
#include <cstdint>
#include <cstdlib>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    // Empty input goes through here, since no byte is set aside for modes and the whole input is
    // the copy buffer.
    if (size > 1 << 16) return 0;
    const CoreString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    OfClassFactory& classes = factory.get_classes();
    classes.add("Generic", "", 0);
    classes.add("ProjectItem", "", 0);
    classes.add("Thing", "ProjectItem", 0);
    classes.add("Part", "ProjectItem", 0);
    OfContext& root = factory.get_root();
    OfContext* lib = root.add_context("lib", nullptr);
    // The object has to exist before the next line, which takes it by reference as the source of
    // the instance.
    OfObject* rock = lib->add_object("rock", "Thing", 0, 0);
    lib->add_instance(*rock, "follower", 0, 0);
    OfContext* target = root.add_context("target", nullptr);
    CoreVector<OfItem*> pasted;
    factory.paste_copy_buffer(text, *target, pasted);
    // Whether the paste succeeded is not asked: refused text passes as long as the items it
    // reports are settled, and an empty list passes at once.
    for (OfItem* item : pasted)
        if (item->is_pending()) std::abort();
    return 0;
}
