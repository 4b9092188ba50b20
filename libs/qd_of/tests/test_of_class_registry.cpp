// Classes and their registry: names and interface names, hierarchy,
// aliases, the category tree, listing, removal, resources and the add-class
// event.
#include <gtest/gtest.h>

#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"

namespace {

// Keeps the iteration order of the container, so comparing the result with a list checks order as
// well as membership. The elements are dereferenced directly and must not be null.
std::vector<CoreString> names_of(const CoreBasicArray<OfClass*>& classes)
{
    std::vector<CoreString> names;
    for (const OfClass* cls : classes) names.push_back(cls->get_name());
    return names;
}

std::vector<CoreString> names_of(const CoreSet<const OfClass*>& classes)
{
    std::vector<CoreString> names;
    for (const OfClass* cls : classes) names.push_back(cls->get_name());
    return names;
}

// GoogleTest builds a new fixture for each test, so the tests share no registered classes. The
// factory starts out empty: after four adds and one removal the listing test counts exactly 3.
class OfClassRegistryTest : public ::testing::Test {
protected:
    OfClassFactory& classes() { return app.get_factory().get_classes(); }
    // An empty base name means no base class. The result is null when a named base is not
    // registered.
    OfClass* add(const char* name, const char* base = "") { return classes().add(name, base, 0); }
    OfTestApp app;
};

// The interface name splits the class name into words, and the default object name is the same
// words in lower case joined by underscores. A run of capitals stays together up to the one that
// starts the next word (UVMap gives "UV Map"), while digits are split one by one (Layer12 gives
// "Layer 1 2").
TEST_F(OfClassRegistryTest, InterfaceAndDefaultNames)
{
    // Must be registered before the table is walked, because LightMesh2 names it as its base.
    add("Light");
    const struct {
        const char* name;
        const char* base;
        const char* ui_name;
        const char* default_name;
    } cases[] = {
        {"MeshLight", "", "Mesh Light", "mesh_light"},
        {"LightMesh2", "Light", "Mesh 2", "mesh_2"},  // the base's name is a prefix
        {"UVMap", "", "UV Map", "uv_map"},
        {"Layer12", "", "Layer 1 2", "layer_1_2"},
    };
    for (const auto& c : cases) {
        OfClass* cls = add(c.name, c.base);
        ASSERT_TRUE(cls) << c.name;
        EXPECT_EQ(cls->get_ui_name(), c.ui_name) << c.name;
        EXPECT_EQ(cls->get_object_default_name(), c.default_name) << c.name;
    }

    OfClass* sphere = add("GeometrySphere");
    sphere->set_category("GeometrySphere");  // not shorter than the name: no rebuild
    EXPECT_EQ(sphere->get_ui_name(), "Geometry Sphere");
    // The eight letters of the category are a prefix of the class name and are cut off, leaving
    // "Sphere". The default object name is rebuilt along with the interface name.
    sphere->set_category("Geometry");
    EXPECT_EQ(sphere->get_ui_name(), "Sphere");
    EXPECT_EQ(sphere->get_object_default_name(), "sphere");
    // The prototype object is named after the full class name, so the shortened interface name has
    // no effect on it.
    EXPECT_EQ(sphere->get_proto().get_name(), "GeometrySphere_Proto");
    EXPECT_EQ(sphere->get_proto().get_full_name(), "protos://GeometrySphere_Proto");
}

TEST_F(OfClassRegistryTest, ListingFollowsRegistrationAndHierarchy)
{
    // The tree is G with children M and C, and S below M. Bases are added first because a class
    // can only be added once its base is registered.
    add("G");
    add("M", "G");
    add("S", "M");
    add("C", "G");
    // Listing by a base name gives that class itself and its descendants, in the order they were
    // registered.
    EXPECT_EQ(names_of(classes().get_classes("G")), (std::vector<CoreString>{"G", "M", "S", "C"}));
    CoreList<const OfClass*> children;
    // With true the walk goes below the direct children, so S is reported although its base is M.
    // G itself is not part of its own children.
    classes().exists("G")->get_children(children, true);
    std::vector<CoreString> order;
    for (const OfClass* cls : children) order.push_back(cls->get_name());
    EXPECT_EQ(order, (std::vector<CoreString>{"S", "M", "C"}));  // each class after its descendants

    EXPECT_TRUE(classes().exists("S")->is_kindof(*classes().exists("G")));
    EXPECT_TRUE(classes().exists("S")->is_kindof(CoreString("M")));
    EXPECT_FALSE(classes().exists("C")->is_kindof(CoreString("M")));

    // M is removed while S still derives from it. S stays registered, but a listing from G no
    // longer reaches it; C, a direct child of G, is still found.
    classes().remove("M");
    EXPECT_EQ(classes().exists("M"), nullptr);
    EXPECT_EQ(names_of(classes().get_classes()), (std::vector<CoreString>{"G", "S", "C"}));
    EXPECT_EQ(names_of(classes().get_classes("G")), (std::vector<CoreString>{"G", "C"}));
    EXPECT_EQ(classes().get_count(), 3u);
    // An unknown base name gives an empty list, not the whole registry.
    EXPECT_TRUE(classes().get_classes("nothing").is_empty());
}

TEST_F(OfClassRegistryTest, AliasesShareTheNameSpace)
{
    OfClass* a = add("Alpha");
    OfClass* b = add("Beta");
    CoreLogCapture log(1);
    // "Beta" is refused because a class already has that name. The refusal does not end the loop
    // over the list: "A2", which comes after it, is still registered.
    classes().set_class_aliases(a, CoreVector<CoreString>{"A1", "Beta", "A2"});
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"Alias name 'Beta' is already used\n"});
    EXPECT_EQ(a->get_aliases().get_count(), 3u);  // the class keeps the whole list
    CoreVector<CoreString> registered;
    classes().get_class_aliases(a, registered);
    EXPECT_EQ(registered.get_count(), 2u);

    EXPECT_EQ(classes().exists("A1"), a);
    EXPECT_EQ(classes().get("A2"), a);
    // Beta is in the list that Alpha keeps, but as a name it belongs to a class and so does not
    // count as an alias.
    EXPECT_EQ(classes().is_alias("Beta"), nullptr);
    EXPECT_TRUE(classes().get_classes("A1").is_empty());  // listing does not follow aliases
    EXPECT_TRUE(a->matches_name("A1"));
    EXPECT_FALSE(b->matches_name("A1"));
    // A name is taken if it is a registered alias or a class name; the next two checks cover the
    // class name and a free one.
    EXPECT_FALSE(classes().is_class_name_available("A1"));
    EXPECT_FALSE(classes().is_class_name_available("Beta"));
    EXPECT_TRUE(classes().is_class_name_available("Gamma"));

    classes().remove("Alpha");
    EXPECT_EQ(classes().exists("Alpha"), nullptr);
    EXPECT_EQ(classes().exists("A1"), a);  // removal by name keeps the aliases
    // Removing through one alias takes the other aliases of the class with it, so A2 is gone too
    // although it was not named.
    classes().remove("A1");
    EXPECT_EQ(classes().exists("A1"), nullptr);
    EXPECT_EQ(classes().exists("A2"), nullptr);
}

TEST_F(OfClassRegistryTest, CategoryTree)
{
    classes().add_from_cid("class \"Box\" { category \"A/B\" }");
    classes().add_from_cid("class \"Lamp\" { category \"L\" }");
    classes().add_from_cid("class \"Spot\" \"Lamp\" { }");  // inherits the category

    // The set is reused on purpose. A query that finds its node replaces the contents: after "/L"
    // there is no Box left from the query before.
    CoreSet<const OfClass*> found;
    classes().get_category_classes("/A/B", found);
    EXPECT_EQ(names_of(found), std::vector<CoreString>{"Box"});
    classes().get_category_classes("A/B", found);
    EXPECT_EQ(names_of(found), std::vector<CoreString>{"Box"});
    classes().get_category_classes("/L", found);
    EXPECT_EQ(names_of(found), (std::vector<CoreString>{"Lamp", "Spot"}));
    classes().get_category_classes("/A/B/X", found);  // no such node: untouched
    EXPECT_EQ(found.get_count(), 2u);

    CoreVector<CoreString> paths;
    // Gives the direct children of the root, with their leading slash. "/A/B" lies one level
    // deeper and is not listed.
    classes().get_sub_categories_pathes("", paths);
    EXPECT_EQ(std::vector<CoreString>(paths.begin(), paths.end()), (std::vector<CoreString>{"/A", "/L"}));
    EXPECT_EQ(OfClassFactory::get_category_name("/A/B"), "B");

    CoreSet<const OfClass*> all;
    // Collects from the root downwards: Box from "/A/B" plus Lamp and Spot from "/L" make 3.
    classes().get_category_classes_recursively("", all);
    EXPECT_EQ(all.get_count(), 3u);

    classes().remove("Box");
    classes().get_category_classes("/A/B", found);
    EXPECT_EQ(names_of(found), std::vector<CoreString>{"Box"});  // removal leaves the tree as it was
}

TEST_F(OfClassRegistryTest, AddClassEventCarriesTheNewClasses)
{
    // One inner list per raised event, so the final comparison checks both how many events came
    // and which classes each carried.
    std::vector<std::vector<CoreString>> raised;
    // The unary plus turns the lambda into a plain function pointer. It can therefore capture
    // nothing, and the result list travels through the data pointer; that list must be alive
    // whenever the event is raised.
    auto record = +[](EventObject&, const EventObject::EventInfo& info, void* data) {
        auto* classes = static_cast<CoreVector<OfClass*>*>(info.get_data());
        static_cast<std::vector<std::vector<CoreString>>*>(data)->push_back(names_of(*classes));
    };
    EventObject::connect(classes(), "EVT_ID_CLASS_FACTORY_ADD_CLASS", record, &raised);
    add("One");
    classes().add_from_cid("class \"Two\" { }");
    classes().declare("");  // nothing to decipher: null, no event
    EXPECT_EQ(raised, (std::vector<std::vector<CoreString>>{{"One"}, {"Two"}}));
}

TEST_F(OfClassRegistryTest, ReplacingAClassKeepsTheOldOneAlive)
{
    OfClass* first = add("Same");
    OfClass* second = add("Same");
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(classes().exists("Same"), second);
    EXPECT_EQ(first->get_name(), "Same");  // still a valid class
    // The replacement takes the next id in sequence and does not inherit the id of the class it
    // replaces.
    EXPECT_EQ(second->get_factory_id(), first->get_factory_id() + 1);
}

TEST_F(OfClassRegistryTest, MissingBaseClass)
{
    CoreLogCapture log(1);
    // Adding directly logs this one message. Reading the same mistake from class text logs a
    // second one, that the class could not be created.
    EXPECT_EQ(add("Child", "Nowhere"), nullptr);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{
                                   "OfClassFactory.add: Class Child, failed to find declaration of base class 'Nowhere'.\n"});
}

TEST_F(OfClassRegistryTest, ResourcesAndInheritedSettings)
{
    OfClass* base = add("Base");
    CoreLogCapture log(2);
    // The attribute is given without a matching dirtiness, and its record then gets DIRTINESS_ALL,
    // as checked below.
    EXPECT_TRUE(base->add_resource(3, CoreVector<CoreString>{"size"}, CoreVector<int>{}));
    EXPECT_FALSE(base->add_resource(3, CoreVector<CoreString>{}, CoreVector<int>{}));
    EXPECT_TRUE(base->share_resource(3, 5));
    EXPECT_TRUE(base->set_resource_deps(3, CoreVector<int>{1}));
    EXPECT_EQ(base->get_resources()[0]->shared_id, -1);
    EXPECT_EQ(base->get_resources()[0]->attrs[0].dirtiness, OfAttr::DIRTINESS_ALL);
    // No resource has ID 4, so the call fails and logs. The successful calls log nothing, which
    // leaves exactly two messages.
    EXPECT_FALSE(base->share_resource(4, 1));
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{"OfClass.add_resource: resource ID 3 already in use.\n",
                                                        "OfClass.share_resource: resource ID 4 not found.\n"}));

    base->set_attr_doc("size", "How big.");
    base->set_group_ui_collapsed("look", true);
    // Created after the settings of the base are in place, because the resource records are copied
    // when the class is added.
    OfClass* derived = add("Derived", "Base");
    ASSERT_EQ(derived->get_resources().get_count(), 1u);  // a copy of the base's records
    EXPECT_NE(derived->get_resources()[0], base->get_resources()[0]);
    // The last argument decides whether the bases are searched too. With false only the class's
    // own text counts, and Derived has none.
    EXPECT_EQ(derived->get_attr_doc("size", true), "How big.");
    EXPECT_EQ(derived->get_attr_doc("size", false), "");
    EXPECT_FALSE(derived->is_attr_doc_exists("size"));
    EXPECT_TRUE(derived->is_group_ui_collapsed("look", true));
    EXPECT_FALSE(derived->is_group_ui_collapsed("look", false));
    // A marker value: when no weight is found, the call returns false and must leave the output
    // argument alone.
    double weight = 7.0;
    EXPECT_FALSE(derived->is_group_ui_weighted("look", weight, true));
    EXPECT_EQ(weight, 7.0);
}

TEST_F(OfClassRegistryTest, FlagsAreOwnOrInherited)
{
    // Two flags on one base show the difference: the abstract flag stays with the class that has
    // it, while embedded-only passes on to derived classes.
    OfClass* abstract_base = classes().add("Shape", "", OfClass::FLAG_ABSTRACT | OfClass::FLAG_EMBEDDED_ONLY);
    OfClass* derived = add("Circle", "Shape");
    EXPECT_TRUE(abstract_base->is_abstract());
    EXPECT_FALSE(abstract_base->is_ui_creatable());
    EXPECT_FALSE(derived->is_abstract());
    EXPECT_TRUE(derived->is_embedded_only());
    // get_flag takes an index, whereas the cast in the next check passes a raw flag value that
    // matches no known flag.
    EXPECT_EQ(OfClass::get_flag_name(OfClass::get_flag(1)), "FLAG_EMBEDDED_ONLY");
    EXPECT_EQ(OfClass::get_flag_name(static_cast<OfClass::Flag>(8)), "FLAG_UNKNOWN");
}

} // namespace
