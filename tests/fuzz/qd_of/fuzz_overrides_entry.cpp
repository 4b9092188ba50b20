// Feeds arbitrary text to the reader of the "overrides" entry of an override
// context: the first entry is read into the context's store (as its own
// overrides or as an override group, as the first byte chooses), applied to
// live objects, written back, read into a second store, then removed and
// reverted.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "../qd_text_parser/fuzz_common.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"
#include "qd_text_parser/parser_value.h"

// The scene is built before any text is read: a file-reference context `ref` nested around
// `inner`, each with a `lamp`. The bits of `modes` combine freely after that. For example 13 is 1
// + 4 + 8: the text becomes override groups, then overrides are removed, then reverted with a
// false flag.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_quiet_log();
    // The size must be at least one because `data[0]` is read next; the upper bound also keeps
    // `size - 1` within the `int` that the string takes.
    if (size == 0 || size > 1 << 16) return 0;
    const uint8_t modes = data[0];
    const CoreString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    classes.add("Generic", "", 0);
    classes.add_from_cid("class \"OverrideGroup\" { string \"overrides\" }");
    classes.add_from_cid(
        "class \"Node\" { bool \"b\" long \"n\" double \"x\" list<string> \"names\" reference \"r\" "
        "list<reference> \"rs\" }");
    OfContext& root = app.get_factory().get_root();
    OfContext* ref = root.add_context("ref", &OfFileReferenceContextEngine::class_info());
    if (!ref) return 0;
    OfContext* inner = ref->add_context("inner", &OfFileReferenceContextEngine::class_info());
    OfObject* lamp = ref->add_object("lamp", "Node", 0, 0);
    if (inner) inner->add_object("lamp", "Node", 0, 0);
    // The outer lamp's reference points at the lamp of the nested context, found by its path from
    // the root, so this has to come after both objects are added.
    if (lamp)
        if (OfAttr* r = lamp->attribute_exists("r")) r->set_object(root.object_exists("ref/inner/lamp"));
    // The unchecked cast relies on `ref` having been created with the file-reference engine above;
    // another engine class there would make it undefined.
    OfOverrides* store = static_cast<OfOverridesContextEngine&>(ref->get_engine()).get_overrides();
    if (!store) return 0;
    const OfSerialOptions& options = OfSerialOptions::get_default();

    if (modes & 1) {
        // As override groups: every entry's text is one group.
        ParserGroup group;
        group.set_text(text, default_parser_serial_version, nullptr);
        CoreVector<CoreString> texts;
        // At most eight groups are taken, so text with ten entries passes on the first eight. Text
        // without entries passes on an empty list and the run continues.
        for (unsigned int i = 0; i < group.get_entry_count() && i < 8; ++i) {
            CoreString part;
            group.get_entry(i)->get_text(part, true, 1);
            texts.add(part);
        }
        store->set_override_groups(texts);
    } else {
        ParserGroup group;
        group.set_text(text, default_parser_serial_version, nullptr);
        // Entry 0 is dereferenced below, so a text without entries ends the run here and the later
        // mode bits have no effect.
        if (group.get_entry_count() == 0) return 0;
        store->deserialize(*group.get_entry(0), options);
        // Bit 2 counts only on this path; a `modes` of 3 takes the group path and ignores it.
        if (modes & 2) static_cast<OfOverridesContextEngine&>(ref->get_engine()).update_content(options);
    }
    // A null result is accepted and skips the second store; a non-null one must carry the name the
    // reader expects. Writing comes before the removals below, so the text holds the store as it
    // was read.
    std::unique_ptr<ParserEntry> written(store->serialize(options));
    if (written) {
        if (written->get_name() != "overrides") std::abort();
        OfContext* other = root.add_context("other", &OfFileReferenceContextEngine::class_info());
        if (OfOverrides* second = other ? static_cast<OfOverridesContextEngine&>(other->get_engine()).get_overrides()
                                        : nullptr)
            second->deserialize(*written, options);
    }
    if (modes & 4) store->remove_overrides(3, "", OfOverrides::SEARCH_EQUAL, OfOverrides::OVERRIDE_STATE_STORED);
    // Bit 16 only sets the flag of this call: 24 reverts with true, while 16 alone does nothing.
    if (modes & 8) store->revert_overrides(3, (modes & 16) != 0);
    if (modes & 32) store->store_overrides();
    return 0;
}
