// The geometry keys of mesh and curve items, read from archives written
// here: the reader's keys at the first sample and at the time, one change
// of data a new key, equal data equal keys across archives, face sets and
// the uv map named on the item.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "abc_scene_archives.h"
#include "qd_alembic_io/abc_input_archive_manager.h"
#include "qd_alembic_scene/abc_item.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_base/testing/core_temp_folder.h"

namespace {

using namespace abc_scene_test;

// One mesh, curve or subdivision mesh as written: samples of positions
// (and velocities), topology, face sets and the optional data.
struct Shape {
    // The kind decides which of the fields below are written; write_shape ignores those that its
    // branch does not use.
    enum Kind { MESH, SUBD, CURVES } kind = MESH;
    // The outer list has one entry per time sample and the inner one the points, so adding a
    // second entry makes the shape move.
    std::vector<std::vector<G::V3f>> positions = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}}};
    std::vector<std::vector<G::V3f>> velocities;  // none, or one a sample
    // Two quads that share the edge between points 1 and 2: 0 1 2 3 and 1 4 5 2.
    std::vector<int32_t> indices = {0, 1, 2, 3, 1, 4, 5, 2};
    std::vector<int32_t> counts = {4, 4};
    // The name of each set with the numbers of the polygons in it.
    std::vector<std::pair<std::string, std::vector<int32_t>>> face_sets;
    bool uvs = false;
    // The lengths cut the crease indices into creases, with one sharpness for each, so the lengths
    // must add up to the number of indices.
    std::vector<int32_t> creases, crease_lengths, holes;
    std::vector<float> crease_sharpness;
    G::BasisType basis = G::kBezierBasis;
    std::vector<float> arbitrary_radius;  // curves: ".radius" among the arbitrary parameters
};

Shape curves_shape()
{
    Shape s;
    s.kind = Shape::CURVES;
    // One cubic curve over four points; the mesh indices left from the defaults are not used for
    // curves.
    s.positions = {{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}};
    s.counts = {4};
    return s;
}

Shape subd_shape()
{
    Shape s;
    s.kind = Shape::SUBD;
    // Two creases of two points each, 0 to 1 and 2 to 3, on the default pair of quads.
    s.creases = {0, 1, 2, 3};
    s.crease_lengths = {2, 2};
    s.crease_sharpness = {1.0f, 1.0f};
    return s;
}

// Writes one sample per entry of positions and repeats the topology each time. The sampling is an
// index that must already exist in the archive.
void write_shape(Abc::OObject& top, const std::string& name, const Shape& s, uint32_t sampling)
{
    // One value for each of the six default points, as vertex scope requires. Only the polygon
    // mesh branch hands them to its samples.
    const std::vector<Abc::V2fTPTraits::value_type> uv_values = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {1, 1}};
    G::OV2fGeomParam::Sample uvs;
    if (s.uvs) {
        uvs.vals = uv_values;
        uvs.scope = G::kVertexScope;
    }
    if (s.kind == Shape::MESH) {
        G::OPolyMesh mesh(top, name, sampling);
        for (size_t i = 0; i < s.positions.size(); ++i) {
            G::OPolyMeshSchema::Sample sample(s.positions[i], s.indices, s.counts, uvs);
            // The velocities are indexed by the position sample, so a list that is not empty needs
            // an entry for each one.
            if (!s.velocities.empty()) sample.setVelocities(s.velocities[i]);
            mesh.getSchema().set(sample);
        }
        // Face sets are written once, after the samples and without the time sampling, so they do
        // not change over time.
        for (const auto& set : s.face_sets)
            mesh.getSchema().createFaceSet(set.first).getSchema().set(G::OFaceSetSchema::Sample(set.second));
    } else if (s.kind == Shape::SUBD) {
        G::OSubD subd(top, name, sampling);
        for (size_t i = 0; i < s.positions.size(); ++i) {
            G::OSubDSchema::Sample sample(s.positions[i], s.indices, s.counts);
            if (!s.velocities.empty()) sample.setVelocities(s.velocities[i]);
            if (!s.creases.empty()) sample.setCreases(s.creases, s.crease_lengths, s.crease_sharpness);
            if (!s.holes.empty()) sample.setHoles(s.holes);
            subd.getSchema().set(sample);
        }
        for (const auto& set : s.face_sets)
            subd.getSchema().createFaceSet(set.first).getSchema().set(G::OFaceSetSchema::Sample(set.second));
    } else {
        G::OCurves curves(top, name, sampling);
        if (!s.arbitrary_radius.empty())
            G::OFloatGeomParam(curves.getSchema().getArbGeomParams(), ".radius", false, G::kVertexScope, 1, sampling)
                .set({s.arbitrary_radius, {}, G::kVertexScope});
        for (size_t i = 0; i < s.positions.size(); ++i) {
            G::OCurvesSchema::Sample sample(s.positions[i], s.counts, G::kCubic, G::kNonPeriodic);
            sample.setBasis(s.basis);
            curves.getSchema().set(sample);
        }
    }
}

class AbcGeometryKeysTest : public ::testing::Test {
protected:
    // Writes the shapes into one archive (a uniform sampling of 1 from 0)
    // and opens it.
    Abc::IArchive& write(const std::string& file, const std::map<std::string, Shape>& shapes)
    {
        write_archive(folder.get_file(file), [&](Abc::OObject& top) {
            // The sampling is added to the archive before any shape refers to its index. It puts
            // sample 0 at time 0 and sample 1 at time 1.
            const uint32_t sampling = uniform(top, 1.0, 0.0);
            for (const auto& entry : shapes) write_shape(top, entry.first, entry.second, sampling);
        });
        // The archives are held through pointers so that the returned reference stays valid when a
        // later call makes the vector grow; some tests use two archives at once.
        archives.push_back(std::make_unique<Abc::IArchive>(read_archive(folder.get_file(file))));
        return *archives.back();
    }
    // The item of the named shape with its keys read at time.
    static std::unique_ptr<AbcGeometry> keys_of(const Abc::IArchive& archive, const std::string& name, double time)
    {
        const Abc::IObject object(archive.getTop(), name);
        if (G::ICurves::matches(object.getMetaData())) {
            auto item = std::make_unique<AbcCurve>();
            item->read_keys(G::ICurves(object).getSchema(), time);
            return item;
        }
        auto item = std::make_unique<AbcMesh>();
        if (G::ISubD::matches(object.getMetaData())) item->read_keys(G::ISubD(object).getSchema(), time);
        else item->read_keys(G::IPolyMesh(object).getSchema(), time);
        return item;
    }

    // Declared before the archives so that it is destroyed after them: they are closed while their
    // files still exist.
    CoreTempFolder folder;
    std::vector<std::unique_ptr<Abc::IArchive>> archives;
};

TEST_F(AbcGeometryKeysTest, OneChangeOfDataGivesANewKeyAndEqualDataTheSameAcrossArchives)
{
    Shape mesh;
    mesh.face_sets = {{"left", {0}}, {"right", {1}}};
    const Shape subd = subd_shape(), curves = curves_shape();
    std::map<std::string, Shape> shapes = {{"mesh", mesh}, {"subd", subd}, {"curves", curves}};
    // Each variant changes one thing of its base.
    struct Variant {
        const char* name;
        const char* base;
        Shape shape;
    };
    std::vector<Variant> variants;
    // Copies the base, applies one change and sets the result aside. An unknown base name throws
    // from at().
    auto vary = [&](const char* name, const char* base, const std::function<void(Shape&)>& change) {
        Shape s = shapes.at(base);
        change(s);
        variants.push_back({name, base, s});
    };
    vary("position", "mesh", [](Shape& s) { s.positions[0][5][2] = 0.5f; });
    vary("index", "mesh", [](Shape& s) { s.indices[7] = 0; });
    // The counts still add up to the eight indices, so the index data is the same and only the cut
    // into polygons differs.
    vary("face_counts", "mesh", [](Shape& s) { s.counts = {3, 5}; });
    // Polygon 1 moves from one set to the other while both names stay, so the key has to depend on
    // the contents of the sets.
    vary("face_moved", "mesh", [](Shape& s) { s.face_sets = {{"left", {0, 1}}, {"right", {}}}; });
    vary("face_set_renamed", "mesh", [](Shape& s) { s.face_sets[1].first = "other"; });
    vary("velocities", "mesh", [](Shape& s) { s.velocities = {std::vector<G::V3f>(6, G::V3f{0, 0, 1})}; });
    vary("uvs", "mesh", [](Shape& s) { s.uvs = true; });
    // Again the same total of four, so only the division into creases changes.
    vary("crease_length", "subd", [](Shape& s) { s.crease_lengths = {3, 1}; });
    vary("crease_sharpness", "subd", [](Shape& s) { s.crease_sharpness = {1.0f, 2.0f}; });
    vary("hole", "subd", [](Shape& s) { s.holes = {1}; });
    vary("subd_face_counts", "subd", [](Shape& s) { s.counts = {3, 5}; });
    vary("basis", "curves", [](Shape& s) { s.basis = G::kBsplineBasis; });
    vary("radius", "curves", [](Shape& s) { s.arbitrary_radius = {0.1f, 0.2f, 0.3f, 0.4f}; });
    // The variants join the shapes only now, after each has been made from an unchanged base.
    for (const Variant& v : variants) shapes[v.name] = v.shape;
    const Abc::IArchive& first = write("first.abc", shapes);
    // The second archive holds the three bases alone. Equal keys therefore cannot depend on the
    // file's name or on what else it contains.
    const Abc::IArchive& second = write("second.abc", {{"mesh", mesh}, {"subd", subd}, {"curves", curves}});

    std::set<std::string> keys;
    for (const char* base : {"mesh", "subd", "curves"}) {
        SCOPED_TRACE(base);
        const auto a = keys_of(first, base, 0.0), b = keys_of(second, base, 0.0);
        EXPECT_EQ(std::string(a->m_base_data_hash_key.get_data()).substr(0, 3), "ABC");
        EXPECT_EQ(a->m_base_data_hash_key, b->m_base_data_hash_key);
        EXPECT_EQ(a->m_properties_hash_key, b->m_properties_hash_key);
        // One sample: no deformation key.
        EXPECT_TRUE(a->m_data_hash_key.is_empty());
        keys.insert(a->m_base_data_hash_key.get_data());
    }
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const auto item = keys_of(first, v.name, 0.0);
        EXPECT_NE(item->m_base_data_hash_key, keys_of(first, v.base, 0.0)->m_base_data_hash_key);
        // The insertion fails on a key already present, so a variant must differ from all the
        // bases and from every variant before it, not only from its own base.
        EXPECT_TRUE(keys.insert(item->m_base_data_hash_key.get_data()).second);
    }
}

TEST_F(AbcGeometryKeysTest, KeysAreTheReadersKeysAtTheFirstSampleAndAtTheTime)
{
    Shape moving;
    moving.positions.push_back(moving.positions[0]);
    // The second sample repeats the first except that point 0 moves to x = -1.
    moving.positions[1][0][0] = -1.0f;
    moving.velocities = {std::vector<G::V3f>(6, G::V3f{0, 0, 0}), std::vector<G::V3f>(6, G::V3f{1, 0, 0})};
    moving.uvs = true;
    moving.face_sets = {{"left", {0}}, {"right", {1}}};
    Shape other_velocities = moving;
    // Differs from the other mesh in one velocity of the second sample, so only the key at time 1
    // may change.
    other_velocities.velocities[1][3] = G::V3f{0, 1, 0};
    Shape moving_curves = curves_shape();
    moving_curves.positions.push_back(moving_curves.positions[0]);
    moving_curves.positions[1][3][1] = 2.0f;
    const Abc::IArchive& archive =
        write("moving.abc", {{"moving", moving}, {"other_velocities", other_velocities}, {"curves", moving_curves}});

    // Just after the first sample, but near enough to be treated as lying on it.
    const auto at_first = keys_of(archive, "moving", 1e-9);
    const auto later = keys_of(archive, "moving", 1.0);
    G::IPolyMesh mesh(archive.getTop(), "moving");
    // The expected keys come straight from the archive manager. The base key is the one at time 0
    // even though the item was read at time 1.
    EXPECT_EQ(later->m_base_data_hash_key, AbcInputArchiveManager::get_mesh_data_hash_key(&mesh, 0.0));
    EXPECT_EQ(later->m_data_hash_key, AbcInputArchiveManager::get_mesh_data_hash_key(&mesh, 1.0));
    EXPECT_NE(later->m_data_hash_key, later->m_base_data_hash_key);
    // The key of the whole object is asked for through a plain IObject, so the mesh is copied to
    // its base type first.
    Abc::IObject plain = mesh;
    EXPECT_EQ(later->m_properties_hash_key, AbcInputArchiveManager::get_object_full_data_hash_key(&plain, 1.0));
    // Within 1e-8 of the first sample the data key is the base key.
    EXPECT_EQ(at_first->m_data_hash_key, at_first->m_base_data_hash_key);
    EXPECT_EQ(at_first->m_base_data_hash_key, later->m_base_data_hash_key);
    // The velocities at the time take part in the data key.
    const auto velocities = keys_of(archive, "other_velocities", 1.0);
    EXPECT_EQ(velocities->m_base_data_hash_key, later->m_base_data_hash_key);
    EXPECT_NE(velocities->m_data_hash_key, later->m_data_hash_key);

    // The face set names and the uv map are named on the item, once.
    EXPECT_EQ(later->m_shading_groups.get_count(), 2u);
    EXPECT_EQ(later->m_shading_groups[0], "left");
    EXPECT_EQ(later->m_shading_groups[1], "right");
    EXPECT_EQ(later->m_uv_map, mesh.getSchema().getUVsParam().getName().c_str());
    EXPECT_FALSE(later->m_uv_map.is_empty());

    const auto curve_first = keys_of(archive, "curves", 0.0), curve_later = keys_of(archive, "curves", 1.0);
    EXPECT_EQ(curve_first->m_data_hash_key, curve_first->m_base_data_hash_key);
    G::ICurves curves(archive.getTop(), "curves");
    EXPECT_EQ(curve_later->m_data_hash_key, AbcInputArchiveManager::get_curve_data_hash_key(&curves, 1.0));
    EXPECT_NE(curve_later->m_data_hash_key, curve_later->m_base_data_hash_key);
}

// Keys are meant to be cheap, so the test compares Alembic's count of sample reads before and
// after taking them from each kind of shape.
TEST_F(AbcGeometryKeysTest, KeysReadNoSampleData)
{
    Shape mesh;
    mesh.positions.push_back(mesh.positions[0]);
    mesh.velocities = {std::vector<G::V3f>(6, G::V3f{0, 0, 0}), std::vector<G::V3f>(6, G::V3f{1, 0, 0})};
    mesh.uvs = true;
    mesh.face_sets = {{"left", {0}}};
    Shape subd = subd_shape();
    subd.holes = {1};
    Shape curves = curves_shape();
    curves.arbitrary_radius = {0.1f, 0.2f, 0.3f, 0.4f};
    const Abc::IArchive& archive = write("counted.abc", {{"mesh", mesh}, {"subd", subd}, {"curves", curves}});
    // Taken after the archive has been opened, so the count covers only what follows.
    const uint64_t before = Alembic::AbcCoreOgawa::getSampleReadCount();
    // The keys must not be empty; otherwise the unchanged count could just mean that nothing was
    // worked out.
    for (const char* name : {"mesh", "subd", "curves"})
        for (const double time : {0.0, 1.0}) EXPECT_FALSE(keys_of(archive, name, time)->m_base_data_hash_key.is_empty());
    AbcPointCloud points;
    write_archive(folder.get_file("points.abc"), [](Abc::OObject& top) {
        G::OPoints(top, "p").getSchema().set(G::OPointsSchema::Sample{{{1, 2, 3}}, {7}, {}});
    });
    const Abc::IArchive point_archive = read_archive(folder.get_file("points.abc"));
    // The overload for points takes the time by pointer, so it needs a variable that has an
    // address.
    const double time = 0.0;
    points.read_keys(G::IPoints(point_archive.getTop(), "p").getSchema(), &time);
    EXPECT_EQ(Alembic::AbcCoreOgawa::getSampleReadCount(), before);
    // The count does follow sample reads.
    G::IPolyMesh(archive.getTop(), "mesh").getSchema().getValue();
    EXPECT_GT(Alembic::AbcCoreOgawa::getSampleReadCount(), before);
}

// The bundles' keys: the import's base and data keys, shading groups and
// uv map, without the properties key (nothing logged) on every kind.
TEST_F(AbcGeometryKeysTest, DataKeysAreTheKeysWithoutThePropertiesKey)
{
    Shape moving;
    moving.positions.push_back(moving.positions[0]);
    moving.positions[1][0][0] = -1.0f;
    moving.uvs = true;
    moving.face_sets = {{"left", {0}}};
    Shape subd = moving;
    // The moving mesh written as a subdivision surface, this time without creases.
    subd.kind = Shape::SUBD;
    Shape moving_curves = curves_shape();
    moving_curves.positions.push_back(moving_curves.positions[0]);
    moving_curves.positions[1][3][1] = 2.0f;
    const Abc::IArchive& archive = write("data.abc", {{"mesh", moving}, {"subd", subd}, {"curves", moving_curves}});
    for (const char* name : {"mesh", "subd", "curves"}) {
        for (const double time : {0.0, 1.0}) {
            SCOPED_TRACE(testing::Message() << name << " at " << time);
            // These full keys are read before the log capture starts, so what their properties key
            // may log is not counted against read_data_keys.
            const auto keys = keys_of(archive, name, time);
            const Abc::IObject object(archive.getTop(), name);
            CoreLogCapture log(1);
            std::unique_ptr<AbcGeometry> data;
            if (G::ICurves::matches(object.getMetaData())) {
                auto item = std::make_unique<AbcCurve>();
                item->read_data_keys(G::ICurves(object).getSchema(), time);
                data = std::move(item);
            } else {
                auto item = std::make_unique<AbcMesh>();
                if (G::ISubD::matches(object.getMetaData())) item->read_data_keys(G::ISubD(object).getSchema(), time);
                else item->read_data_keys(G::IPolyMesh(object).getSchema(), time);
                data = std::move(item);
            }
            EXPECT_EQ(log.get_count(), 0u) << log.get_all_text().get_data();
            // Makes sure that the comparisons below are not between two empty keys, and that
            // leaving out the properties key is a real difference.
            EXPECT_FALSE(keys->m_base_data_hash_key.is_empty());
            EXPECT_FALSE(keys->m_properties_hash_key.is_empty());
            EXPECT_EQ(data->m_base_data_hash_key, keys->m_base_data_hash_key);
            EXPECT_EQ(data->m_data_hash_key, keys->m_data_hash_key);
            EXPECT_TRUE(data->m_properties_hash_key.is_empty());
            EXPECT_EQ(data->m_uv_map, keys->m_uv_map);
            ASSERT_EQ(data->m_shading_groups.get_count(), keys->m_shading_groups.get_count());
            for (unsigned int g = 0; g < keys->m_shading_groups.get_count(); ++g)
                EXPECT_EQ(data->m_shading_groups[g], keys->m_shading_groups[g]);
        }
    }
}

// Without samples the kinds differ: polygon meshes and curves get no keys at all, while a
// subdivision mesh still gets a base key of the bare prefix and a properties key.
TEST_F(AbcGeometryKeysTest, ShapesWithoutPositionSamples)
{
    write_archive(folder.get_file("empty.abc"), [](Abc::OObject& top) {
        G::OPolyMesh(top, "mesh");
        G::OSubD(top, "subd");
        G::OCurves(top, "curves");
    });
    const Abc::IArchive archive = read_archive(folder.get_file("empty.abc"));
    for (const char* name : {"mesh", "curves"}) {
        SCOPED_TRACE(name);
        const auto item = keys_of(archive, name, 0.0);
        EXPECT_TRUE(item->m_base_data_hash_key.is_empty());
        EXPECT_TRUE(item->m_data_hash_key.is_empty());
        EXPECT_TRUE(item->m_properties_hash_key.is_empty());
    }
    const auto subd = keys_of(archive, "subd", 0.0);
    EXPECT_EQ(subd->m_base_data_hash_key, "ABC");
    EXPECT_TRUE(subd->m_data_hash_key.is_empty());
    EXPECT_EQ(std::string(subd->m_properties_hash_key.get_data()).substr(0, 3), "ABC");
}

// Every pair of 200 small meshes is compared, 19900 pairs in all. Equal data must give equal keys
// and different data different ones.
TEST_F(AbcGeometryKeysTest, RandomMeshesShareKeysExactlyWhenTheirDataIsEqual)
{
    std::mt19937 random(118);
    std::uniform_int_distribution<int> small(0, 2);
    std::map<std::string, Shape> shapes;
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        Shape s;
        // Few values over a small range: many meshes equal one another.
        s.positions = {std::vector<G::V3f>(4)};
        // x takes one of three values and z is 0 or 1, with 0 twice as likely because both 0 and 2
        // give it.
        for (G::V3f& p : s.positions[0]) p = G::V3f{float(small(random)), 0.0f, float(small(random) % 2)};
        s.indices = {0, 1, 2, 3};
        // In about a third of the meshes one of the first three indices becomes 3. Those held 0 to
        // 2, so this always changes the data.
        if (small(random) == 0) s.indices[small(random)] = 3;
        // Two polygons of two corners or one of four; both use four indices, so only the counts
        // tell them apart.
        s.counts = small(random) == 0 ? std::vector<int32_t>{2, 2} : std::vector<int32_t>{4};
        names.push_back("m" + std::to_string(i));
        shapes[names.back()] = s;
    }
    const Abc::IArchive& archive = write("random.abc", shapes);
    std::vector<CoreString> keys;
    for (const std::string& name : names) keys.push_back(keys_of(archive, name, 0.0)->m_base_data_hash_key);
    size_t equal_pairs = 0;
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j) {
            const Shape &a = shapes[names[i]], &b = shapes[names[j]];
            // The answer is worked out from the written data itself, independently of the keys.
            bool same = a.indices == b.indices && a.counts == b.counts;
            for (size_t k = 0; same && k < 4; ++k)
                same = a.positions[0][k] == b.positions[0][k];
            equal_pairs += same;
            ASSERT_EQ(keys[i] == keys[j], same) << names[i] << " " << names[j];
        }
    // The oracle saw both answers.
    EXPECT_GT(equal_pairs, 0u);
}

} // namespace
