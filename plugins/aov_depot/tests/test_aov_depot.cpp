// The AOV depot: its slots; the input stored into the layer "output" names
// only when the sample writes that layer (first three components of a
// three-channel layer); the layer's renaming and removal making the object
// wholly dirty and its data invalid; the warning once per change for an
// unknown name and none for the empty name; the 0.91 channel-name upgrade
// (a name holding a NUL byte kept whole); and no listener left behind by a
// deleted object.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aov_depot/aov_depot_module.h"
#include "qd_base/core_version.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace P = ModuleCallbackPosition;

namespace {

// The slot tests below name the table's static functions through this alias and compare their
// addresses with what registration stored.
typedef _ModuleAovDepotCallbacks_ C;

// Turns a function pointer of whatever signature into the one type the slots are read back as, so
// that a table row can hold it. The result is compared here and not called; calling it would need
// a cast back to its true signature.
template <class F>
ModuleCallbackSlot slot_of(F f)
{
    return reinterpret_cast<ModuleCallbackSlot>(f);
}

// Each test gets its own application with the class registered and two layers added: "glow" with
// three channels, the depot's usual target, and "mask" with one, the layer that must stay
// untouched or takes the depot's place.
class AovDepotTest : public ::testing::Test {
protected:
    AovDepotTest()
    {
        app.set_class_definition_key(QD_CLASS_DEFINITION_KEY_TEXT);
        on_register_module(app, classes);
        CoreVector<CoreString> rgb, v;
        rgb.add("r");
        rgb.add("g");
        rgb.add("b");
        v.add("v");
        OfChannelManager& channels = app.get_channel_manager();
        glow = channels.add_layer("glow", rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                  OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                  OfChannelManager::VISUAL_HINT_MODE_COLOR, "glow", '.', 2, 2, true);
        mask = channels.add_layer("mask", v, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                  OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                  OfChannelManager::VISUAL_HINT_MODE_COLOR, "mask", '.', 2, 2, true);
    }
    // The objects go while the application and its channel manager are still whole: a destructor's
    // body runs before the members are destroyed, and a depot is tied to that manager through the
    // layer it names.
    ~AovDepotTest() override { app.get_factory().remove_all_objects(); }

    // Makes a depot whose three input components differ, so that a swapped or repeated channel
    // shows up in the stored sample. The values 0.25, 0.5 and 0.75 are exact in binary, which lets
    // the tests compare floats with EXPECT_EQ. Every call uses the object name "depot", so a test
    // that needs a second one removes the first beforehand.
    OfObject& depot(const char* output)
    {
        OfObject* object = app.get_factory().add_object("depot", "AovDepot");
        EXPECT_NE(object, nullptr);
        object->get_attribute(CoreString("input"))->set_double(0.25, 0);
        object->get_attribute(CoreString("input"))->set_double(0.5, 1);
        object->get_attribute(CoreString("input"))->set_double(0.75, 2);
        object->get_attribute(CoreString("output"))->set_string(output);
        return *object;
    }
    // The cast is unchecked, so the object must be of the AovDepot class. Call it again after a
    // change instead of keeping what an earlier call gave.
    const AovDepotModuleData& data(const OfObject& object)
    {
        return *static_cast<const AovDepotModuleData*>(object.get_module_data());
    }
    // The channels of one sample after pre_store and store of an evaluation
    // that writes the given layers.
    std::vector<float> sample(OfObject& object, std::initializer_list<short> layers)
    {
        CtxEval root(app.get_factory(), 1);
        const CtxEval ctx(object.get_module(), root, true);
        CtxShader shader(0, 0);
        // Listing a layer here stands for the evaluation having written it; this list is what
        // decides whether the depot stores its input.
        for (short layer : layers) shader.m_aov_layers.add(layer);
        const unsigned int count = app.get_channel_manager().get_channel_count();
        // No input component is -1, so a channel that still holds it afterwards was not stored to.
        std::vector<float> values(count, -1.0f);
        // A view over the vector's own memory: what store puts in the array is what the function
        // returns. The vector must not be resized while the view is in use.
        CoreBasicArray<float> channels(values.data(), count);
        const ModuleAovDepot* module = dynamic_cast<const ModuleAovDepot*>(object.get_module());
        EXPECT_NE(module, nullptr);
        // The depot prepares in pre_store and writes in store, so both get the same context and
        // shader, in this order.
        module->pre_store(ctx, shader);
        // True is expected even for a sample that leaves the depot's layer out: storing nothing is
        // not a failure.
        EXPECT_TRUE(module->store(ctx, shader, channels));
        return values;
    }

    OfTestApp app;
    CoreVector<OfClass*> classes;
    short glow = 0;
    short mask = 0;
};

TEST_F(AovDepotTest, TheClassHasItsIconAndSlots)
{
    ASSERT_EQ(classes.get_count(), 1u);
    EXPECT_EQ(classes[0]->get_name(), "AovDepot");
    EXPECT_EQ(classes[0]->get_icon(), &get_aov_depot_icon());
    // A cast to a reference throws std::bad_cast when the table is of another type, which fails
    // the test before a slot is read.
    const C& table = dynamic_cast<const C&>(classes[0]->get_callbacks());
    // Pairs a slot position with the function that must sit there. The last three rows give their
    // positions as plain numbers, 38 to 40, so a change to the slot order has to be carried over
    // here by hand.
    const struct {
        unsigned int position;
        ModuleCallbackSlot slot;
    } rows[] = {
        {P::CREATE_MODULE, slot_of(&C::declare_module)},
        {P::CREATE_MODULE_DATA, slot_of(&C::create_module_data)},
        {P::DESTROY_MODULE_DATA, slot_of(&C::destroy_module_data)},
        {P::ON_ATTRIBUTE_CHANGE, slot_of(&C::on_attribute_change)},
        {P::ON_PRE_DESERIALIZE_OBJECT, slot_of(&C::on_pre_deserialize_object)},
        {P::DESERIALIZE_USER_DATA, slot_of(&C::deserialize_user_data)},
        {P::CREATE_ODA, slot_of(&oda_aov_depot_new)},
        {P::CREATE_EVAL_DATA, slot_of(&C::create_eval_data)},
        {P::DESTROY_EVAL_DATA, slot_of(&C::destroy_eval_data)},
        {38, slot_of(&C::pre_store)},
        {39, slot_of(&C::store)},
        {40, slot_of(&C::get_aov_desc)},
    };
    // The position is streamed into the message because the failing row could not be told from two
    // printed addresses.
    for (const auto& row : rows) EXPECT_EQ(get_module_callbacks_slot(table, row.position), row.slot) << row.position;
    // The module is destroyed by the slot the class inherits.
    const ModuleAovDepotCallbacks base;
    EXPECT_EQ(get_module_callbacks_slot(table, P::DESTROY_MODULE), get_module_callbacks_slot(base, P::DESTROY_MODULE));
}

TEST_F(AovDepotTest, TheInputIsStoredOnlyWhenTheSampleWritesTheLayer)
{
    OfObject& object = depot("glow");
    ASSERT_TRUE(data(object).is_valid());
    EXPECT_EQ(data(object).channel_count, 3u);
    // A layer's channels are reached through this table: indices[0] to indices[2] are the places
    // of r, g and b within the sample's whole channel array.
    const short* indices = app.get_channel_manager().get_channel_indices(glow);
    const short mask_index = app.get_channel_manager().get_channel_indices(mask)[0];

    // Both layers are written by the sample, with mask first, yet the depot may touch the channels
    // of glow alone: mask's channel has to keep its -1.
    const std::vector<float> written = sample(object, {mask, glow});
    EXPECT_EQ(written[indices[0]], 0.25f);
    EXPECT_EQ(written[indices[1]], 0.5f);
    EXPECT_EQ(written[indices[2]], 0.75f);
    EXPECT_EQ(written[mask_index], -1.0f);

    // Without glow in the list the whole array must still be -1, including mask's channel, since
    // the depot does not write on behalf of other layers.
    const std::vector<float> untouched = sample(object, {mask});
    for (float value : untouched) EXPECT_EQ(value, -1.0f);

    AovDepotDesc desc;
    EXPECT_TRUE(dynamic_cast<const ModuleAovDepot&>(*object.get_module()).get_aov_desc(desc));
    EXPECT_EQ(desc.layer_index, glow);
}

TEST_F(AovDepotTest, RenamingOrRemovingTheLayerInvalidatesTheDataAndDirtiesTheObject)
{
    // One way of losing the layer: by a new name or by its removal. Both leave "output" naming a
    // layer that no longer exists.
    struct Case {
        const char* name;
        bool remove;
    };
    for (const Case c : {Case{"rename", false}, Case{"remove", true}}) {
        OfObject& object = depot("glow");
        ASSERT_TRUE(data(object).is_valid()) << c.name;
        OfChannelManager& channels = app.get_channel_manager();
        // Creating the object and setting its attributes may have left it dirty already; clearing
        // that first ties the flags checked below to the layer change.
        object.set_dirtiness(0, 0);
        if (c.remove) {
            channels.remove_layer(glow);
        } else {
            // The channels keep their names, so the rename is the one difference and must be
            // enough to break the link.
            OfChannelManager::LayerParameters parameters;
            parameters.name = "shine";
            parameters.channels.add("r");
            parameters.channels.add("g");
            parameters.channels.add("b");
            ASSERT_TRUE(channels.set_layer_parameters(glow, parameters)) << c.name;
        }
        EXPECT_FALSE(data(object).is_valid()) << c.name;
        EXPECT_EQ(data(object).layer_index, OfChannelManager::INVALID_INDEX) << c.name;
        // Masking with DIRTINESS_ALL and comparing with it requires each of its bits; a partly
        // dirty object fails.
        EXPECT_EQ(object.get_dirtiness() & OfAttr::DIRTINESS_ALL, OfAttr::DIRTINESS_ALL) << c.name;
        AovDepotDesc desc;
        // The description is refused, and its index must read as invalid too, for a caller that
        // looks at the index without testing the result.
        EXPECT_FALSE(C::get_aov_desc(object, desc)) << c.name;
        EXPECT_EQ(desc.layer_index, AovDepotDesc::INVALID_INDEX) << c.name;
        // The depot goes before the layer is restored, so it does not react to the repair and its
        // name is free for the next case.
        app.get_factory().remove_all_objects();
        // Put the layer back for the next case.
        CoreVector<CoreString> rgb;
        rgb.add("r");
        rgb.add("g");
        rgb.add("b");
        if (!c.remove) {
            OfChannelManager::LayerParameters parameters;
            parameters.name = "glow";
            parameters.channels = rgb;
            channels.set_layer_parameters(glow, parameters);
        } else {
            // The index is taken anew because a layer added again need not get its old place. The
            // rename branch keeps the index, as the layer itself was never removed.
            glow = channels.add_layer("glow", rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                      OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                      OfChannelManager::VISUAL_HINT_MODE_COLOR, "glow", '.', 2, 2, true);
        }
    }
}

// The depot's layer index and channels follow a lower layer's removal and
// the layers added after it (which may move the manager's storage of every
// layer); a higher layer's removal leaves them as they are.
TEST_F(AovDepotTest, TheLayerIndexAndChannelsFollowOtherLayersComingAndGoing)
{
    OfChannelManager& channels = app.get_channel_manager();
    CoreVector<CoreString> rgb;
    rgb.add("r");
    rgb.add("g");
    rgb.add("b");
    // Gives each extra layer the same three channels as glow, so that a depot on it has a channel
    // count of 3.
    const auto add = [&](const CoreString& name) {
        return channels.add_layer(name, rgb, OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                  OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                  OfChannelManager::VISUAL_HINT_MODE_COLOR, name, '.', 2, 2, true);
    };
    // The custom layers now stand in the order glow, mask, third, fourth: two below the depot's
    // target and one above it.
    const short third = add("third");
    add("fourth");
    OfObject& object = depot("third");
    ASSERT_EQ(data(object).layer_index, third);
    // A change to the layers and whether it must make the depot wholly dirty.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool dirties;
    };
    // The steps build on one another and cannot be reordered freely: mask is the lowest custom
    // layer at the end because glow went in the second step. Removing a layer below the target
    // shifts its index and dirties the object; removing one above it, or adding layers after it,
    // does not.
    const Step steps[] = {
        {"a higher layer removed", [&] { channels.remove_layer(CoreString("fourth")); }, false},
        {"a lower layer removed", [&] { channels.remove_layer(CoreString("glow")); }, true},
        {"sixty layers added", [&] {
             for (int i = 0; i < 60; ++i) add(CoreString("extra") + i);
         }, false},
        {"the lowest custom layer removed", [&] { channels.remove_layer(CoreString("mask")); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        object.set_dirtiness(0, 0);
        step.change();
        // The expected index is asked of the manager by name after each step, so the test holds no
        // arithmetic of its own about how indices shift.
        const short index = channels.get_layer_index(CoreString("third"));
        ASSERT_NE(index, OfChannelManager::INVALID_INDEX);
        EXPECT_EQ(data(object).layer_index, index);
        ASSERT_TRUE(data(object).is_valid());
        EXPECT_EQ(data(object).channel_count, 3u);
        const short* indices = channels.get_channel_indices(index);
        // This compares addresses, not the channel numbers behind them. After the sixty additions
        // a pointer kept from before could refer to storage the manager has given up, even where
        // the numbers were the same.
        EXPECT_EQ(data(object).channel_indices, indices);
        AovDepotDesc desc;
        EXPECT_TRUE(C::get_aov_desc(object, desc));
        EXPECT_EQ(desc.layer_index, index);
        // For a step that must not dirty the object this rules out the full set of flags only; a
        // single flag would still pass.
        EXPECT_EQ((object.get_dirtiness() & OfAttr::DIRTINESS_ALL) == OfAttr::DIRTINESS_ALL, step.dirties);
        // A sample writing the layer gets the input in its channels.
        const std::vector<float> written = sample(object, {index});
        EXPECT_EQ(written[indices[0]], 0.25f);
        EXPECT_EQ(written[indices[1]], 0.5f);
        EXPECT_EQ(written[indices[2]], 0.75f);
    }
}

// One object goes through all the names in turn, so each step is a real change of the attribute
// from the value before it.
TEST_F(AovDepotTest, AnUnknownNameWarnsOncePerChangeAndTheEmptyNameNever)
{
    OfObject& object = depot("glow");
    OfAttr& output = *object.get_attribute(CoreString("output"));
    const CoreString expected = "AOV Depot: " + object.get_full_name() + " the selected AOV layer is invalid.\n";
    struct Step {
        const char* value;
        unsigned int warnings;
    };
    for (const Step step : {Step{"nothing_here", 1}, Step{"", 0}, Step{"glow", 0}, Step{"other", 1}}) {
        // A new capture for each step, opened before the change, keeps the warnings of earlier
        // steps out of the count.
        CoreLogCapture logs;
        output.set_string(step.value);
        const std::vector<CoreString> warnings = logs.get_texts(2);
        // An assertion that stops the test, since the next check reads the first element and an
        // empty list has none.
        ASSERT_EQ(warnings.size(), step.warnings) << step.value;
        if (step.warnings) {
            EXPECT_EQ(warnings[0], expected);
        }
        // Wrapping the value in a CoreString compares the characters; a bare == on two char
        // pointers would compare addresses.
        EXPECT_EQ(data(object).is_valid(), CoreString(step.value) == "glow") << step.value;
    }
}

TEST_F(AovDepotTest, OldFilesGetTheirChannelNameConverted)
{
    const CoreBasicArray<const char* [2]>& table = OfChannelManager::get_channel_name_conversion_table();
    ASSERT_GT(table.get_count(), 0u);
    const char* former = table[0][0];
    // Guards the test against passing for nothing: were the first name converted to itself, the
    // converting and the non-converting cases would look alike.
    ASSERT_STRNE(OfChannelManager::convert_channel_name(former), former);
    const CoreString converted = OfChannelManager::convert_channel_name(former);
    // A file version, where the name is stored, and whether it must be converted. Version 0.91
    // converts in both places and 0.92 keeps the name.
    struct Case {
        double version;
        bool in_user_data;
        bool converts;
    };
    for (const Case c : {Case{0.91, false, true}, Case{0.91, true, true}, Case{0.92, false, false}}) {
        ParserGroup group(CoreString("object"));
        ParserEntry* output = nullptr;
        if (c.in_user_data) {
            // Builds the nested form: the object's group holds a "user_data" entry, that entry
            // holds a group, and the group holds "output".
            ParserGroup* inner = group.add_entry("user_data")->add_group(nullptr);
            output = inner->add_entry("output");
        } else {
            output = group.add_entry("output");
        }
        output->add_string(former);
        // The upgrade rewrites the parsed group in place before the object is read from it, so the
        // entry pointer taken above shows the result.
        C::on_pre_deserialize_object(CoreVersion(c.version), group);
        EXPECT_EQ(output->get_string(0), c.converts ? converted : CoreString(former)) << c.version;
    }
}

TEST_F(AovDepotTest, AnOldNameHoldingANulByteComesThroughWhole)
{
    const char* former = OfChannelManager::get_channel_name_conversion_table()[0][0];
    // The names below carry explicit lengths. The first would equal a former name if reading
    // stopped at its NUL, so it catches a lookup by C string. The literal "gl\0ow" is taken with 6
    // bytes: five characters and its terminator, so that name ends in a NUL as well.
    const std::string former_text(former);
    // No former name holds a NUL byte, so none of these is converted.
    for (const std::string& name : {former_text + std::string(1, '\0') + "x", std::string("gl\0ow", 6),
                                    std::string(1, '\0') + former_text, std::string(1, '\0')}) {
        ParserGroup group(CoreString("object"));
        ParserEntry* output = group.add_entry("output");
        // The length is passed along because a string built from the pointer alone would end at
        // the first NUL.
        output->add_string(CoreString(name.data(), int(name.size())));
        C::on_pre_deserialize_object(CoreVersion(0.91), group);
        const CoreString& kept = output->get_string(0);
        // Compared over the stored length, so a name cut short at its NUL fails.
        EXPECT_EQ(std::string(kept.get_data(), kept.get_length()), name);
    }
}

TEST_F(AovDepotTest, ADeletedObjectLeavesNoListener)
{
    OfObject& object = depot("glow");
    ASSERT_TRUE(data(object).is_valid());
    // The depot was valid, and so following its layer, when it is deleted; that is the state in
    // which a listener could be left behind.
    app.get_factory().remove_object(object);
    // A change after the deletion reaches no freed object (ASan).
    app.get_channel_manager().remove_layer(glow);
    // Confirms that the removal took place, so the manager did have a change to announce.
    EXPECT_EQ(app.get_channel_manager().get_layer_index("glow"), OfChannelManager::INVALID_INDEX);
}

TEST_F(AovDepotTest, UserDataSetsTheOutput)
{
    // Starts from an empty output, so that "mask" can have come from the user data alone.
    OfObject& object = depot("");
    ParserGroup group(CoreString("user_data"));
    group.add_entry("output")->add_string("mask");
    C::deserialize_user_data(object, group);
    EXPECT_EQ(object.get_attribute(CoreString("output"))->get_string(), "mask");
    // The name must also have been resolved to its layer, not merely stored in the attribute.
    EXPECT_EQ(data(object).layer_index, mask);
}

}  // namespace
