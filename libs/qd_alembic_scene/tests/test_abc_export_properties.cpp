// The geometry properties of exported particle containers: the form each
// property takes, names fixed and made unique, one sample per frame at the
// points' times, the typed geometry parameters, indexed and text samples,
// inconsistent data refused per frame, and a round trip through the readers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qd_alembic_io/abc_input.h"
#include "qd_alembic_io/abc_input_archive_handle.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_scene/tests/abc_export_property_fixtures.h"
#include "qd_alembic_scene/tests/abc_scene_archives.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"

namespace {

using namespace abc_scene_test;
using Access = AbcSceneOutputTestAccess;
using ExportedProperty = AbcSceneOutput::ExportedProperty;
using Type = ResourceProperty::Type;
namespace U = Alembic::Util;
using Properties = std::vector<std::unique_ptr<GeometryPointProperty>>;

const Type F32 = ResourceProperty::FLOAT_32;
const Type I32 = ResourceProperty::INT_32;
const Type U32 = ResourceProperty::UINT_32;

// Each test hands a set of geometry properties to the module of one particle object, lets a
// PointsWriter export them to props.abc, and then opens that file again to check what was written.
// The usual order is give, create_properties, write_properties once a frame, the end of the
// writer's block, and then arb or has_arb.
class AbcExportProperties : public ::testing::Test {
protected:
    AbcExportProperties()
    {
        register_module_test_classes(app.get_factory().get_classes());
        particles = add_scene_object<TestParticles>(app, "particles", "GeometryParticleContainer");
        path = folder.get_file("props.abc");
    }
    ~AbcExportProperties() override
    {
        // The module holds a bare pointer to the collection. Members are destroyed in reverse
        // order, so collection goes before particles and app; without this line the module would
        // be left pointing at freed memory while the scene is taken down.
        particles.module->set_properties(nullptr);
        app.get_factory().remove_all_objects();
    }

    void give(Properties&& properties)
    {
        // The old collection is detached first, because the assignment on the next line destroys
        // it while the module would still point to it. Every property from the previous call is
        // gone after that, so pointers to them must not be kept.
        particles.module->set_properties(nullptr);
        collection = collection_of(std::move(properties));
        particles.module->set_properties(collection.get());
    }

    // The arbitrary parameters of the points written.
    Abc::ICompoundProperty arb() const
    {
        // The file is opened afresh on every call and kept in the mutable member, which lets a
        // const method replace it. The writer's block has to end before the call, since Alembic
        // completes a file when its output archive is destroyed.
        archive = read_archive(path);
        const G::IPoints points(archive.getTop(), "pts");
        return points.getSchema().getArbGeomParams();
    }
    bool has_arb() const
    {
        // Asks .geom for the header of the compound. Alembic answers with null when there is none,
        // so absence gives false here instead of an error on opening.
        archive = read_archive(path);
        const Abc::ICompoundProperty geom(Abc::IObject(archive.getTop(), "pts").getProperties(), ".geom");
        return geom.getPropertyHeader(".arbGeomParams") != nullptr;
    }

    OfTestApp app;
    SceneObject<TestParticles> particles;
    std::unique_ptr<GeometryPointPropertyCollection> collection;
    CoreTempFolder folder;
    std::string path;
    mutable Abc::IArchive archive;
};

std::vector<float> floats(std::initializer_list<float> values) { return values; }

// The floats of a float array of any extent, at a sample.
std::vector<float> float_values(const Abc::ICompoundProperty& parent, const std::string& name, Abc::index_t at = 0)
{
    Abc::ArraySamplePtr sample;
    Abc::IArrayProperty(parent, name).get(sample, Abc::ISampleSelector(at));
    if (!sample) return {};
    const float* first = static_cast<const float*>(sample->getData());
    // size() counts items, not floats, so it is multiplied by the extent: four items of extent 3
    // give 12 floats. Nothing checks the stored type, so the property must hold 32-bit floats. A
    // null sample has already returned an empty vector.
    return std::vector<float>(first, first + sample->size() * sample->getDataType().getExtent());
}

// A property that claims more indices than it holds.
class ClaimingProperty : public GeometryPointProperty {
public:
    using GeometryPointProperty::GeometryPointProperty;
    // The count is returned by reference, so the override needs a member to refer to. The number
    // is independent of the indices really held, which lets a test claim four while storing two.
    const unsigned int& get_index_count() const override { return m_claimed; }
    unsigned int m_claimed = 0;
};

} // namespace

TEST_F(AbcExportProperties, EachPropertyTakesItsForm)
{
    Properties list;
    // Fifteen properties go in and nine records come out: the first three fail the checks on name
    // and count, wide and zero are refused when their Alembic property is created, and the two
    // named dup share one record. With typed_property the item count follows from the values, so
    // vtx has six numbers of extent 3 and thus two items.
    list.push_back(typed_property<float>("", F32, 1, {1, 2}));
    list.push_back(typed_property<float>(".hidden", F32, 1, {1, 2}));
    list.push_back(numeric_property("empty", F32, 0, 1, nullptr));
    list.push_back(typed_property<float>("uni", F32, 1, {4}));
    list.push_back(typed_property<uint32_t>("vtx", U32, 3, {1, 2, 3, 4, 5, 6}));
    list.push_back(typed_property<float>("one_indexed", F32, 1, {7}, {0, 0}));
    list.push_back(numeric_property("wide", F32, 2, 300, nullptr));
    list.push_back(numeric_property("zero", F32, 2, 0, nullptr));
    list.push_back(text_property("text3", {"abc", "def"}, {}, 3));
    // The first dup is a single float, the second two ints. The record ends up with the later
    // one's type and with the array form.
    list.push_back(typed_property<float>("dup", F32, 1, {1}));
    list.push_back(typed_property<int32_t>("dup", I32, 1, {5, 6}));
    // The blank is replaced, so 'a b' takes the name a_b before the real a_b is reached; that one
    // then gets the suffix _1. The table stays keyed by the original names, and only abc_name
    // holds the name used in the file.
    list.push_back(typed_property<float>("a b", F32, 1, {1}));
    list.push_back(typed_property<float>("a_b", F32, 1, {2}));
    list.push_back(typed_property<float>("cd", F32, 3, {1, 2, 3, 4, 5, 6}, {1, 0, 1}));
    list.push_back(typed_property<uint32_t>("u3i", U32, 3, {1, 2, 3, 4, 5, 6}, {1, 0}));
    give(std::move(list));

    CoreLogCapture log(9);
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        Access::create_properties(writer.node, options);
        auto& table = writer.node.properties;
        const struct {
            const char* key;
            int kind;
            bool baked;
            const char* abc_name;
            int extent;
        } records[] = {
            {"uni", ExportedProperty::KIND_SCALAR, false, "uni", 1},
            {"vtx", ExportedProperty::KIND_ARRAY, false, "vtx", 3},
            {"one_indexed", ExportedProperty::KIND_INDEXED, false, "one_indexed", 1},
            {"text3", ExportedProperty::KIND_ARRAY, false, "text3", 1},
            {"dup", ExportedProperty::KIND_ARRAY, false, "dup", 1},
            {"a b", ExportedProperty::KIND_SCALAR, false, "a_b", 1},
            {"a_b", ExportedProperty::KIND_SCALAR, false, "a_b_1", 1},
            {"cd", ExportedProperty::KIND_INDEXED, false, "cd", 3},
            {"u3i", ExportedProperty::KIND_INDEXED, false, "u3i", 3},
        };
        EXPECT_EQ(table.get_count(), std::size(records));
        for (const auto& record : records) {
            SCOPED_TRACE(record.key);
            const ExportedProperty* found = table.get(CoreString(record.key));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->kind, record.kind);
            EXPECT_EQ(bool(found->baked), record.baked);
            EXPECT_EQ(found->abc_name, record.abc_name);
            EXPECT_EQ(int(found->data_type.getExtent()), record.extent);
        }
        EXPECT_EQ(table.get(CoreString("dup"))->value_type, I32);
        EXPECT_EQ(table.get(CoreString("text3"))->data_type.getPod(), U::kStringPOD);
    }
    const std::vector<CoreString> warnings = log.get_texts(2);
    EXPECT_EQ(warnings, (std::vector<CoreString>{
                            "[abc] export: the property '' name is invalid, it won't be exported.\n",
                            "[abc] export: the property '.hidden' name is invalid, it won't be exported.\n",
                            "[abc] export: the property 'empty' has 0 values, it won't be exported.\n",
                            "[abc] export: ignoring property 'wide', the extent (300) exceeds Alembic capabilities "
                            "(maximum: 255).\n",
                        }));
    EXPECT_EQ(log.get_texts(3), (std::vector<CoreString>{
                                    "[abc] export: the property 'a b' was renamed to 'a_b' in the output Alembic file to "
                                    "respect Alembic standards.\n",
                                    "[abc] export: the property 'a_b' was renamed to 'a_b_1' in the output Alembic file "
                                    "to respect Alembic standards.\n",
                                }));
    EXPECT_TRUE(log.contains("[abc] export: failed to created property wide.\n", 9));
    EXPECT_TRUE(log.contains("[abc] export: failed to created property zero.\n", 9));
    EXPECT_TRUE(log.contains("[abc] export: created scalar property 'uni'.\n", 9));
    EXPECT_TRUE(log.contains("[abc] export: created array property 'vtx'.\n", 9));
    EXPECT_TRUE(log.contains("[abc] export: created indexed geometry property 'cd'.\n", 9));
    EXPECT_TRUE(log.contains("[abc] export: created indexed property 'u3i'.\n", 9));

    // In the file: scopes, geometry parameters and the indexed compound.
    const Abc::ICompoundProperty params = arb();
    const Abc::PropertyHeader* uni = params.getPropertyHeader("uni");
    ASSERT_TRUE(uni && uni->isScalar());
    EXPECT_EQ(uni->getMetaData().get("geoScope"), "uni");
    const Abc::PropertyHeader* vtx = params.getPropertyHeader("vtx");
    ASSERT_TRUE(vtx && vtx->isArray());
    EXPECT_EQ(vtx->getMetaData().get("geoScope"), "vtx");
    // uint32 with extent 3 has no typed geometry parameter, so it is written as an ordinary array
    // that carries the scope but not the geometry parameter mark.
    EXPECT_EQ(vtx->getMetaData().get("isGeomParam"), "");
    const Abc::PropertyHeader* cd = params.getPropertyHeader("cd");
    ASSERT_TRUE(cd && cd->isCompound());
    EXPECT_EQ(cd->getMetaData().get("interpretation"), "vector");
    const Abc::ICompoundProperty u3i(params, "u3i");
    ASSERT_TRUE(u3i.valid());
    // The compound built for an ordinary indexed property has no metadata of its own; the scope
    // stands on its .vals child. An indexed geometry parameter like cd carries its metadata on the
    // compound instead.
    EXPECT_TRUE(u3i.getHeader().getMetaData().empty());
    ASSERT_NE(u3i.getPropertyHeader(".indices"), nullptr);
    EXPECT_EQ(u3i.getPropertyHeader(".indices")->getDataType(), U::DataType(U::kUint32POD));
    EXPECT_EQ(u3i.getPropertyHeader(".vals")->getMetaData().get("geoScope"), "vtx");
    EXPECT_EQ(params.getPropertyHeader("wide"), nullptr);
    EXPECT_EQ(params.getPropertyHeader("zero"), nullptr);
    EXPECT_NE(params.getPropertyHeader("a_b"), nullptr);
    EXPECT_NE(params.getPropertyHeader("a_b_1"), nullptr);
    EXPECT_EQ(params.getPropertyHeader("text3")->getDataType(), U::DataType(U::kStringPOD, 1));
}

TEST_F(AbcExportProperties, PromotionOffAndBakingChangeTheIndexedForms)
{
    // The two options act on different properties. Promotion decides for types that have a typed
    // geometry parameter, such as the float cd: without it cd is resolved into a plain array.
    // Baking decides for the others, such as the uint32 u3i, and leaves a promoted cd indexed even
    // when it is on.
    const struct {
        bool promote;
        bool bake;
        const char* cd_message;
        const char* u3i_message;
        bool cd_baked;
        bool u3i_baked;
    } rows[] = {
        {true, false, "created indexed geometry property 'cd'.", "created indexed property 'u3i'.", false, false},
        {false, false, "created array geometry property 'cd' (was indexed).", "created indexed property 'u3i'.", true,
         false},
        {true, true, "created indexed geometry property 'cd'.", "created array property 'u3i' (was indexed).", false,
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.promote) + std::to_string(row.bake));
        Properties list;
        list.push_back(typed_property<float>("cd", F32, 3, {1, 2, 3, 4, 5, 6}, {1, 0, 1}));
        list.push_back(typed_property<uint32_t>("u3i", U32, 3, {1, 2, 3, 4, 5, 6}, {1, 0}));
        give(std::move(list));
        CoreLogCapture log(9);
        {
            PointsWriter writer(app, *particles.object, path);
            AbcExportOptions options(&app);
            options.promote_to_geometry_parameter = row.promote;
            options.bake_indexed_properties = row.bake;
            Access::create_properties(writer.node, options);
            EXPECT_EQ(bool(writer.node.properties.get(CoreString("cd"))->baked), row.cd_baked);
            EXPECT_EQ(bool(writer.node.properties.get(CoreString("u3i"))->baked), row.u3i_baked);
            Access::write_properties(writer.node);
        }
        EXPECT_TRUE(log.contains(CoreString("[abc] export: ") + row.cd_message + "\n", 9));
        EXPECT_TRUE(log.contains(CoreString("[abc] export: ") + row.u3i_message + "\n", 9));
        const Abc::ICompoundProperty params = arb();
        EXPECT_EQ(params.getPropertyHeader("cd")->isCompound(), !row.cd_baked);
        EXPECT_EQ(params.getPropertyHeader("u3i")->isCompound(), !row.u3i_baked);
        if (row.cd_baked) {
            // Resolved: the values of items 1, 0, 1.
            EXPECT_EQ(float_values(params, "cd"), floats({4, 5, 6, 1, 2, 3, 4, 5, 6}));
        }
    }
}

TEST_F(AbcExportProperties, OfTwoPropertiesOfOneNameTheLaterIsWrittenWhole)
{
    Properties list;
    // The two differ in form: one value alone would be a scalar, two make an array. A record
    // shaped for the first and filled from the second would write only part of it.
    list.push_back(typed_property<float>("d", F32, 1, {1}));
    list.push_back(typed_property<float>("d", F32, 1, {2, 3}));
    give(std::move(list));
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        options.start_frame = 1;
        options.end_frame = 1;
        options.promote_to_geometry_parameter = false;
        Access::create_properties(writer.node, options);
        ASSERT_EQ(writer.node.properties.get_count(), 1u);
        EXPECT_EQ(writer.node.properties.get(CoreString("d"))->kind, ExportedProperty::KIND_ARRAY);
        Access::write_properties(writer.node);
    }
    const Abc::IFloatArrayProperty d(arb(), "d");
    ASSERT_EQ(d.getNumSamples(), 1u);
    EXPECT_EQ(d.getValues(Abc::ISampleSelector(Abc::index_t(0))), floats({2, 3}));
}

TEST_F(AbcExportProperties, NoArbitraryCompoundWhenNothingPassesTheFirstChecks)
{
    Properties list;
    // With 0 values this property already falls at the first checks, so no compound is opened for
    // it. wide further down has two values and a proper name, gets past them, and is refused only
    // after the compound has been made.
    list.push_back(numeric_property("empty", F32, 0, 1, nullptr));
    give(std::move(list));
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        Access::create_properties(writer.node, options);
    }
    EXPECT_FALSE(has_arb());

    // Refused at creation only: the compound is there, empty.
    Properties wide;
    wide.push_back(numeric_property("wide", F32, 2, 300, nullptr));
    give(std::move(wide));
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        Access::create_properties(writer.node, options);
        EXPECT_TRUE(writer.node.properties.is_empty());
    }
    ASSERT_TRUE(has_arb());
    EXPECT_EQ(arb().getNumProperties(), 0u);
}

TEST_F(AbcExportProperties, EveryFrameWritesItsOwnSampleAtThePointsTimes)
{
    // Builds the state of one frame. speed has two values and becomes an array, count has one and
    // becomes a scalar, and label carries the frame number as text. gone is absent at frame 5
    // only, to show what happens when a property known at creation disappears for a while.
    const auto frame_properties = [](int frame) {
        Properties list;
        const float f = float(frame);
        list.push_back(typed_property<float>("speed", F32, 1, {f, 2 * f}));
        list.push_back(typed_property<int32_t>("count", I32, 1, {frame * 10}));
        list.push_back(text_property("label", {"frame" + std::to_string(frame)}));
        if (frame != 5) list.push_back(typed_property<float>("gone", F32, 1, {f, f, f}));
        return list;
    };
    // The properties present now decide which records create_properties makes. gone has to be
    // among them, otherwise there would be nothing to write an empty sample for at frame 5.
    give(frame_properties(1));
    CoreLogCapture log(2);
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        options.start_frame = 1;
        options.end_frame = 10;
        Access::create_properties(writer.node, options);
        for (int frame = 1; frame <= 10; ++frame) {
            // The geometry is rebuilt at every frame: the old properties go.
            give(frame_properties(frame));
            // The properties that create_properties saw have been destroyed by now, so the values
            // have to be fetched from the current collection under the same names.
            Access::write_properties(writer.node);
            // A second pass in one frame writes nothing more.
            AbcSceneOutputTestAccess::write_properties_only(writer.node);
        }
    }
    // One warning for the whole run, although each frame is passed over twice: the second pass in
    // frame 5 doesn't warn again.
    EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{
                                    "[abc] export: property 'gone' has no resource, the samples will be empty.\n"});
    const Abc::ICompoundProperty params = arb();
    const Abc::IFloatArrayProperty speed(params, "speed");
    const Abc::IInt32Property count(params, "count");
    const Abc::IStringProperty label(params, "label");
    const Abc::IFloatArrayProperty gone(params, "gone");
    ASSERT_EQ(speed.getNumSamples(), 10u);
    ASSERT_EQ(count.getNumSamples(), 10u);
    ASSERT_EQ(label.getNumSamples(), 10u);
    // gone still has ten samples. The empty one at frame 5 holds its place, so sample n belongs to
    // frame n + 1 throughout and the later frames don't move forward in time.
    ASSERT_EQ(gone.getNumSamples(), 10u);
    for (int frame = 1; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        const Abc::ISampleSelector at(Abc::index_t(frame - 1));
        // Frames become seconds at 24 per second: sample 0 is frame 1 at 1/24, sample 9 is frame
        // 10 at 10/24.
        EXPECT_DOUBLE_EQ(speed.getTimeSampling()->getSampleTime(frame - 1), frame / 24.0);
        EXPECT_DOUBLE_EQ(count.getTimeSampling()->getSampleTime(frame - 1), frame / 24.0);
        EXPECT_EQ(speed.getValues(at), floats({float(frame), 2.0f * frame}));
        EXPECT_EQ(count.getValue(at), frame * 10);
        EXPECT_EQ(label.getValue(at), "frame" + std::to_string(frame));
        EXPECT_EQ(gone.getValues(at).size(), frame == 5 ? 0u : 3u);
    }
}

TEST_F(AbcExportProperties, TypedGeometryParametersOfEveryRow)
{
    // One row for each pairing of type and extent that has a typed geometry parameter, with the
    // Alembic type and interpretation expected in the file. The text types 11 and 12 are accepted
    // with any extent and written with extent 1. The loop over all pairings further down treats a
    // numeric pairing not listed here as unsupported, so a new parameter type needs a row.
    const struct {
        int type;
        unsigned int extent;
        U::PlainOldDataType pod;
        const char* interpretation;
    } rows[] = {
        {4, 4, U::kInt32POD, "box"},      {2, 4, U::kInt16POD, "box"},      {10, 6, U::kFloat64POD, "box"},
        {9, 6, U::kFloat32POD, "box"},    {4, 6, U::kInt32POD, "box"},      {2, 6, U::kInt16POD, "box"},
        {1, 3, U::kUint8POD, "rgb"},      {8, 3, U::kFloat16POD, "rgb"},    {1, 4, U::kUint8POD, "rgba"},
        {8, 4, U::kFloat16POD, "rgba"},   {8, 1, U::kFloat16POD, ""},       {9, 1, U::kFloat32POD, ""},
        {10, 1, U::kFloat64POD, ""},      {2, 1, U::kInt16POD, ""},         {4, 1, U::kInt32POD, ""},
        {6, 1, U::kInt64POD, ""},         {0, 1, U::kInt8POD, ""},          {10, 9, U::kFloat64POD, "matrix"},
        {9, 9, U::kFloat32POD, "matrix"}, {10, 16, U::kFloat64POD, "matrix"}, {9, 16, U::kFloat32POD, "matrix"},
        {10, 4, U::kFloat64POD, "quat"},  {9, 4, U::kFloat32POD, "quat"},   {11, 5, U::kStringPOD, ""},
        {3, 1, U::kUint16POD, ""},        {5, 1, U::kUint32POD, ""},        {7, 1, U::kUint64POD, ""},
        {1, 1, U::kUint8POD, ""},         {10, 2, U::kFloat64POD, "vector"}, {9, 2, U::kFloat32POD, "vector"},
        {4, 2, U::kInt32POD, "vector"},   {2, 2, U::kInt16POD, "vector"},   {10, 3, U::kFloat64POD, "vector"},
        {9, 3, U::kFloat32POD, "vector"}, {4, 3, U::kInt32POD, "vector"},   {2, 3, U::kInt16POD, "vector"},
        {12, 2, U::kWstringPOD, ""},
    };
    ASSERT_EQ(std::size(rows), 37u);
    Properties list;
    std::map<std::string, int> row_of;
    for (size_t r = 0; r < std::size(rows); ++r) {
        const auto& row = rows[r];
        const Type type = static_cast<Type>(row.type);
        for (const bool indexed : {false, true}) {
            // Each row gives a plain property and an indexed one, such as p3 and p3i, so 37 rows
            // make 74. The trailing i is read back below to tell the two apart.
            const std::string name = "p" + std::to_string(r) + (indexed ? "i" : "");
            row_of[name] = int(r);
            const std::vector<unsigned int> indices = indexed ? std::vector<unsigned int>{1, 0} : std::vector<unsigned int>{};
            if (row.type >= 11)
                list.push_back(text_property(name, {"ab", "cd"}, indices, row.extent, row.type == 12));
            else {
                // Two items of zeros. The buffer has 64 bits per component, enough for the widest
                // of the numeric types, so it is large enough whatever the row's type.
                const std::vector<uint64_t> zeros(2 * row.extent, 0);
                list.push_back(numeric_property(name, type, 2, row.extent, zeros.data(), indices));
            }
        }
    }
    give(std::move(list));
    CoreLogCapture log(9);
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        Access::create_properties(writer.node, options);
        Access::write_properties(writer.node);
    }
    EXPECT_EQ(log.get_texts(1).size(), 0u);
    const Abc::ICompoundProperty params = arb();
    for (const auto& [name, r] : row_of) {
        SCOPED_TRACE(name);
        const bool indexed = name.back() == 'i';
        const Abc::PropertyHeader* header = params.getPropertyHeader(name);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->isCompound(), indexed);
        const unsigned int extent = rows[r].type >= 11 ? 1 : rows[r].extent;
        // An indexed parameter is a compound, so the value type has to be read from its .vals
        // child. The metadata checked below stays on the outer header in both forms.
        const Abc::PropertyHeader* values = header;
        if (indexed) {
            const Abc::ICompoundProperty compound(params, name);
            values = compound.getPropertyHeader(".vals");
            ASSERT_NE(values, nullptr);
            ASSERT_NE(compound.getPropertyHeader(".indices"), nullptr);
        }
        EXPECT_EQ(values->getDataType(), U::DataType(rows[r].pod, uint8_t(extent)));
        EXPECT_EQ(header->getMetaData().get("isGeomParam"), "true");
        EXPECT_EQ(header->getMetaData().get("geoScope"), "vtx");
        EXPECT_EQ(header->getMetaData().get("interpretation"), rows[r].interpretation);
        EXPECT_TRUE(log.contains(CoreString("[abc] export: created ") + (indexed ? "indexed" : "plain") +
                                     " geometry property '" + name.c_str() + "'.\n",
                                 9));
    }

    // Off the table nothing is a geometry parameter, and asking for one
    // creates nothing.
    for (int type = 0; type <= 12; ++type)
        for (unsigned int extent = 1; extent <= 20; ++extent) {
            // Types 11 and up count as supported with every extent, the numeric ones only where a
            // row names the extent. The loops go through 13 types and 20 extents, which makes 260
            // pairings.
            bool listed = type >= 11;
            for (const auto& row : rows) listed = listed || (row.type == type && row.extent == extent);
            ExportedProperty record;
            record.value_type = static_cast<Type>(type);
            record.value_extent = extent;
            EXPECT_EQ(record.is_geom_param_type(), listed) << type << "[" << extent << "]";
        }
    // A second writer supplies the real parent compound that create_geom_param is given. The
    // record is filled by hand with a float of extent 5, which no row lists.
    PointsWriter writer(app, *particles.object, folder.get_file("off.abc"));
    ExportedProperty record;
    record.value_type = F32;
    record.value_extent = 5;
    record.abc_name = "off";
    Abc::OCompoundProperty parent = static_cast<G::OPoints&>(*writer.node.abc_object).getSchema().getArbGeomParams();
    log.clear();
    record.create_geom_param(parent, writer.node.time_sampling_index);
    EXPECT_EQ(log.get_texts(1), std::vector<CoreString>{
                                    "[abc] export: unsupported extent-type combination FLOAT_32[5] for a GeomParam.\n"});
    EXPECT_FALSE(record.values_property.valid());
}

TEST_F(AbcExportProperties, IndexedSamplesFilledBakedOrUnchanged)
{
    // In the first row the empty index is filled: a zero is appended as item 2 and {0, empty, 1}
    // becomes {0, 2, 1}. In the second, filling is off, so indices and values are written as they
    // are, the empty mark included. The third is baked into 1.5, 0, 2.5, one value per index. The
    // last has no empty index, so nothing is appended and no message appears although filling is
    // on.
    const struct {
        bool fill;
        bool promote;  // off: baked
        std::vector<unsigned int> indices;
        std::vector<uint32_t> written_indices;  // none when baked
        std::vector<float> values;
        const char* message;  // level and text
        int level;
    } rows[] = {
        {true, true, {0, s_empty, 1}, {0, 2, 1}, {1.5f, 2.5f, 0.0f},
         "the property 'p' is sparse, empty values will be replaced by a zero value.", 3},
        {false, true, {0, s_empty, 1}, {0, s_empty, 1}, {1.5f, 2.5f}, nullptr, 0},
        {true, false, {0, s_empty, 1}, {}, {1.5f, 0.0f, 2.5f},
         "baking indexed property 'p', empty values will be replaced by a zero value.", 4},
        {true, true, {1, 0, 1}, {1, 0, 1}, {1.5f, 2.5f}, nullptr, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.fill) + std::to_string(row.promote) + std::to_string(row.indices[1]));
        Properties list;
        list.push_back(typed_property<float>("p", F32, 1, {1.5f, 2.5f}, row.indices));
        give(std::move(list));
        CoreLogCapture log(4);
        {
            PointsWriter writer(app, *particles.object, path);
            AbcExportOptions options(&app);
            options.fill_sparse_properties = row.fill;
            options.promote_to_geometry_parameter = row.promote;
            Access::create_properties(writer.node, options);
            Access::write_properties(writer.node);
        }
        const Abc::ICompoundProperty params = arb();
        if (row.written_indices.empty()) {
            const Abc::IFloatArrayProperty values(params, "p");
            EXPECT_EQ(values.getValues(), row.values);
        } else {
            const Abc::ICompoundProperty compound(params, "p");
            EXPECT_EQ(Abc::IUInt32ArrayProperty(compound, ".indices").getValues(), row.written_indices);
            EXPECT_EQ(Abc::IFloatArrayProperty(compound, ".vals").getValues(), row.values);
        }
        // Counts the messages by keyword rather than by level, because filling reports at 3 and
        // baking at 4. The rows without a message have to give none of either kind, which a search
        // for one exact text couldn't show.
        size_t messages = 0;
        for (const auto& entry : log.get_entries())
            messages += std::string(entry.text.get_data()).find("sparse") != std::string::npos ||
                        std::string(entry.text.get_data()).find("baking") != std::string::npos;
        EXPECT_EQ(messages, row.message ? 1u : 0u);
        if (row.message) {
            EXPECT_TRUE(log.contains(CoreString("[abc] export: ") + row.message + "\n", row.level));
        }
    }

    // A baked float of extent 3 over 4 indices: 12 floats.
    Properties list;
    list.push_back(typed_property<float>("p", F32, 3, {1, 2, 3, 4, 5, 6}, {1, s_empty, 0, 1}));
    give(std::move(list));
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        // fill_sparse_properties keeps its default of false here. Baking puts zeros in place of an
        // empty index all the same, as an array without indices has no way to mark a gap.
        options.promote_to_geometry_parameter = false;
        Access::create_properties(writer.node, options);
        Access::write_properties(writer.node);
    }
    const Abc::IArrayProperty baked(arb(), "p");
    Abc::ArraySamplePtr sample;
    baked.get(sample);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->size(), 4u);
    EXPECT_EQ(float_values(arb(), "p"), floats({4, 5, 6, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(AbcExportProperties, TextSamplesIndexedAndPlain)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        for (const bool fill : {false, true}) {
            Properties list;
            // Index 1 selects y and the second index is empty. Filling appends an empty string as
            // item 2 and writes {1, 2}; baking gives y and an empty string.
            list.push_back(text_property("t", {"x", "y"}, {1, s_empty}, 1, wide));
            // Three items, whatever the value count says.
            list.push_back(text_property("three", {"a", "b", "c"}, {}, 1, wide, 2));
            give(std::move(list));
            CoreLogCapture log(4);
            {
                PointsWriter writer(app, *particles.object, path);
                AbcExportOptions options(&app);
                // Text is always a geometry parameter's kind: without
                // promotion it is baked.
                options.promote_to_geometry_parameter = fill;
                // One loop variable drives both options: true gives the indexed form with filled
                // gaps, false the baked one. The baked run thus also shows that gaps become empty
                // strings with filling off.
                options.fill_sparse_properties = fill;
                Access::create_properties(writer.node, options);
                Access::write_properties(writer.node);
            }
            // Brings both text kinds to std::string so that the same expectations serve for each.
            // The wide characters are cut down to char one by one, which is enough for the ASCII
            // letters used here.
            const auto texts = [&](const Abc::ICompoundProperty& parent, const std::string& name) {
                std::vector<std::string> out;
                if (wide) {
                    for (const std::wstring& w : Abc::ITypedArrayProperty<Abc::WstringTPTraits>(parent, name).getValues())
                        out.push_back(std::string(w.begin(), w.end()));
                } else
                    out = Abc::IStringArrayProperty(parent, name).getValues();
                return out;
            };
            const Abc::ICompoundProperty params = arb();
            if (fill) {
                const Abc::ICompoundProperty compound(params, "t");
                EXPECT_EQ(Abc::IUInt32ArrayProperty(compound, ".indices").getValues(), (std::vector<uint32_t>{1, 2}));
                EXPECT_EQ(texts(compound, ".vals"), (std::vector<std::string>{"x", "y", ""}));
                EXPECT_TRUE(log.contains(
                    "[abc] export: property 't' is sparse, empty values will be replaced by an empty string.\n", 3));
            } else {
                EXPECT_EQ(texts(params, "t"), (std::vector<std::string>{"y", ""}));
                EXPECT_TRUE(log.contains(
                    "[abc] export: baking indexed property 't', empty values will be replaced by a empty string.\n",
                    4));
            }
            EXPECT_EQ(texts(params, "three"), (std::vector<std::string>{"a", "b", "c"}));
        }
    }
}

TEST_F(AbcExportProperties, InconsistentDataIsSkippedForTheFrameWithAWarning)
{
    // Each row declares counts that its data doesn't meet. Four items of extent 3 need 12
    // components, and fewer are held; past has an index 7 with only two values; no_text claims one
    // item without any text. make is a function because a property can be used only once: give
    // takes it over, and every row runs twice.
    const struct {
        const char* name;
        std::function<std::unique_ptr<GeometryPointProperty>()> make;
        const char* reason;
    } rows[] = {
        {"past", [] { return typed_property<float>("past", F32, 1, {1, 2}, {0, 7}); }, "index 1 (7) is past its values"},
        {"short_indices",
         []() -> std::unique_ptr<GeometryPointProperty> {
             // This property reports four indices while init_indices below stores two. The
             // reported count and the size of the stored array are separate, and the export has to
             // compare them before reading.
             auto p = std::make_unique<ClaimingProperty>(CoreString("short_indices"), RUzuzTimeSampling(0.0), F32, 2u,
                                                         1u, 4u);
             auto values = std::make_unique<ResourceProperty>(CoreString("short_indices"));
             values->init(F32, 1, 2);
             const float data[2] = {1, 2};
             values->set_values(data);
             // Ownership passes to the property only when init accepts the values. Calling release
             // without that check would leak them after a refusal.
             if (p->init(0, values.get())) values.release();
             p->init_indices(CoreArray<unsigned int>{0, 1});
             p->m_claimed = 4;
             return p;
         },
         "it has fewer indices than 4"},
        {"short_values", [] { return numeric_property("short_values", F32, 4, 3, nullptr, {}, 2); },
         "its values hold fewer than 12 components"},
        {"short_indexed_values",
         [] { return numeric_property("short_indexed_values", F32, 4, 3, nullptr, {0, 3}, 2); },
         "its values hold fewer than 12 components"},
        {"no_text", [] { return text_property("no_text", {}, {}, 1, false, 1); }, "its text has no item 0"},
    };
    for (const bool promote : {true, false}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (promote ? " promoted" : ""));
            Properties list;
            list.push_back(row.make());
            give(std::move(list));
            CoreLogCapture log(2);
            {
                PointsWriter writer(app, *particles.object, path);
                AbcExportOptions options(&app);
                options.promote_to_geometry_parameter = promote;
                Access::create_properties(writer.node, options);
                // Creation accepts the property, since the contradiction is found only when the
                // data is read for a frame. The test relies on this: without a record, no sample
                // would be attempted and no warning given.
                ASSERT_EQ(writer.node.properties.get_count(), 1u);
                Access::write_properties(writer.node);
            }
            EXPECT_EQ(log.get_texts(2), std::vector<CoreString>{CoreString("[abc] export: property '") + row.name +
                                                                "' is skipped at this frame: " + row.reason + ".\n"});
        }
    }
}

// Random properties of every type, extent, indexed and sparse, written and
// read back through the readers of the archive library's users.
TEST_F(AbcExportProperties, RoundTripThroughThePropertyReaders)
{
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // starts from the same numbers. The order of the calls to random matters: an added or moved
    // call changes everything generated after it.
    std::mt19937 random(20261229);
    // Indexed by type number, 0 to 12, with the extents tried for that type. A new type needs
    // another entry here and a new divisor at n % 13.
    const std::vector<unsigned int> extents[13] = {{1},          {1, 3, 4},    {1, 2, 3, 4, 6}, {1},    {1, 2, 3, 4, 6},
                                                   {1},          {1},          {1},             {1, 3, 4}, {1, 2, 3, 4, 6, 9, 16},
                                                   {1, 2, 3, 4, 6, 9, 16}, {1}, {1}};
    struct Original {
        std::string name;
        Type type;
        unsigned int count;
        unsigned int extent;
        std::vector<unsigned char> bytes;
        std::vector<std::string> texts;
        std::vector<unsigned int> indices;
    };
    std::vector<Original> originals;
    Properties list;
    for (int n = 0; n < 60; ++n) {
        Original o;
        o.name = "r" + std::to_string(n);
        // Sixty properties over 13 types, so each type occurs at least four times, with extent,
        // count and indices drawn anew.
        o.type = static_cast<Type>(n % 13);
        const auto& choices = extents[o.type];
        o.extent = choices[random() % choices.size()];
        o.count = 2 + random() % 4;
        if (random() % 2) {
            o.indices.resize(3 + random() % 4);
            // About one index in five is empty. The export below runs with filling and baking off
            // and promotion on, so the gaps must come back unchanged and the values must gain no
            // extra item.
            for (unsigned int& index : o.indices) index = random() % 5 == 0 ? s_empty : random() % o.count;
        }
        if (o.type >= 11) {
            for (unsigned int i = 0; i < o.count; ++i) o.texts.push_back("t" + std::to_string(random() % 1000));
            list.push_back(text_property(o.name, o.texts, o.indices, 1, o.type == 12));
        } else {
            o.bytes.resize(ResourceProperty::get_type_size(o.type) * o.count * o.extent);
            for (unsigned char& b : o.bytes) b = static_cast<unsigned char>(random());
            // Arbitrary bytes could form a NaN or an infinity, so the floating types get multiples
            // of 16 from 0 to 96 instead. No byte is above 0x60, so an exponent is never all ones
            // and every value is finite.
            if (o.type == ResourceProperty::FLOAT_16 || o.type == F32 || o.type == ResourceProperty::FLOAT_64)
                for (size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = static_cast<unsigned char>(i % 7 * 16);
            list.push_back(numeric_property(o.name, o.type, o.count, o.extent, o.bytes.data(), o.indices));
        }
        originals.push_back(o);
    }
    give(std::move(list));
    {
        PointsWriter writer(app, *particles.object, path);
        AbcExportOptions options(&app);
        Access::create_properties(writer.node, options);
        Access::write_properties(writer.node);
    }
    // The manager is created before the first archive is asked for, and at the end the archive is
    // released before the manager is destroyed. Keep that order when adding checks.
    AbcInputArchiveManager::create(&app);
    std::unique_ptr<AbcInputArchiveHandle> handle(AbcInput::get_archive(AbcFileList(CoreString(path.c_str()))));
    for (const Original& o : originals) {
        SCOPED_TRACE(o.name + " " + ResourceProperty::get_type_name(o.type) + "[" + std::to_string(o.extent) + "]" +
                     (o.indices.empty() ? "" : " indexed"));
        std::unique_ptr<ResourceProperty> values, indices;
        if (o.indices.empty())
            values.reset(AbcInput::load_property(*handle, "/pts", CoreString(o.name.c_str()), o.type, 1.0 / 24.0, nullptr));
        else {
            AbcInput::CompoundPropertyLoad load;
            ASSERT_TRUE(AbcInput::load_compound_property(*handle, "/pts", CoreString(o.name.c_str()), U32, o.type,
                                                         1.0 / 24.0, load, nullptr));
            // The load hands back bare pointers, so both go into a unique_ptr at once, before a
            // failing assertion can leave the test and leak them.
            values.reset(load.values);
            indices.reset(load.indices);
            ASSERT_TRUE(indices);
            ASSERT_EQ(indices->get_value_count(), o.indices.size());
            EXPECT_EQ(std::memcmp(indices->get_values(), o.indices.data(), o.indices.size() * 4), 0);
        }
        ASSERT_TRUE(values);
        if (o.type >= 11) {
            ASSERT_EQ(values->get_item_count(), o.texts.size());
            for (unsigned int i = 0; i < o.texts.size(); ++i) {
                const unsigned int length = values->get_item_value_count(i);
                std::string text;
                if (o.type == ResourceProperty::CHAR)
                    text.assign(values->get_string(i), length);
                else
                    for (unsigned int c = 0; c < length; ++c) text.push_back(char(values->get_wstring(i)[c]));
                EXPECT_EQ(text, o.texts[i]) << i;
            }
        } else {
            const unsigned int value_count = o.count == 1 && o.indices.empty() ? o.extent : o.count * o.extent;
            ASSERT_EQ(values->get_value_count(), value_count);
            // Compares bytes, not numbers, which serves every numeric type alike and demands
            // bit-exact values.
            EXPECT_EQ(std::memcmp(values->get_values(), o.bytes.data(), o.bytes.size()), 0);
        }
    }
    AbcInput::release_archive(handle.get());
    AbcInputArchiveManager::destroy();
}
