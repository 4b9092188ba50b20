/*
 * Lets a test decide what an override engine's content is, and supplies small contents to try
 * overrides on. Updating a context made with HookEngine ends in on_update_content(), which counts
 * the call and runs the test's function on the engine. ReferenceContentFixture uses that function
 * to fill a reference, then looks the finished items up and keeps plain pointers to them. The
 * order is fixed: engine registered, classes declared, context made, hook set, content updated.
 */
#pragma once
// Test support for the override engine's tests: an override engine whose
// content rebuild is a hook of the test, and a fixture with the classes a
// small referenced content needs.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"

class HookEngine : public OfOverridesContextEngine {
public:
    explicit HookEngine(OfContext& context) : OfOverridesContextEngine(context) {}
    CORE_DECLARE_CLASS(HookEngine, OfOverridesContextEngine)
    static const Descriptor& get_descriptor()
    {
        // Built on the first call and shared afterwards, so the reference returned stays valid for
        // later callers.
        static const Descriptor descriptor{&class_info(), "HookOverrides", &create_engine,
                                           &OfOverridesContextEngine::parse_serial, nullptr};
        return descriptor;
    }
    static OfContextEngine* create_engine(OfContext& context) { return new HookEngine(context); }
    static void ensure_registered()
    {
        // Fixtures are constructed once per test, while the static's initializer runs once per
        // process, so the registration is not repeated.
        static const bool registered = [] {
            OfContext::register_engine(class_info(), &get_descriptor);
            return true;
        }();
        (void)registered;
    }

    int updates = 0;
    // The "EVT_TEST_ITEM" events this engine was offered.
    int test_item_events = 0;
    // May stay empty; an update then raises the counter and builds nothing.
    std::function<void(HookEngine&)> on_update;
    int on_item_event(const EventObject::EventInfo& info, OfItem* item) override
    {
        // The event is counted and still passed to the base class, so the count shows what was
        // offered, whether or not the base acts on it.
        if (info.get_name() == "EVT_TEST_ITEM") ++test_item_events;
        return OfOverridesContextEngine::on_item_event(info, item);
    }
    using OfOverridesContextEngine::apply_overrides;
    using OfOverridesContextEngine::clean_all_suspended_objects;
    using OfOverridesContextEngine::is_parent_updating_content;
    using OfOverridesContextEngine::suspend_all_objects;

protected:
    void on_update_content(const OfSerialOptions&) override
    {
        // Raised before the hook runs, so a hook that reads it sees 1 during the first update. The
        // base class's version is not called: the content comes from the hook alone.
        ++updates;
        // The test for an empty function is needed because calling an empty std::function throws.
        if (on_update) on_update(*this);
    }
};

// An entry's text on one line, "<null>" without an entry.
inline std::string text_of(const ParserEntry* entry)
{
    // Lets a test compare a missing entry as text, with no null check of its own.
    if (!entry) return "<null>";
    CoreString text;
    entry->get_text(text, false, 1);
    return text.get_data();
}

// Content read from elsewhere is remote: its attributes keep the value
// under a local edit as their revert state.
inline void mark_remote(OfContext& content)
{
    // Marks the items that exist at this moment. Items added later are not marked unless this is
    // called again, so it belongs at the end of a content build.
    CoreVector<OfItem*> items;
    content.get_all_items(items, OfItem::empty_flags_mask);
    for (OfItem* item : items) item->set_remote(true);
}

class OverrideEngineFixture : public ::testing::Test {
protected:
    OverrideEngineFixture()
    {
        // Must run before add_reference(), which asks for a context by this engine's class.
        HookEngine::ensure_registered();
        OfClassFactory& classes = app.get_factory().get_classes();
        classes.add("Generic", "", 0);
        OfClass* thing = classes.add("Thing", "", 0);
        thing->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        thing->add_attribute("target", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                             "");
        OfClass* group = classes.add("OverrideGroup", "", 0);
        group->add_attribute("overrides", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                             "");
    }
    OfContext& root() { return app.get_factory().get_root(); }
    OfContext& add_reference(OfContext& parent, const char* name)
    {
        // The class passed here is what makes the cast in engine() valid.
        OfContext* context = parent.add_context(name, &HookEngine::class_info());
        EXPECT_TRUE(context);
        return *context;
    }
    // Unchecked cast, meant for contexts that add_reference() made.
    static HookEngine& engine(OfContext& context) { return static_cast<HookEngine&>(context.get_engine()); }

    OfTestApp app;
};

// A reference whose content is two lamps (the first sized 1 and with a
// custom attribute of its own) and a referenced sub-context with a setting
// of its own, holding a bulb.
class ReferenceContentFixture : public OverrideEngineFixture {
protected:
    // The base fixture is complete by the time this initializer runs, so root(), the registered
    // engine and the classes can be used. A reference member has to be bound here, not in the
    // body.
    ReferenceContentFixture() : ref(add_reference(root(), "ref"))
    {
        // Set before update_content() below, which would otherwise build nothing. The lambda
        // captures nothing: "lamp" and "sub" inside it are locals, and the members are filled by
        // look-up afterwards.
        engine(ref).on_update = [](HookEngine& hook) {
            OfContext& content = hook.get_context();
            OfObject* lamp = content.add_object("lamp", "Thing", 0, 0);
            // Written before mark_remote() runs, so 1.0 belongs to the referenced content and is
            // not a local edit on top of it.
            lamp->get_attribute("size")->set_double(1.0, 0, nullptr);
            lamp->add_attribute("extra", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                                "shading");
            content.add_object("lamp_2", "Thing", 0, 0);
            OfContext* sub = content.add_context("sub", nullptr);
            sub->add_object("bulb", "Thing", 0, 0);
            sub->add_attribute("gain", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT,
                               "");
            mark_remote(content);
        };
        engine(ref).update_content(OfSerialOptions::get_default());
        lamp = ref.object_exists("lamp");
        lamp_2 = ref.object_exists("lamp_2");
        sub = ref.context_exists("sub");
        // The path is relative to "ref" and goes through the sub-context.
        bulb = ref.object_exists("sub/bulb");
    }
    HookEngine& hook() { return engine(ref); }
    OfOverrides& store() { return *engine(ref).get_overrides(); }
    const ObjectOverrides* record(const char* key)
    {
        // The tree holds shared pointers, and find() gives null for an unknown key. The plain
        // pointer returned takes no share, so it must not be kept after the store drops the
        // record.
        const CoreSharedPointer<ObjectOverrides>* found = store().get_override_tree()->find(key);
        return found ? found->get() : nullptr;
    }
    uint32_t reasons(const char* key) { return store().get_object_override_reason_from_key(key, "", 1); }
    uint32_t attr_reasons(const char* key, const char* attr)
    {
        return store().get_attribute_override_reason_from_key(key, attr, "", 1);
    }

    OfContext& ref;
    OfObject* lamp = nullptr;
    OfObject* lamp_2 = nullptr;
    OfContext* sub = nullptr;
    OfObject* bulb = nullptr;
};
