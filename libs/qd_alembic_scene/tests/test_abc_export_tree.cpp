// The export tree: hierarchy modes, combiners and scatterers, instances,
// bounding boxes, counts, large selections, cycles and the debug text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qd_alembic_scene/tests/abc_export_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_class_factory.h"

namespace {

using abc_scene_test::add_scene_object;
using abc_scene_test::ExportTree;
using Access = AbcSceneOutputTestAccess;
using ExportNode = AbcSceneOutput::ExportNode;

// Each test makes its objects in one fresh application, exports a selection of them through
// build() and compares the whole debug text, so a change in node order, indentation or flags shows
// up as a text difference. The helpers return the object with its module: the object goes into the
// selection, the module takes parents, bases and instances.
class AbcExportTree : public ::testing::Test {
protected:
    // The helpers name their classes by string, so the classes are registered before a test body
    // creates an object. The member app is already constructed when this body runs.
    AbcExportTree() { register_module_test_classes(app.get_factory().get_classes()); }
    // The body of a destructor runs before the members are destroyed, so the objects go while the
    // application and its factory still exist.
    ~AbcExportTree() override { app.get_factory().remove_all_objects(); }

    abc_scene_test::SceneObject<TestSceneItem> item(const std::string& name)
    {
        return add_scene_object<TestSceneItem>(app, name, "SceneItem");
    }
    abc_scene_test::SceneObject<TestGeometry> mesh(const std::string& name)
    {
        return add_scene_object<TestGeometry>(app, name, "GeometryPolymesh");
    }
    abc_scene_test::SceneObject<TestSceneObjectTree> combiner(const std::string& name)
    {
        // Combiners and scatterers share one module type in these tests; only the class name given
        // here tells them apart.
        return add_scene_object<TestSceneObjectTree>(app, name, "SceneObjectCombiner");
    }
    abc_scene_test::SceneObject<TestSceneObjectTree> scatterer(const std::string& name)
    {
        return add_scene_object<TestSceneObjectTree>(app, name, "SceneObjectScatterer");
    }

    // The tree's debug text, and the count checked against its lines.
    std::string build(const std::vector<OfObject*>& objects, const AbcExportOptions& options, ExportTree& tree)
    {
        CoreVector<OfObject*> array;
        for (OfObject* object : objects) array.add(object);
        const unsigned int count = Access::build(array, options, tree.root);
        const std::string text = Access::print(tree.root).get_data();
        const long lines = std::count(text.begin(), text.end(), '\n');
        // The printer writes one line per node, the root included, while the count leaves the root
        // out. A scatterer with three instances of one mesh each gives 1 + 3 + 3 = 7 nodes and 8
        // lines. EXPECT is needed because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(long(count) + 1, lines) << text;
        return text;
    }
    // For tests that need the text alone: the tree ends with this call, and the returned string is
    // its own copy.
    std::string build(const std::vector<OfObject*>& objects, const AbcExportOptions& options)
    {
        ExportTree tree;
        return build(objects, options, tree);
    }

    OfTestApp app;
};

// Keeps the order of the list, which matters for scatterers: the first argument of add_instance is
// an index into it.
CoreVector<ModuleSceneObject*> bases(std::initializer_list<ModuleSceneObject*> modules)
{
    CoreVector<ModuleSceneObject*> out;
    for (ModuleSceneObject* module : modules) out.add(module);
    return out;
}

} // namespace

// Only the child is selected at first. Modes 0 to 2 put it at the root as an orphan; modes 3 and 4
// bring in its unselected ancestors, and mode 4 also marks those as transforms.
TEST_F(AbcExportTree, ChildWithoutItsParentByHierarchyMode)
{
    auto grand = item("grand");
    auto parent = item("parent");
    auto child = mesh("child");
    parent.module->set_parent(grand.module);
    child.module->set_parent(parent.module);
    const std::string orphan = "ABC : root node\n  child : GeometryPolymesh, is_orphan\n";
    const struct {
        unsigned int mode;
        std::string text;
    } rows[] = {
        {0, orphan},
        {1, orphan},
        {2, orphan},
        {3, "ABC : root node\n  grand : SceneItem\n    parent : SceneItem\n      child : GeometryPolymesh\n"},
        {4, "ABC : root node\n  grand : SceneItem, export_as_xform\n    parent : SceneItem, export_as_xform\n"
            "      child : GeometryPolymesh\n"},
    };
    // The ancestors brought in count as nodes too: in modes 3 and 4 the single selected object
    // gives a count of 3, which build() checks against the four lines.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        AbcExportOptions options(&app);
        options.hierarchy_mode = row.mode;
        EXPECT_EQ(build({child.object}, options), row.text);
    }
    // With the parent exported too the child hangs under it in every mode.
    for (unsigned int mode = 0; mode <= 4; ++mode) {
        AbcExportOptions options(&app);
        options.hierarchy_mode = mode;
        // The child is given before its parent, so the nesting does not depend on the order of the
        // selection. Below mode 3 the parent is now the orphan, as grand is not selected. In mode
        // 4 only grand is marked export_as_xform, because parent was selected itself.
        EXPECT_EQ(build({child.object, parent.object}, options),
                  mode >= 3 ? "ABC : root node\n  grand : SceneItem" + std::string(mode == 4 ? ", export_as_xform" : "") +
                                  "\n    parent : SceneItem\n      child : GeometryPolymesh\n"
                            : "ABC : root node\n  parent : SceneItem, is_orphan\n    child : GeometryPolymesh\n")
            << mode;
    }
}

TEST_F(AbcExportTree, CombinersAndScatterersOnAndOff)
{
    auto m1 = mesh("m1");
    auto m2 = mesh("m2");
    auto comb = combiner("comb");
    auto scat = scatterer("scat");
    // Both containers hold the same two meshes, so a mesh gets one node for each place it is used:
    // with both switches on, m1 appears three times, once under comb and twice under scat.
    comb.module->set_base_objects(bases({m1.module, m2.module}));
    scat.module->set_base_objects(bases({m1.module, m2.module}));
    // Three instances over two bases.
    scat.module->add_instance(0, RUzuzMatrix4x4<double>());
    scat.module->add_instance(1, RUzuzMatrix4x4<double>());
    scat.module->add_instance(0, RUzuzMatrix4x4<double>());
    const std::string combined = "  comb : SceneObjectCombiner, export_as_xform\n"
                                 "    m1 : GeometryPolymesh, combiner-object\n"
                                 "    m2 : GeometryPolymesh, combiner-object\n";
    // The instances name bases 0, 1 and 0, which gives m1, m2 and m1. The number in the text is
    // the position of the instance, not the base index: the third instance is number 2 and holds
    // base 0.
    const std::string scattered = "  scat : SceneObjectScatterer, export_as_xform\n"
                                  "    instance_xform_0 : \n"
                                  "      m1 : GeometryPolymesh, scattered-object, instance index = 0\n"
                                  "    instance_xform_1 : \n"
                                  "      m2 : GeometryPolymesh, scattered-object, instance index = 1\n"
                                  "    instance_xform_2 : \n"
                                  "      m1 : GeometryPolymesh, scattered-object, instance index = 2\n";
    const struct {
        bool combiners;
        bool scatterers;
        std::string text;
    } rows[] = {
        {true, true, "ABC : root node\n" + combined + scattered},
        {false, true, "ABC : root node\n" + scattered},
        {true, false, "ABC : root node\n" + combined},
        {false, false, "ABC : root node\n"},
    };
    // A container whose switch is off disappears together with its content; its meshes do not move
    // up to the root. With both off only the root line is left and the count is 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.combiners) + std::to_string(row.scatterers));
        AbcExportOptions options(&app);
        options.export_combiners = row.combiners;
        options.export_scatterers = row.scatterers;
        EXPECT_EQ(build({comb.object, scat.object}, options), row.text);
    }

    // The instance nodes carry their scatterer and number, no object.
    AbcExportOptions options(&app);
    ExportTree tree;
    build({scat.object}, options, tree);
    // The ASSERT checks stop the test before a missing child is indexed. This part sets no switch,
    // so it also relies on scatterers being exported by default.
    ASSERT_EQ(tree.root.children.get_count(), 1u);
    const ExportNode& scat_node = *tree.root.children[0];
    ASSERT_EQ(scat_node.children.get_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        const ExportNode& instance = *scat_node.children[i];
        EXPECT_TRUE(instance.is_instance_xform);
        EXPECT_EQ(instance.object, nullptr);
        EXPECT_EQ(instance.scatterer, scat.module);
        EXPECT_EQ(instance.instance_index, i);
        ASSERT_EQ(instance.children.get_count(), 1u);
        // The text marks these same nodes as scattered-object. The origin is read from the node
        // directly, as is the box flag below, which the text does not print.
        EXPECT_EQ(instance.children[0]->origin, 2);
        EXPECT_FALSE(instance.children[0]->export_as_bbox);
    }
}

// Instance 1 places a combiner. When combiners are off its whole instance node is left out, and
// the later instance keeps its number.
TEST_F(AbcExportTree, ScatteredCombinersSkippedKeepTheInstanceNumbers)
{
    auto m1 = mesh("m1");
    auto inner = combiner("inner");
    auto m3 = mesh("m3");
    inner.module->set_base_objects(bases({m3.module}));
    auto scat = scatterer("scat");
    // Base 0 is the mesh and base 1 the combiner, so instances 0 and 2 place m1 and instance 1
    // places inner. Index 9 lies outside this list of two.
    scat.module->set_base_objects(bases({m1.module, inner.module}));
    scat.module->add_instance(0, RUzuzMatrix4x4<double>());
    scat.module->add_instance(1, RUzuzMatrix4x4<double>());
    scat.module->add_instance(0, RUzuzMatrix4x4<double>());
    // An instance naming no base object places nothing.
    scat.module->add_instance(9, RUzuzMatrix4x4<double>());

    AbcExportOptions options(&app);
    options.export_combiners = false;
    // The numbers go from 0 to 2: skipping inner does not renumber the rest. The skipped instances
    // leave no empty node, so the count is 5: scat, two instance nodes and two meshes.
    EXPECT_EQ(build({scat.object}, options), "ABC : root node\n"
                                             "  scat : SceneObjectScatterer, export_as_xform\n"
                                             "    instance_xform_0 : \n"
                                             "      m1 : GeometryPolymesh, scattered-object, instance index = 0\n"
                                             "    instance_xform_2 : \n"
                                             "      m1 : GeometryPolymesh, scattered-object, instance index = 2\n");

    // With combiners the placed combiner is expanded below its instance;
    // in the bounding-box mode it is not, and the placed objects are boxes.
    options.export_combiners = true;
    EXPECT_EQ(build({scat.object}, options),
              "ABC : root node\n"
              "  scat : SceneObjectScatterer, export_as_xform\n"
              "    instance_xform_0 : \n"
              "      m1 : GeometryPolymesh, scattered-object, instance index = 0\n"
              "    instance_xform_1 : \n"
              "      inner : SceneObjectCombiner, export_as_xform, scattered-object, instance index = 1\n"
              "        m3 : GeometryPolymesh, combiner-object\n"
              "    instance_xform_2 : \n"
              "      m1 : GeometryPolymesh, scattered-object, instance index = 2\n");
    // Compared with the text above, inner loses both export_as_xform and its child m3, while the
    // lines for m1 stay the same.
    options.scattered_object_mode = 1;
    ExportTree tree;
    EXPECT_EQ(build({scat.object}, options, tree),
              "ABC : root node\n"
              "  scat : SceneObjectScatterer, export_as_xform\n"
              "    instance_xform_0 : \n"
              "      m1 : GeometryPolymesh, scattered-object, instance index = 0\n"
              "    instance_xform_1 : \n"
              "      inner : SceneObjectCombiner, scattered-object, instance index = 1\n"
              "    instance_xform_2 : \n"
              "      m1 : GeometryPolymesh, scattered-object, instance index = 2\n");
    // The text looks the same for a mesh whether or not it is exported as a box, so the flag has
    // to be read from the placed nodes themselves.
    const ExportNode& scat_node = *tree.root.children[0];
    for (unsigned int i = 0; i < scat_node.children.get_count(); ++i)
        EXPECT_TRUE(scat_node.children[i]->children[0]->export_as_bbox) << i;
}

// comb is selected along with its parent holder, so it hangs below holder instead of the root.
// There it gets neither export_as_xform nor a node for m1, unlike a combiner directly under the
// root.
TEST_F(AbcExportTree, ContentBelowAnotherExportedObjectIsNotExpanded)
{
    auto holder = item("holder");
    auto m1 = mesh("m1");
    auto comb = combiner("comb");
    comb.module->set_base_objects(bases({m1.module}));
    comb.module->set_parent(holder.module);
    auto material = add_scene_object<TestMaterial>(app, "material", "Material");
    AbcExportOptions options(&app);
    // The material is no scene item: left out, not counted.
    EXPECT_EQ(build({holder.object, comb.object, material.object}, options),
              "ABC : root node\n  holder : SceneItem\n    comb : SceneObjectCombiner\n");
}

TEST_F(AbcExportTree, ObjectsGivenTwiceAndLargeSelections)
{
    // 300 items, each the child of the one before, given last first and the
    // first one twice: one node each, in one chain.
    std::vector<abc_scene_test::SceneObject<TestSceneItem>> items;
    // The parent of item i is item i - 1, so item 0 is the top of the chain and has no parent.
    for (int i = 0; i < 300; ++i) {
        items.push_back(item("item" + std::to_string(i)));
        if (i > 0) items.back().module->set_parent(items[i - 1].module);
    }
    std::vector<OfObject*> objects;
    // Last first means that each child comes before its parent in the selection, so a build that
    // expected parents first would fail here.
    for (int i = 299; i >= 0; --i) objects.push_back(items[i].object);
    objects.push_back(items[0].object);
    // A second repeat, from the middle of the chain: the selection now has 302 entries for 300
    // objects.
    objects.push_back(items[150].object);

    AbcExportOptions options(&app);
    ExportTree tree;
    CoreVector<OfObject*> array;
    for (OfObject* object : objects) array.add(object);
    EXPECT_EQ(Access::build(array, options, tree.root), 300u);
    const ExportNode* node = &tree.root;
    // Walks down from the root, one level per item. The single child at each level shows that the
    // repeats added no sibling, and the ASSERT ends the walk before an empty list is indexed. No
    // node is an orphan, because every parent is selected.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(node->children.get_count(), 1u) << i;
        node = node->children[0];
        EXPECT_EQ(node->object, items[i].object) << i;
        EXPECT_FALSE(node->is_orphan);
    }
    EXPECT_EQ(node->children.get_count(), 0u);
}

// Each item is the parent of the other. One link is kept, a below b, and the one that would close
// the loop is dropped, so b stands at the root, both items appear once and b is not marked as an
// orphan.
TEST_F(AbcExportTree, ParentChainsThatLoopStayATree)
{
    auto a = item("a");
    auto b = item("b");
    a.module->set_parent(b.module);
    b.module->set_parent(a.module);
    AbcExportOptions options(&app);
    EXPECT_EQ(build({a.object, b.object}, options), "ABC : root node\n  b : SceneItem\n    a : SceneItem\n");
}

TEST_F(AbcExportTree, CombinersThatHoldThemselvesEndWithOneWarning)
{
    auto m1 = mesh("m1");
    auto self = combiner("self");
    // The direct case: self is its own second base. It appears once more as a plain entry below
    // itself, without export_as_xform or children, and the expansion stops there.
    self.module->set_base_objects(bases({m1.module, self.module}));
    auto outer = combiner("outer");
    auto inner = scatterer("inner");
    // The indirect case: outer holds inner, and the one instance of inner places outer again. The
    // loop is noticed across the two kinds of container.
    outer.module->set_base_objects(bases({inner.module}));
    inner.module->set_base_objects(bases({outer.module}));
    inner.module->add_instance(0, RUzuzMatrix4x4<double>());

    AbcExportOptions options(&app);
    {
        // Each case has its own capture in its own scope, so the warning of the first is not
        // counted in the second.
        CoreLogCapture log(2);
        EXPECT_EQ(build({self.object}, options), "ABC : root node\n"
                                                 "  self : SceneObjectCombiner, export_as_xform\n"
                                                 "    m1 : GeometryPolymesh, combiner-object\n"
                                                 "    self : SceneObjectCombiner, combiner-object\n");
        const std::vector<CoreString> warnings = log.get_texts(2);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], CoreString("[abc] export: '") + self.object->get_full_name() +
                                   "' contains itself; its content is not expanded again.\n");
    }
    {
        CoreLogCapture log(2);
        EXPECT_EQ(build({outer.object}, options),
                  "ABC : root node\n"
                  "  outer : SceneObjectCombiner, export_as_xform\n"
                  "    inner : SceneObjectScatterer, export_as_xform, combiner-object\n"
                  "      instance_xform_0 : \n"
                  "        outer : SceneObjectCombiner, scattered-object, instance index = 0\n");
        EXPECT_EQ(log.get_texts(2).size(), 1u);
        // The warning names outer, the object met for the second time, and not inner, through
        // which it was reached again.
        EXPECT_TRUE(log.contains(outer.object->get_full_name(), 2));
    }
}

// The classes are looked up for each export: an export on a second
// application reads none of the first one's (freed) classes.
TEST(AbcExportTreeClasses, EachExportLooksTheClassesUpInItsOwnApplication)
{
    // The second round runs after the application of the first is destroyed, so class pointers
    // kept from the first export would no longer be valid.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OfTestApp app;
        register_module_test_classes(app.get_factory().get_classes());
        auto m1 = add_scene_object<TestGeometry>(app, "m1", "GeometryPolymesh");
        auto comb = add_scene_object<TestSceneObjectTree>(app, "comb", "SceneObjectCombiner");
        comb.module->set_base_objects(bases({m1.module}));
        AbcExportOptions options(&app);
        ExportTree tree;
        CoreVector<OfObject*> array;
        array.add(comb.object);
        // The combiner and its mesh; the root is not counted.
        EXPECT_EQ(Access::build(array, options, tree.root), 2u);
        EXPECT_EQ(Access::print(tree.root),
                  CoreString("ABC : root node\n  comb : SceneObjectCombiner, export_as_xform\n"
                             "    m1 : GeometryPolymesh, combiner-object\n"));
        // There is no fixture here to do this, so the objects are removed by hand before app goes
        // out of scope at the end of the round.
        app.get_factory().remove_all_objects();
    }
    // Without the classes nothing counts as a combiner.
    OfTestApp bare;
    bare.get_factory().get_classes().add_from_cid("class \"SceneItemOnly\"");
    AbcExportOptions options(&bare);
    ExportTree tree;
    // The selection is empty too: the build has to get through with none of the scene classes
    // registered and leave a count of 0.
    EXPECT_EQ(Access::build(CoreVector<OfObject*>(), options, tree.root), 0u);
}

TEST_F(AbcExportTree, DebugTextGoesToTheLogAtDebug)
{
    auto a = item("a");
    auto b = mesh("b");
    b.module->set_parent(a.module);
    AbcExportOptions options(&app);
    ExportTree tree;
    CoreVector<OfObject*> array;
    array.add(a.object);
    array.add(b.object);
    // Built before any capture is opened, so the captures below see only what print() writes.
    Access::build(array, options, tree.root);
    const CoreString golden("ABC : root node\n  a : SceneItem\n    b : GeometryPolymesh\n");
    {
        // A capture at level 3 stays empty because the text is logged at level 4. print() still
        // returns the full text, whatever the log takes.
        CoreLogCapture log(3);
        EXPECT_EQ(Access::print(tree.root), golden);
        EXPECT_EQ(log.get_count(), 0u);
    }
    CoreLogCapture log(4);
    // Printing can start at any node, which then takes the place of the root. The prefix opens
    // every line and the indentation follows it, so b gets the prefix plus two more spaces.
    EXPECT_EQ(Access::print(*tree.root.children[0], "> "),
              CoreString("> a : SceneItem\n>   b : GeometryPolymesh\n"));
    // The whole text arrives as one log entry holding both lines, not as one entry per line.
    EXPECT_EQ(log.get_texts(4), std::vector<CoreString>{CoreString("> a : SceneItem\n>   b : GeometryPolymesh\n")});
}
