// Localising referenced objects: local copies along the chain of references,
// the references pointed at them, the localize event, and unlocalising back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Where the event handler writes. It is set while a fixture is alive and null otherwise, because
// the handler is a plain function connected without user data.
std::vector<std::string>* g_heard = nullptr;

void on_localize(OfObject& object, const EventObject::EventInfo& info, void*)
{
    if (!g_heard) return;
    // The copy has to be asked for during the event: once localize has returned, get_localization
    // gives null again.
    const OfObject* local = object.get_localization();
    g_heard->push_back(std::string(info.get_name().get_data()) + " " +
                       (local ? std::string(local->get_full_name().get_data()).substr(10) : std::string("-")));
}

// The objects form a small graph: the "ref" array of shot holds mid and leaf, that of mid holds
// leaf. So leaf can be reached from shot both directly and by way of mid, and the tests can check
// which of these references a path moves.
class OfLocalizeTest : public ::testing::Test {
protected:
    OfLocalizeTest()
    {
        OfClass* node = app.get_factory().get_classes().add("Node", "", 0);
        node->add_attribute("size", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        node->add_attribute("ref", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        node->add_attribute("look", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // The attribute is made texturable on the class, before any object is created from it, so
        // that the tests can attach a texture to "look".
        node->get_attribute("look")->set_texturable(true);
        shot = add("shot");
        mid = add("mid");
        leaf = add("leaf");
        point(*shot, 0, *mid);
        point(*shot, 1, *leaf);
        point(*mid, 0, *leaf);
        leaf->get_attribute("size")->set_double(2.0);
        g_heard = &heard;
        for (OfObject* object : {shot, mid, leaf}) {
            // Connections are made on the three originals. A copy made later is a different object
            // and needs a connection of its own.
            EventObject::connect(*object, "EVT_ID_OF_OBJECT_LOCALIZE", &on_localize, nullptr);
            EventObject::connect(*object, "EVT_ID_OF_OBJECT_UNLOCALIZE", &on_localize, nullptr);
        }
    }
    // This runs before the members are destroyed, and "heard" goes before "app". An event raised
    // while the application shuts down must not reach the dead vector.
    ~OfLocalizeTest() override { g_heard = nullptr; }
    OfObject* add(const char* name) { return app.get_factory().add_object(name, "Node"); }
    static void point(OfObject& from, const unsigned int& index, OfObject& to)
    {
        OfAttr* ref = from.get_attribute("ref");
        // The array grows when needed and never shrinks: setting index 1 after index 0 raises the
        // count from 1 to 2 and leaves the first reference alone.
        if (ref->get_value_count() <= index) ref->set_value_count(index + 1, nullptr);
        ref->set_object(&to, index, nullptr, OfAttr::CyclicCheckInfo());
    }
    static OfObject* at(OfObject& from, const unsigned int& index)
    {
        return from.get_attribute("ref")->get_object(index);
    }
    static std::string name(const OfObject* object)
    {
        return object ? std::string(object->get_full_name().get_data()).substr(10) : std::string("-");
    }

    OfTestApp app;
    OfObject* shot = nullptr;
    OfObject* mid = nullptr;
    OfObject* leaf = nullptr;
    std::vector<std::string> heard;
};

TEST_F(OfLocalizeTest, AnEmptyPathLocalisesNothing)
{
    CoreLogCapture capture;
    // With no object on the path there is nowhere to put a copy. The call returns the object
    // itself, logs a message and raises no event.
    EXPECT_EQ(leaf->localize(CoreArray<OfObject*>()), leaf);
    EXPECT_EQ(capture.get_texts(), std::vector<CoreString>{"OfObject.localize: Object '" + leaf->get_full_name() +
                                                           "', empty context.\n"});
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(leaf->unlocalize(), nullptr);  // no override
}

TEST_F(OfLocalizeTest, ACopyOfTheReferencedObjectTakesTheReferencesAndGoesBackOnUnlocalize)
{
    // The path names the objects that lead to the one being localised, outermost first. The last
    // of them is the one whose references are moved.
    CoreArray<OfObject*> path(1);
    path[0] = shot;
    OfObject* local = leaf->localize(path);
    ASSERT_TRUE(local && local != leaf);
    EXPECT_EQ(name(local), "shot.leaf");
    EXPECT_TRUE(local->is_override());
    EXPECT_EQ(local->get_source(), leaf);
    EXPECT_EQ(at(*shot, 1), local);
    EXPECT_EQ(at(*shot, 0), mid);  // not on the path
    EXPECT_EQ(at(*mid, 0), leaf);  // not the localising object
    EXPECT_EQ(heard, std::vector<std::string>{"EVT_ID_OF_OBJECT_LOCALIZE shot.leaf"});
    EXPECT_EQ(leaf->get_localization(), nullptr);
    // The copy changes on its own.
    local->get_attribute("size")->set_double(5.0);
    EXPECT_EQ(leaf->get_attribute("size")->get_double(), 2.0);
    // Once more: the same copy.
    EXPECT_EQ(leaf->localize(path), local);
    // Localising again finds the existing copy, so shot still has a single embedded object.
    EXPECT_EQ(shot->get_embedded_object_count(), 1u);

    heard.clear();
    // The unlocalize event is heard from the copy, which was not there when the fixture made its
    // connections. One entry is expected, so the connection on leaf adds none.
    EventObject::connect(*local, "EVT_ID_OF_OBJECT_UNLOCALIZE", &on_localize, nullptr);
    // Returns the source and removes the copy from shot, so "local" must not be used from here on.
    EXPECT_EQ(local->unlocalize(), leaf);
    EXPECT_EQ(heard, std::vector<std::string>{"EVT_ID_OF_OBJECT_UNLOCALIZE -"});
    EXPECT_EQ(at(*shot, 1), leaf);
    EXPECT_EQ(shot->get_embedded_object_count(), 0u);
}

TEST_F(OfLocalizeTest, ALongerPathCopiesEveryObjectOnTheWay)
{
    shot->get_attribute("look")->set_texture(leaf, nullptr);
    CoreArray<OfObject*> path(2);
    path[0] = shot;
    path[1] = mid;
    OfObject* local = leaf->localize(path);
    ASSERT_TRUE(local);
    // With the path shot, mid the copies nest: mid is copied into shot, and leaf into that copy.
    // The originals of both stay as they were.
    EXPECT_EQ(name(local), "shot.mid.leaf");
    OfObject* mid_copy = local->get_parent();
    ASSERT_TRUE(mid_copy && mid_copy->is_override());
    EXPECT_EQ(mid_copy->get_source(), mid);
    EXPECT_EQ(at(*shot, 0), mid_copy);
    EXPECT_EQ(at(*mid_copy, 0), local);
    EXPECT_EQ(at(*mid, 0), leaf);
    // Only references to the next object on the path move.
    EXPECT_EQ(at(*shot, 1), leaf);
    // The texture on shot points straight at leaf, but the next object after shot on this path is
    // mid, so it is not moved.
    EXPECT_EQ(shot->get_attribute("look")->get_serialized_texture(), leaf);
}

TEST_F(OfLocalizeTest, ATextureOnThePathIsRedirectedToo)
{
    shot->get_attribute("look")->set_texture(leaf, nullptr);
    CoreArray<OfObject*> path(1);
    // Here leaf comes directly after shot, unlike on the longer path, so a texture on shot that
    // uses it has to follow.
    path[0] = shot;
    OfObject* local = leaf->localize(path);
    EXPECT_EQ(shot->get_attribute("look")->get_serialized_texture(), local);
    EXPECT_EQ(local->unlocalize(), leaf);
    EXPECT_EQ(shot->get_attribute("look")->get_serialized_texture(), leaf);
}

TEST_F(OfLocalizeTest, ACopyGoesWithTheLastAttributeReferringToIt)
{
    OfObject* holder = add("holder");
    OfAttr* aim = holder->add_attribute("aim", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "general");
    aim->set_object(leaf, 0, nullptr, OfAttr::CyclicCheckInfo());
    OfAttr* keep = holder->add_attribute("keep", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                         OfAttr::VISUAL_HINT_DEFAULT, "general");
    keep->set_object(leaf, 0, nullptr, OfAttr::CyclicCheckInfo());
    CoreArray<OfObject*> path(1);
    path[0] = holder;
    // Both attributes of holder refer to leaf, so one call moves both to the same copy, which then
    // has two users.
    OfObject* local = leaf->localize(path);
    ASSERT_EQ(aim->get_object(0), local);
    ASSERT_EQ(keep->get_object(0), local);
    holder->remove_attribute(*aim);
    EXPECT_EQ(holder->get_embedded_object_count(), 1u);  // still referred to
    // The copy lives as long as something refers to it. Removing the last such attribute removes
    // it without any call of unlocalize.
    holder->remove_attribute(*keep);
    EXPECT_EQ(holder->get_embedded_object_count(), 0u);
}

// Deleting an override gives what it overrode back to everything that used
// it: the values that named it and the textures alike.
TEST_F(OfLocalizeTest, DeletingACopyPointsItsUsersAtItsSource)
{
    shot->get_attribute("look")->set_texture(leaf, nullptr);
    OfObject* holder = add("holder");
    OfAttr* aim = holder->add_attribute("aim", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "general");
    CoreArray<OfObject*> path(1);
    path[0] = shot;
    OfObject* local = leaf->localize(path);
    ASSERT_TRUE(local && local->is_override());
    ASSERT_EQ(at(*shot, 1), local);
    ASSERT_EQ(shot->get_attribute("look")->get_serialized_texture(), local);
    // Set by hand after localising, because holder is not on the path. The copy now has users both
    // inside and outside its parent: a value and a texture of shot, and a value of holder.
    aim->set_object(local, 0, nullptr, OfAttr::CyclicCheckInfo());

    // The copy is deleted directly instead of through unlocalize, so handing its users back to the
    // source has to be part of the removal.
    shot->remove_embedded_object(*local);
    EXPECT_EQ(shot->get_embedded_object_count(), 0u);
    EXPECT_EQ(shot->get_attribute("look")->get_serialized_texture(), leaf);
    // The value is replaced and not dropped: the array keeps two entries, and leaf is back at
    // index 1.
    ASSERT_EQ(shot->get_attribute("ref")->get_value_count(), 2u);
    EXPECT_EQ(at(*shot, 0), mid);
    EXPECT_EQ(at(*shot, 1), leaf);
    EXPECT_EQ(aim->get_object(0), leaf);
    // The source knows its users again.
    EXPECT_TRUE(leaf->dependency_exists(shot->get_attribute("ref"), OfObject::DEPENDENCY_REFERENCE, 1));
    EXPECT_TRUE(leaf->dependency_exists(aim, OfObject::DEPENDENCY_REFERENCE, 0));
    // References are looked up by their value index, 1 and 0 above. A texture belongs to the
    // attribute and not to one value, and is looked up with 0xFFFFFFFF.
    EXPECT_TRUE(leaf->dependency_exists(shot->get_attribute("look"), OfObject::DEPENDENCY_TEXTURE, 0xFFFFFFFFu));
}

// Reports failure but still frees the module, so the test reaches the failure path without
// leaking.
bool refuse_destroy(OfObject&, OfObjectFactory&, ModuleObject* module)
{
    delete module;
    return false;
}

TEST(OfModuleDestroy, AFailedDestroyIsLogged)
{
    OfTestApp app;
    OfClass* cls = app.get_factory().get_classes().add("Stubborn", "", 0);
    // Static, so the callbacks outlive the application, which as the first local is destroyed
    // last.
    static ModuleObjectCallbacks callbacks;
    callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    callbacks.destroy_module = &refuse_destroy;
    cls->set_callbacks(callbacks);
    OfObject* object = app.get_factory().add_object("s", "Stubborn");
    // The module has to exist before the object is removed, or the destroy callback would have
    // nothing to refuse.
    ASSERT_TRUE(object && object->get_module());
    // Capturing starts after the set-up, so the expected list holds just what the removal logs.
    CoreLogCapture capture;
    app.get_factory().remove_item(object->get_full_name());
    EXPECT_EQ(capture.get_texts(), std::vector<CoreString>{"OfObject: Stubborn: Failed to destroy module.\n"});
}

} // namespace
