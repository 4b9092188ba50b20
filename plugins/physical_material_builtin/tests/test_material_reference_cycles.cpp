// Blend, Layered and Multiblend materials that reach themselves through
// their references, directly or through one another: on a thread of a
// small stack, configure adds the lobes of the references that do not lead
// back, and each material that cuts a reference says so once; a project
// holding a cycle loads and shades the rest. Every material on a cycle
// marks its transparency hint unknown, a material's answer goes with it,
// an edit keeps the answers it cannot change, and the hint stays cheap to
// keep along a long chain.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "material_shading_fixture.h"
#include "physical_material_builtin/material_reference_support.h"
#include "qd_material_kit/material_configure_chain.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_test_rerun.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_file.h"
#include "qd_text_parser/parser_group.h"
#include "recording_material.h"

namespace {

class ReferenceCycleTest : public ::testing::Test, public MaterialShadingFixture {
protected:
    ReferenceCycleTest() : MaterialShadingFixture("PhysicalBlend")
    {
        RecordingMaterial::register_class(app);
        leaf = app.get_factory().add_object("leaf", "TestRecordingMaterial");
        other_leaf = app.get_factory().add_object("other_leaf", "TestRecordingMaterial");
        layered = app.get_factory().add_object("layered", "PhysicalLayered");
        multiblend = app.get_factory().add_object("multiblend", "PhysicalMultiblend");
        // A Layered of its base only, a Multiblend adding its layers as they are.
        layered->get_attribute("enable_base")->set_bool(true);
        layered->get_attribute("weight_base")->set_double(1.0);
        for (int k = 1; k <= 5; ++k)
            layered->get_attribute(CoreString("enable_layer_") + CoreString(std::to_string(k).c_str()))
                ->set_bool(false);
        multiblend->get_attribute("energy_mode")->set_long(1);
        for (int k = 1; k <= 6; ++k)
            multiblend->get_attribute(CoreString("enable_layer_") + CoreString(std::to_string(k).c_str()))
                ->set_bool(false);
    }
    static void refer(OfObject& from, const char* name, OfObject* to)
    {
        from.get_attribute(name)->set_object(to, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
    }
    void set_blend(OfObject* input1, OfObject* input2, const double& mix)
    {
        refer(*object, "input1", input1);
        refer(*object, "input2", input2);
        attr("mix").set_double(mix);
    }
    // Configures the material (this Blend when none) on a fresh sample, on a
    // thread of a 256 KiB stack, as a render thread may have.
    void configure_on_small_stack(OfObject* entry = nullptr)
    {
        RecordingMaterial::clear();
        OfObject* target = entry ? entry : object;
        std::function<void()> body = [this, target]() {
            reset();
            const CtxEval eval(target->get_module(), sample->ctx(), false);
            dynamic_cast<const ModulePhysicalMaterialCallbacks&>(target->get_class().get_callbacks())
                .configure(*target, eval, sample->shader(), recursion, config);
        };
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attributes,
                      [](void* p) -> void* {
                          (*static_cast<std::function<void()>*>(p))();
                          return nullptr;
                      },
                      &body),
                  0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attributes);
    }
    std::vector<const OfObject*> configured() const
    {
        std::vector<const OfObject*> objects;
        for (const RecordedConfigure& r : RecordingMaterial::get()) objects.push_back(r.object);
        return objects;
    }
    CoreString cut(const char* kind, const OfObject& from, const char* what, const OfObject& to) const
    {
        return CoreString("The ") + kind + " material '" + from.get_full_name() + "': " + what + " ('" +
               to.get_full_name() + "') leads back to the material being configured; it is skipped.";
    }
    OfObject* leaf = nullptr;
    OfObject* other_leaf = nullptr;
    OfObject* layered = nullptr;
    OfObject* multiblend = nullptr;
};

TEST_F(ReferenceCycleTest, ABlendThatIsItsOwnInputAddsTheOtherOnly)
{
    ASSERT_NE(object, nullptr);
    ASSERT_NE(leaf, nullptr);
    set_blend(object, leaf, 0.25);
    CoreLogCapture log(3);
    for (int i = 0; i < 3; ++i) configure_on_small_stack();
    EXPECT_EQ(configured(), std::vector<const OfObject*>({leaf}));
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    EXPECT_FLOAT_EQ(material->get_bxdf_weight(0), 0.75f);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[0], cut("Blend", *object, "input1", *object));
}

TEST_F(ReferenceCycleTest, ALayeredWhoseLayerIsItselfKeepsItsBase)
{
    refer(*layered, "base", leaf);
    layered->get_attribute("enable_layer_2")->set_bool(true);
    refer(*layered, "layer_2", layered);
    layered->get_attribute("fresnel_ior_2")->set_double(0.0);
    layered->get_attribute("weight_2")->set_double(0.5);
    layered->get_attribute("tint_2")->set_vec3d(RUzuzVec3<double>(0, 0, 0));
    set_blend(layered, nullptr, 1.0);
    CoreLogCapture log(3);
    configure_on_small_stack();
    configure_on_small_stack();
    // The cut layer takes no share and leaves no absorption layer.
    EXPECT_EQ(configured(), std::vector<const OfObject*>({leaf}));
    ASSERT_EQ(material->get_bxdf_count(), 1u);
    EXPECT_FLOAT_EQ(material->get_bxdf_weight(0), 1.0f);
    EXPECT_EQ(material->get_absorption_layer_count(), 0u);
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[0], cut("Layered", *layered, "layer 2", *layered));
}

TEST_F(ReferenceCycleTest, ABlendAndALayeredReachingEachOther)
{
    // Blend -> Layered (base) -> Blend, and the Blend's second input a leaf.
    refer(*layered, "base", object);
    set_blend(layered, leaf, 0.5);
    CoreLogCapture log(3);
    configure_on_small_stack();
    EXPECT_EQ(configured(), std::vector<const OfObject*>({leaf}));
    EXPECT_EQ(material->get_bxdf_count(), 1u);
    // A Layered layer leading back is cut too, with no second message from
    // the same material.
    refer(*layered, "base", other_leaf);
    layered->get_attribute("enable_layer_1")->set_bool(true);
    refer(*layered, "layer_1", object);
    configure_on_small_stack();
    EXPECT_EQ(configured(), std::vector<const OfObject*>({other_leaf, leaf}));
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[0], cut("Layered", *layered, "the base", *object));
}

TEST_F(ReferenceCycleTest, ARingThroughAMultiblend)
{
    // Blend -> Multiblend -> Layered -> Blend; each also holds a leaf.
    set_blend(multiblend, leaf, 0.5);
    multiblend->get_attribute("enable_layer_1")->set_bool(true);
    refer(*multiblend, "layer_1", layered);
    multiblend->get_attribute("weight_1")->set_double(1.0);
    multiblend->get_attribute("enable_layer_2")->set_bool(true);
    refer(*multiblend, "layer_2", other_leaf);
    multiblend->get_attribute("weight_2")->set_double(1.0);
    refer(*layered, "base", object);
    CoreLogCapture log(3);
    for (int i = 0; i < 2; ++i) {
        configure_on_small_stack();
        // The Layered's base is cut: only the Multiblend's leaf, then the Blend's.
        EXPECT_EQ(configured(), std::vector<const OfObject*>({other_leaf, leaf})) << i;
        EXPECT_EQ(material->get_bxdf_count(), 2u) << i;
    }
    ASSERT_EQ(log.get_count(), 1u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[0], cut("Layered", *layered, "the base", *object));

    // Entered at the Multiblend (Multiblend -> Layered -> Blend -> Multiblend):
    // the Blend cuts its first input and says so.
    configure_on_small_stack(multiblend);
    EXPECT_EQ(configured(), std::vector<const OfObject*>({leaf, other_leaf}));
    ASSERT_EQ(log.get_count(), 2u);
    EXPECT_EQ(log.get_texts(CoreLogHandler::LEVEL_ERROR)[1], cut("Blend", *object, "input1", *multiblend));
}

TEST_F(ReferenceCycleTest, EveryMaterialOnACycleMarksItsHintUnknown)
{
    // Each row closes a cycle with its last edit; the members' hints are
    // unknown afterwards, a material only reaching the cycle keeps the hint
    // its references give, and opening the cycle again gives the plain
    // hints back.
    OfObject* blend = object;
    OfObject* above = app.get_factory().add_object("above", "PhysicalBlend");
    ASSERT_NE(above, nullptr);
    const auto hint = [](OfObject* o) {
        return dynamic_cast<ModulePhysicalMaterial*>(o->get_module())->get_transparency_hint();
    };
    struct Edit {
        OfObject* from;
        const char* name;
        OfObject* to;
    };
    struct Case {
        const char* what;
        std::vector<Edit> edits;           // the last one closes the cycle
        std::vector<OfObject*> members;    // on the cycle
        Edit opening;                      // takes the cycle apart again
    };
    const std::vector<Case> cases = {
        {"a Blend that is its own input", {{blend, "input1", blend}}, {blend}, {blend, "input1", leaf}},
        {"a Layered that is its own base", {{layered, "base", layered}}, {layered}, {layered, "base", leaf}},
        {"a Layered whose layer is itself",
         {{layered, "layer_3", layered}, {layered, "enable_layer_3", nullptr}},
         {layered},
         {layered, "layer_3", leaf}},
        {"Blend, Layered and back", {{layered, "base", blend}, {blend, "input2", layered}}, {blend, layered},
         {blend, "input2", leaf}},
        {"Multiblend, Blend and back",
         {{multiblend, "layer_2", blend}, {multiblend, "enable_layer_2", nullptr}, {blend, "input1", multiblend}},
         {multiblend, blend},
         {blend, "input1", leaf}},
        {"Multiblend, Layered, Blend and back",
         {{multiblend, "layer_1", layered},
          {multiblend, "enable_layer_1", nullptr},
          {layered, "base", blend},
          {blend, "input1", multiblend}},
         {multiblend, layered, blend},
         {layered, "base", leaf}},
    };
    const auto apply = [&](const Edit& e) {
        if (!e.to && std::string(e.name).rfind("enable_", 0) == 0) e.from->get_attribute(e.name)->set_bool(true);
        else refer(*e.from, e.name, e.to);
    };
    for (const Case& c : cases) {
        // A fresh start: no reference anywhere, the Blend above naming the Blend.
        for (const char* name : {"input1", "input2"}) refer(*blend, name, nullptr);
        refer(*layered, "base", nullptr);
        for (int k = 1; k <= 5; ++k) {
            const std::string n = "layer_" + std::to_string(k);
            refer(*layered, n.c_str(), nullptr);
            layered->get_attribute(("enable_layer_" + std::to_string(k)).c_str())->set_bool(false);
        }
        for (int k = 1; k <= 6; ++k) {
            const std::string n = "layer_" + std::to_string(k);
            refer(*multiblend, n.c_str(), nullptr);
            multiblend->get_attribute(("enable_layer_" + std::to_string(k)).c_str())->set_bool(false);
        }
        refer(*above, "input1", blend);
        for (OfObject* o : {blend, layered, multiblend, above}) ASSERT_EQ(hint(o), 0) << c.what;
        for (const Edit& e : c.edits) apply(e);
        for (OfObject* member : c.members)
            EXPECT_EQ(hint(member), ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN)
                << c.what << ": " << member->get_name().get_data();
        EXPECT_EQ(hint(above), 0) << c.what << ": above the cycle";
        apply(c.opening);
        for (OfObject* member : c.members)
            EXPECT_EQ(hint(member), 0) << c.what << ", opened: " << member->get_name().get_data();
    }
}

// Materials made after a removed one (the first of them often at its
// address) hold no answer until one is asked of them.
void expect_later_materials_hold_no_answer(OfObjectFactory& factory, const OfObject* address, const char* cls,
                                           const char* what)
{
    std::vector<OfObject*> made;
    for (int i = 0; i < 8; ++i) {
        made.push_back(factory.add_object(("later" + std::to_string(i)).c_str(), cls));
        ASSERT_NE(made.back(), nullptr) << what;
        EXPECT_FALSE(has_material_cycle_answer(made.back()))
            << what << ": a material made later" << (made.back() == address ? ", at its address" : "");
        if (made.back() == address) break;
    }
    for (OfObject* o : made) factory.remove_object(*o);
}

TEST_F(ReferenceCycleTest, AMaterialRemovedFromACycleTakesItsCycleAnswersWithIt)
{
    // A material on a cycle is removed: no answer is kept for it (a later
    // material made at its address would be told it is on a cycle), and a
    // material it shared the cycle with has a plain hint at its next update
    // (an opacity edit).
    const auto hint = [](OfObject* o) {
        return dynamic_cast<ModulePhysicalMaterial*>(o->get_module())->get_transparency_hint();
    };
    struct Case {
        const char* what;
        const char* removed_class;
        const char* back;         // the removed material's reference to the kept one, or to itself
        OfObject* kept;           // null: the removed material names itself
        const char* to_removed;   // the kept material's reference to it
    };
    const std::vector<Case> cases = {
        {"a Blend that is its own input", "PhysicalBlend", "input1", nullptr, nullptr},
        {"a Layered that is its own base", "PhysicalLayered", "base", nullptr, nullptr},
        {"a Multiblend that is its own layer", "PhysicalMultiblend", "layer_1", nullptr, nullptr},
        {"a Multiblend with a Blend", "PhysicalMultiblend", "layer_1", object, "input1"},
        {"a Blend with a Layered", "PhysicalBlend", "input2", layered, "base"},
        {"a Layered with a Multiblend", "PhysicalLayered", "base", multiblend, "layer_1"},
    };
    multiblend->get_attribute("enable_layer_1")->set_bool(true);
    for (const Case& c : cases) {
        OfObject* removed = app.get_factory().add_object("removed", c.removed_class);
        ASSERT_NE(removed, nullptr) << c.what;
        for (const char* on : {"enable_base", "enable_layer_1"}) {
            if (OfAttr* a = removed->attribute_exists(CoreString(on))) a->set_bool(true);
        }
        if (c.kept) refer(*c.kept, c.to_removed, removed);
        refer(*removed, c.back, c.kept ? c.kept : removed);
        ASSERT_EQ(hint(removed), ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN) << c.what;
        if (c.kept) {
            ASSERT_EQ(hint(c.kept), ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN) << c.what;
        }
        ASSERT_TRUE(has_material_cycle_answer(removed)) << c.what;
        const OfObject* address = removed;
        app.get_factory().remove_object(*removed);
        expect_later_materials_hold_no_answer(app.get_factory(), address, c.removed_class, c.what);
        if (!c.kept) continue;
        OfAttr& opacity = *c.kept->get_attribute("opacity");
        opacity.set_vec3d(RUzuzVec3<double>(0.5, 0.5, 0.5));
        opacity.set_vec3d(RUzuzVec3<double>(1, 1, 1));
        EXPECT_EQ(hint(c.kept), 0) << c.what;
    }
}

TEST_F(ReferenceCycleTest, AnyMaterialRemovedTakesItsCycleAnswerWithIt)
{
    // A plain material, answered (on no cycle) when the Blend above it is
    // updated, goes, and a Blend is made, until one is made at a removed
    // material's address (the allocator soon gives one back): it holds no
    // answer of the one that was there, and closing a cycle through it
    // tells both Blends they are on it.
    const auto hint = [](OfObject* o) {
        return dynamic_cast<ModulePhysicalMaterial*>(o->get_module())->get_transparency_hint();
    };
    for (const char* cls : {"PhysicalDiffuse", "TestRecordingMaterial"}) {
        OfObject* later = nullptr;
        std::vector<OfObject*> made;
        for (int attempt = 0; attempt < 200 && !later; ++attempt) {
            OfObject* plain = app.get_factory().add_object("plain", cls);
            ASSERT_NE(plain, nullptr) << cls;
            refer(*object, "input1", plain);
            attr("opacity").set_vec3d(RUzuzVec3<double>(0.5, 0.5, 0.5));
            attr("opacity").set_vec3d(RUzuzVec3<double>(1, 1, 1));
            ASSERT_TRUE(has_material_cycle_answer(object)) << cls;
            const OfObject* address = plain;
            app.get_factory().remove_object(*plain);
            made.push_back(app.get_factory().add_object(("later" + std::to_string(attempt)).c_str(), "PhysicalBlend"));
            ASSERT_NE(made.back(), nullptr) << cls;
            EXPECT_FALSE(has_material_cycle_answer(made.back())) << cls << ", attempt " << attempt;
            if (made.back() == address) later = made.back();
        }
        if (later) {
            refer(*object, "input1", later);
            refer(*later, "input1", object);
            EXPECT_EQ(hint(later), ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN) << cls;
            EXPECT_EQ(hint(object), ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN) << cls;
            refer(*later, "input1", nullptr);
        }
        refer(*object, "input1", nullptr);
        for (OfObject* o : made) app.get_factory().remove_object(*o);
    }
}

TEST_F(ReferenceCycleTest, AnEditKeepsTheAnswersItCannotChange)
{
    // Two chains of Multiblends over the leaf: an edit in one that can
    // change no answer (on no cycle, naming a material that configures
    // nothing, or at a top nothing refers to) keeps the other chain's
    // answers; one that may close a cycle drops them.
    const auto make_chain = [&](const char* prefix) {
        std::vector<OfObject*> chain;
        for (int k = 0; k < 4; ++k) {
            OfObject* mb = app.get_factory().add_object((prefix + std::to_string(k)).c_str(), "PhysicalMultiblend");
            mb->get_attribute("enable_layer_1")->set_bool(true);
            chain.push_back(mb);
        }
        for (int k = 0; k < 4; ++k) refer(*chain[k], "layer_1", k + 1 < 4 ? chain[k + 1] : leaf);
        return chain;
    };
    const std::vector<OfObject*> a = make_chain("a"), b = make_chain("b");
    const auto b_answered = [&] {
        for (OfObject* mb : b)
            if (!has_material_cycle_answer(mb)) return false;
        return true;
    };
    ASSERT_TRUE(b_answered());
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool kept;
    };
    const Case cases[] = {
        {"the top's switch off", [&] { a[0]->get_attribute("enable_layer_1")->set_bool(false); }, true},
        {"the top's switch on", [&] { a[0]->get_attribute("enable_layer_1")->set_bool(true); }, true},
        {"the bottom to another leaf", [&] { refer(*a[3], "layer_1", other_leaf); }, true},
        {"a middle switch off", [&] { a[1]->get_attribute("enable_layer_1")->set_bool(false); }, true},
        {"a middle switch on again, naming a Multiblend with layers",
         [&] { a[1]->get_attribute("enable_layer_1")->set_bool(true); }, false},
        {"a middle to a leaf", [&] { refer(*a[2], "layer_1", leaf); }, true},
        {"a middle to a Multiblend with layers", [&] { refer(*a[1], "layer_1", a[3]); }, false},
    };
    // An opacity edit of b's top answers every material of b again.
    const auto answer_b = [&] {
        b[0]->get_attribute("opacity")->set_vec3d(RUzuzVec3<double>(0.5, 0.5, 0.5));
        b[0]->get_attribute("opacity")->set_vec3d(RUzuzVec3<double>(1, 1, 1));
    };
    for (const Case& c : cases) {
        answer_b();
        ASSERT_TRUE(b_answered()) << c.what;
        c.edit();
        EXPECT_EQ(b_answered(), c.kept) << c.what;
    }
    // And a removed Multiblend on no cycle keeps the others' answers.
    answer_b();
    refer(*a[0], "layer_1", nullptr);
    app.get_factory().remove_object(*a[0]);
    EXPECT_TRUE(b_answered());
}

TEST_F(ReferenceCycleTest, AChainBuiltByEditsReadsEachMaterialAboutOnce)
{
    // Built from the bottom up or from the top down, the hint of every
    // Multiblend above an edit is kept again; the walks behind them read
    // each material's references a few times in all, not once per edit
    // above or below it.
    for (const bool top_down : {false, true}) {
        const int n = 300;
        std::vector<OfObject*> chain;
        const std::string prefix = top_down ? "down" : "up";
        for (int k = 0; k < n; ++k) {
            OfObject* mb = app.get_factory().add_object((prefix + std::to_string(k)).c_str(), "PhysicalMultiblend");
            mb->get_attribute("enable_layer_1")->set_bool(true);
            chain.push_back(mb);
        }
        const uint64_t before = get_material_cycle_walk_steps();
        for (int i = 0; i < n; ++i) {
            const int k = top_down ? i : n - 1 - i;
            refer(*chain[k], "layer_1", k + 1 < n ? chain[k + 1] : leaf);
        }
        for (OfObject* mb : {chain[0], chain[n - 1]}) {
            mb->get_attribute("enable_layer_1")->set_bool(false);
            mb->get_attribute("enable_layer_1")->set_bool(true);
        }
        EXPECT_LE(get_material_cycle_walk_steps() - before, uint64_t(3 * n)) << (top_down ? "top down" : "bottom up");
        for (OfObject* mb : chain) EXPECT_EQ(dynamic_cast<ModulePhysicalMaterial*>(mb->get_module())->get_transparency_hint(), 0);
    }
}

TEST_F(ReferenceCycleTest, AChainOfAThousandMultiblendsKeepsItsHintsCheaply)
{
    // Every edit of a layer reaches every Multiblend above it; each asked
    // whether it leads back to itself. Built top down, the chain took minutes
    // (the walks were cubic in its length): a child stopped at the bound.
    CORE_RUN_REST_OF_TEST_BOUNDED("QD_MULTIBLEND_CHAIN_CHILD", 60, 4096);
    const int n = 1000;
    std::vector<OfObject*> chain;
    for (int k = 0; k < n; ++k) {
        OfObject* mb = app.get_factory().add_object(("mb" + std::to_string(k)).c_str(), "PhysicalMultiblend");
        ASSERT_NE(mb, nullptr);
        for (int l = 2; l <= 6; ++l) mb->get_attribute(("enable_layer_" + std::to_string(l)).c_str())->set_bool(false);
        mb->get_attribute("enable_layer_1")->set_bool(true);
        chain.push_back(mb);
    }
    const auto hint = [](OfObject* o) {
        return dynamic_cast<ModulePhysicalMaterial*>(o->get_module())->get_transparency_hint();
    };
    const auto count_unknown = [&]() {
        int unknown = 0;
        for (OfObject* mb : chain) unknown += hint(mb) == ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN ? 1 : 0;
        return unknown;
    };
    for (int k = 0; k < n; ++k) refer(*chain[k], "layer_1", k + 1 < n ? chain[k + 1] : leaf);
    EXPECT_EQ(count_unknown(), 0);
    // Closing the chain into a ring: every Multiblend on it is told.
    refer(*chain[n - 1], "layer_1", chain[0]);
    EXPECT_EQ(count_unknown(), n);
    // The ring cut at its top: the hints above the cut are plain again.
    chain[0]->get_attribute("enable_layer_1")->set_bool(false);
    EXPECT_EQ(count_unknown(), 0);
    chain[0]->get_attribute("enable_layer_1")->set_bool(true);
    EXPECT_EQ(count_unknown(), n);
    refer(*chain[n - 1], "layer_1", leaf);
    EXPECT_EQ(count_unknown(), 0);
}

} // namespace

namespace {

TEST(ReferenceCycleProject, AProjectHoldingACycleLoadsAndShadesTheRest)
{
    // Two Blends naming each other, the first also a Diffuse: the project
    // loads (the object framework cuts one link of the cycle it meets) and
    // shading the first gives the Diffuse's lobe alone.
    CoreVector<CoreString> folders;
    folders.add(PHYSICAL_MATERIAL_FOLDER);
    OfTestApp app(folders);
    app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
    CoreVector<OfClass*> classes;
    on_register_module(app, classes);
    ParserFile file;
    ASSERT_TRUE(file.get_root().set_text(CoreString("PhysicalDiffuse { name \"d\" }\n"
                                                    "PhysicalBlend { name \"a\" input1 \"project://b\" "
                                                    "input2 \"project://d\" mix 0.5 }\n"
                                                    "PhysicalBlend { name \"b\" input1 \"project://a\" mix 1 }\n"),
                                         CoreVersion(0.94), nullptr));
    OfSerialOptions options(app, OfSerialOptions::MODE_DEFAULT);
    unsigned int objects = 0, contexts = 0;
    ASSERT_TRUE(app.get_factory().load_project(file, options, objects, contexts, nullptr));
    OfObject* a = app.get_factory().get_object("project://a");
    OfObject* b = app.get_factory().get_object("project://b");
    OfObject* d = app.get_factory().get_object("project://d");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(d, nullptr);

    KitTestSample sample(app.get_factory());
    RUzuzRay ray(RUzuzVec3<double>(0, 0, 1), RUzuzVec3<double>(0, 0, -1));
    GeometrySample hit;
    hit.init_point(RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 1), RUzuzVec3<double>(0, 0, 0),
                   RUzuzVec3<double>(0, 0, 1), true);
    sample.intersection().set_user_sample(hit);
    CtxFragment& fragment = *sample.shader().m_fragment;
    fragment.set_intersection(&sample.intersection());
    fragment.set_ray(&ray);
    fragment.get_shading_sample(sample.ctx()).set_dpdu_dpdv(RUzuzVec3<double>(1, 0, 0), RUzuzVec3<double>(0, 1, 0));
    PbrMaterial material;
    PbrMaterialConfig config;
    config.m_material = &material;
    config.m_normal = RUzuzVec3<double>(0, 0, 1);
    config.m_tangent = RUzuzVec3<double>(1, 0, 0);
    PbrRecursionData recursion;
    const ModulePhysicalMaterial* module = dynamic_cast<const ModulePhysicalMaterial*>(a->get_module());
    ASSERT_NE(module, nullptr);
    const CtxEval eval(module, sample.ctx(), false);
    module->configure(eval, sample.shader(), recursion, config);
    // The Diffuse at half the weight, whichever link was cut.
    ASSERT_EQ(material.get_bxdf_count(), 1u);
    EXPECT_FLOAT_EQ(material.get_bxdf_weight(0), 0.5f);
    app.get_factory().remove_all_objects();
}


// A scene held beyond its thread's own objects (a static one outlives the
// main thread's thread-local objects) is edited and torn down after the
// thread's kept cycle answers went: each edit is still answered, and the
// teardown of a Layered and a Blend over three Standards, each update of
// their references asking again, ends cleanly.
TEST(ReferenceCycleTeardown, AMaterialGraphEditedAndTornDownAfterItsThreadsAnswersWent)
{
    struct Scene {
        std::unique_ptr<MaterialShadingFixture> fixture;
        std::vector<int32_t>* hints = nullptr;
        ~Scene()
        {
            if (!fixture) return;
            OfObjectFactory& factory = fixture->app.get_factory();
            OfObject* layered = factory.get_object("project://layered");
            OfObject* blend = factory.get_object("project://blend");
            const auto hint = [](OfObject* o) {
                return dynamic_cast<ModulePhysicalMaterial*>(o->get_module())->get_transparency_hint();
            };
            // A cycle closed, then opened again.
            layered->get_attribute("layer_1")->set_object(blend, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
            blend->get_attribute("input2")->set_object(layered, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
            hints->push_back(hint(layered));
            hints->push_back(hint(blend));
            blend->get_attribute("input2")->set_object(nullptr, 0, nullptr, OfAttr::CyclicCheckInfo::NO_CHECK);
            hints->push_back(hint(layered));
            hints->push_back(hint(blend));
            fixture.reset();
        }
    };
    std::vector<int32_t> hints;
    std::thread([&hints]() {
        // Made before anything the scene makes on the thread: destroyed after it.
        thread_local Scene scene;
        scene.hints = &hints;
        scene.fixture = std::make_unique<MaterialShadingFixture>("PhysicalStandard");
        OfObjectFactory& factory = scene.fixture->app.get_factory();
        std::vector<OfObject*> coats;
        for (const char* name : {"coat_base", "coat_middle", "coat_top"})
            coats.push_back(factory.add_object(name, "PhysicalStandard"));
        OfObject* layered = factory.add_object("layered", "PhysicalLayered");
        layered->get_attribute("base")->set_object(coats[0]);
        for (int k = 1; k <= 2; ++k) {
            const CoreString digit(k == 1 ? "1" : "2");
            layered->get_attribute(CoreString("enable_layer_") + digit)->set_bool(true);
            layered->get_attribute(CoreString("layer_") + digit)->set_object(coats[k]);
        }
        OfObject* blend = factory.add_object("blend", "PhysicalBlend");
        blend->get_attribute("input1")->set_object(coats[0]);
        blend->get_attribute("input2")->set_object(coats[1]);
        ASSERT_FALSE(leads_back_to_itself(*layered));
    }).join();
    const int32_t unknown = ModulePhysicalMaterial::TRANSPARENCY_UNKNOWN;
    EXPECT_EQ(hints, (std::vector<int32_t>{unknown, unknown, 0, 0}));
}

} // namespace
