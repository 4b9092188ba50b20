// Data keys of objects and shapes: the texts of the cases, every part after
// a ":" and in its place; keys that change with every piece of data they
// stand for (face counts, creases, corners, holes, the scheme, the curve
// type, basis, wrap, orders, knots and weights among them) and only then;
// the keys of named objects through make_object_key.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "abc_props_test_support.h"
#include "qd_alembic_io/abc_internal.h"
#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"

namespace {

using namespace abc_props_test;

// Builds the expected part of a key with Alembic's own sample digest, apart from the code under
// test. The values are packed as the given type, and the dimension counts elements, not numbers:
// 12 floats of extent 3 make 4 points. The type and extent must match those of the written
// property.
std::string digest_of(Util::PlainOldDataType pod, uint8_t extent, const std::vector<double>& values)
{
    const std::vector<unsigned char> bytes = encode(pod, values);
    return Abc::ArraySample(bytes.data(), Abc::DataType(pod, extent), Abc::Dimensions(values.size() / extent))
        .getKey()
        .digest.str();
}
std::string d_points(const std::vector<double>& v) { return digest_of(Util::kFloat32POD, 3, v); }
std::string d_ints(const std::vector<double>& v) { return digest_of(Util::kInt32POD, 1, v); }

// Takes three numbers at a time; one or two left over at the end are ignored, since the loop stops
// once i + 2 runs past the list.
std::vector<G::V3f> v3(const std::vector<double>& v)
{
    std::vector<G::V3f> out;
    for (size_t i = 0; i + 2 < v.size(); i += 3) out.push_back(G::V3f{float(v[i]), float(v[i + 1]), float(v[i + 2])});
    return out;
}
std::vector<int32_t> ints(const std::vector<double>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

// One square: four points, four indices and a single face of four corners. The numbers are kept as
// doubles so that the same lists feed both the writers and the digests.
const std::vector<double> kQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<double> kQuadIndices = {0, 1, 2, 3};
const std::vector<double> kOneFace = {4};

class DataKeysTest : public AbcPropsTest {
protected:
    // Hands the fixture's own application to the base class. It is a member, so it exists before
    // SetUp runs.
    AppBase* application() override { return &m_app; }
    // Computes the key of one object by way of the handle, with the type under test passed in
    // separately. An unknown name is reported by EXPECT and the call goes on with an empty object.
    std::string key_of(const char* name, AbcInputArchiveHandle::ObjectType type)
    {
        Abc::IObject object;
        EXPECT_TRUE(AbcInternal::get_object_by_full_name(archive_of(*m_handle)->getTop(), name, object)) << name;
        // The object put there by the call before is removed first. The handle takes a raw
        // pointer, so release() gives up the ownership of the new one.
        m_handle->delete_object();
        m_handle->set_object(std::make_unique<Abc::IObject>(object).release(), AbcInputArchiveHandle::OBJECT_TYPE_NONE);
        const CoreString key = AbcInput::get_object_data_hash_key(*m_handle, 0.0, type);
        // Copied by its length, so the comparison covers the whole key.
        return std::string(key.get_data(), key.get_length());
    }
    // Goes through make_object_key, which opens the files and works out the type of each object
    // itself. The list of keys starts empty and is filled to match the names; callers compare both
    // sizes before they index.
    std::vector<std::string> keys_of(const std::vector<std::string>& names)
    {
        CoreArray<CoreString> in(static_cast<unsigned int>(names.size()));
        for (unsigned int i = 0; i < in.get_count(); ++i) in[i] = CoreString(names[i].c_str());
        CoreArray<CoreString> keys;
        AbcInput::make_object_key(m_files, keys, in, nullptr);
        std::vector<std::string> out;
        for (const CoreString& key : keys) out.emplace_back(key.get_data(), key.get_length());
        return out;
    }
    AppTestApp m_app;
};

// A digest's text written into a key is its str(), after what the key held.
TEST(DigestText, AppendedDigitsAreTheDigestsOwnText)
{
    // The last two values have words that begin with zeros or hold long runs of them. A writer
    // that does not pad each word to its full 16 digits would come out shorter than str().
    const Alembic::Util::Digest digests[] = {
        Alembic::Util::Digest(),
        Alembic::Util::Digest::from_words(0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull),
        Alembic::Util::Digest::from_words(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull),
        Alembic::Util::Digest::from_words(0x00F00A0B0C0D0E0Full, 0x1000000000000001ull),
    };
    for (const Alembic::Util::Digest& digest : digests) {
        // Text already in the key, which the call has to leave in front of the digits.
        CoreString key("P:");
        AbcInternal::append_digest_text(key, digest);
        EXPECT_EQ(std::string(key.get_data(), key.get_length()), "P:" + digest.str());
    }
}

// Fixes the exact text of the keys. A part that has no data keeps its ":" so that the parts after
// it stay in place; a change to this layout changes the keys of existing data.
TEST_F(DataKeysTest, KeyTexts)
{
    open([](Abc::OObject& top, Abc::OCompoundProperty o) {
        const uint32_t ts = add_sampling(top, 1.0, 0.0);
        // "/o" holds nothing but this scalar and its key is the bare "ABC": scalars add no part.
        write_scalar(o, "s", Util::kFloat32POD, 1, ts, {{1}});
        Abc::OObject arrays(top, "arrays");
        // The key of "/arrays" follows the properties: the digest of 1, 2, then an empty part for
        // "empty", nothing for the scalar "s", then the digest of 3. The empty part is what leaves
        // "::" in the middle.
        write_array(arrays.getProperties(), "a", Util::kInt32POD, 1, ts, {{1, 2}});
        Abc::OCompoundProperty inner(arrays.getProperties(), "inner");
        write_array(inner, "empty", Util::kInt32POD, 1, ts, {});
        write_scalar(inner, "s", Util::kInt32POD, 1, ts, {{1}});
        write_array(inner, "b", Util::kInt32POD, 1, ts, {{3}});

        // The arrays are temporaries, which live until the end of the full expression and so
        // through the call of set().
        G::OPolyMesh(top, "mesh").getSchema().set(G::OPolyMeshSchema::Sample(v3(kQuad), ints(kQuadIndices), ints(kOneFace)));
        {
            G::OPolyMesh mesh(top, "mapped");
            G::OV2fGeomParam::Sample uvs;
            uvs.vals = {{0, 0}, {1, 1}};
            // Indexed UVs give two parts, one for the values and one for the indices, where
            // "/mesh" without UVs has one empty place.
            uvs.indices = {0, 1, 1, 0};
            uvs.scope = G::kFacevaryingScope;
            G::ON3fGeomParam::Sample normals;
            // Four normals without indices, one for each corner of the face, give a single part.
            normals.vals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
            normals.scope = G::kFacevaryingScope;
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(v3(kQuad), ints(kQuadIndices), ints(kOneFace), uvs, normals));
        }
        {
            G::OPolyMesh mesh(top, "sets");
            mesh.getSchema().set(G::OPolyMeshSchema::Sample(v3(kQuad), ints(kQuadIndices), ints(kOneFace)));
            // The name of the face set and the digest of its faces come before the points in the
            // key, so "/sets" starts with "ABC:top:".
            mesh.getSchema().createFaceSet("top").getSchema().set(G::OFaceSetSchema::Sample(ints({0})));
        }
        G::OSubD(top, "subd").getSchema().set(G::OSubDSchema::Sample(v3(kQuad), ints(kQuadIndices), ints(kOneFace)));
        {
            G::OSubD subd(top, "creased");
            // Named arrays here, since the sample is built first and set several statements later;
            // temporaries would be gone by then.
            const std::vector<G::V3f> points = v3(kQuad);
            const std::vector<int32_t> indices = ints(kQuadIndices), counts = ints(kOneFace);
            G::OSubDSchema::Sample sample(points, indices, counts);
            // One crease along the points 0 and 1, so one length of 2 and one sharpness. Corners,
            // holes and another scheme are added as well, and the key has to differ from that of
            // the plain "/subd".
            const std::vector<int32_t> crease = {0, 1}, lengths = {2}, corners = {2}, holes = {0};
            const std::vector<float> sharp = {2.0f}, corner_sharp = {3.0f};
            sample.setCreases(crease, lengths, sharp);
            sample.setCorners(corners, corner_sharp);
            sample.setHoles(holes);
            sample.setSubdivisionScheme("loop");
            subd.getSchema().set(sample);
        }
        G::OPoints(top, "points").getSchema().set(G::OPointsSchema::Sample{v3({1, 2, 3}), {0}, {}});
        G::OCurves(top, "curves").getSchema().set(G::OCurvesSchema::Sample(v3({0, 0, 0, 1, 0, 0}), ints({2}), G::kLinear));
        {
            G::OCurves own(top, "own");
            // As with the radii of loaded curves, the schema's own parameter must win over the
            // arbitrary one of the same name; the two have different values so that the digest
            // shows which was used.
            G::OFloatGeomParam(own.getSchema().getPtr(), ".radius", false, G::kVertexScope).set({{0.7f, 0.9f}, {}, G::kVertexScope});
            G::OFloatGeomParam(own.getSchema().getArbGeomParams(), ".radius", false, G::kVertexScope)
                .set({{0.2f, 0.4f}, {}, G::kVertexScope});
            own.getSchema().set(G::OCurvesSchema::Sample(v3({0, 0, 0, 1, 0, 0}), ints({2}), G::kLinear));
        }
        {
            G::OCurves arb(top, "arb");
            G::OFloatGeomParam(arb.getSchema().getArbGeomParams(), ".radius", false, G::kVertexScope)
                .set({{0.2f, 0.4f}, {}, G::kVertexScope});
            arb.getSchema().set(G::OCurvesSchema::Sample(v3({0, 0, 0, 1, 0, 0}), ints({2}), G::kLinear));
        }
        G::OXform(top, "xform").getSchema().set(G::XformSample());
    });
    const std::string p = d_points(kQuad), fi = d_ints(kQuadIndices), fc = d_ints(kOneFace);
    const std::string line = d_points({0, 0, 0, 1, 0, 0}), two = d_ints({2});
    // The literals are doubles here and floats in the archive. Packed as 32 bits they give the
    // same bytes, and so the same digest.
    const std::string radius_own = digest_of(Util::kFloat32POD, 1, {0.7, 0.9});
    const std::string radius_arb = digest_of(Util::kFloat32POD, 1, {0.2, 0.4});
    using T = AbcInputArchiveHandle;
    struct Case {
        const char* name;
        T::ObjectType type;
        std::string expected;
    };
    // Building the list already calls key_of for the last two cases, which expect a transform, or
    // a mesh asked for as a camera, to get the same key as with no type at all. In "/subd" eight
    // colons follow the face counts: seven empty places, and the scheme after the last colon.
    const std::vector<Case> cases = {
        {"/o", T::OBJECT_TYPE_NONE, "ABC"},
        // Arrays in order through compounds; one without samples gives ":".
        {"/arrays", T::OBJECT_TYPE_NONE, "ABC:" + d_ints({1, 2}) + "::" + d_ints({3})},
        // No velocities, UVs or normals: their places stay empty.
        {"/mesh", T::OBJECT_TYPE_POLYMESH, "ABC:" + p + "::" + fi + ":" + fc + "::"},
        {"/mapped", T::OBJECT_TYPE_POLYMESH,
         "ABC:" + p + "::" + fi + ":" + fc + ":" + digest_of(Util::kFloat32POD, 2, {0, 0, 1, 1}) + ":" +
             digest_of(Util::kUint32POD, 1, {0, 1, 1, 0}) + ":" +
             digest_of(Util::kFloat32POD, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1})},
        {"/sets", T::OBJECT_TYPE_POLYMESH, "ABC:top:" + d_ints({0}) + ":" + p + "::" + fi + ":" + fc + "::"},
        {"/subd", T::OBJECT_TYPE_SUBDIV_MESH,
         "ABC:" + p + "::" + fi + ":" + fc + "::::::::"},
        {"/points", T::OBJECT_TYPE_POINTS, "ABC:" + d_points({1, 2, 3})},
        {"/xform", T::OBJECT_TYPE_XFORM, key_of("/xform", T::OBJECT_TYPE_NONE)},
        {"/mesh", T::OBJECT_TYPE_CAMERA, key_of("/mesh", T::OBJECT_TYPE_NONE)},
    };
    for (const Case& c : cases) {
        std::string key = key_of(c.name, c.type);
        if (std::string(c.name) == "/subd") {
            // The scheme's digest closes the key; the rest is as written.
            ASSERT_GT(key.size(), 32u);
            EXPECT_EQ(key.substr(key.size() - 33, 1), ":");
            key = key.substr(0, key.size() - 32);
        }
        EXPECT_EQ(key, c.expected) << c.name;
    }
    // The curves: widths from the schema's own ".radius" before the
    // arbitrary one; then the type and basis digest, orders, knots, weights.
    const std::string own = key_of("/own", T::OBJECT_TYPE_CURVES);
    // The points, an empty place, the vertex counts, and the start of the empty places in front of
    // the widths.
    const std::string prefix = "ABC:" + line + "::" + two + "::";
    // Compares 33 characters past the prefix: one ":" and the 32 digits of the radius digest. What
    // follows is left out of the comparison.
    EXPECT_EQ(own.substr(0, prefix.size() + 33), prefix + ":" + radius_own) << own;
    EXPECT_EQ(key_of("/arb", T::OBJECT_TYPE_CURVES).substr(0, prefix.size() + 33), prefix + ":" + radius_arb);
    // Without widths their place is empty, so the prefix is followed at once by two separators.
    EXPECT_EQ(key_of("/curves", T::OBJECT_TYPE_CURVES).substr(0, prefix.size() + 2), prefix + "::");
    EXPECT_NE(key_of("/creased", T::OBJECT_TYPE_SUBDIV_MESH), key_of("/subd", T::OBJECT_TYPE_SUBDIV_MESH));

    // The same through make_object_key, which leaves the transform's entry.
    CoreArray<CoreString> keys = {CoreString("keep"), CoreString("keep"), CoreString("keep")};
    const CoreArray<CoreString> names = {CoreString("/mesh"), CoreString("/xform"), CoreString("/nobody"),
                                         CoreString("/points")};
    AppProgressBar* bar = m_app.create_progress_bar("keys", false, false);
    AbcInput::make_object_key(m_files, keys, names, bar);
    // The bar must end at 1 even though two of the four names produced nothing.
    EXPECT_EQ(bar->get_value(), 1.0f);
    bar->destroy();
    // keys was shorter than names: it grew.
    ASSERT_EQ(keys.get_count(), 4u);
    // No type was passed with the name, so make_object_key must have recognised the mesh itself to
    // reach the same key.
    EXPECT_EQ(std::string(keys[0].get_data()), key_of("/mesh", T::OBJECT_TYPE_POLYMESH));
    EXPECT_EQ(std::string(keys[1].get_data()), "keep");
    EXPECT_EQ(std::string(keys[2].get_data()), "keep");
    EXPECT_EQ(std::string(keys[3].get_data()), "ABC:" + d_points({1, 2, 3}));
}

// When the archive cannot be opened, the keys are neither changed nor resized, although there are
// more names than keys, and the progress still runs to its end.
TEST_F(DataKeysTest, AnUnopenableListLeavesTheKeys)
{
    CoreArray<CoreString> keys = {CoreString("a"), CoreString("b")};
    const CoreArray<CoreString> names = {CoreString("/mesh"), CoreString("/x"), CoreString("/y")};
    AppProgressBar* bar = m_app.create_progress_bar("keys", false, false);
    AbcInput::make_object_key(files_of({temp_path("missing.abc")}), keys, names, bar);
    EXPECT_EQ(bar->get_value(), 1.0f);
    bar->destroy();
    ASSERT_EQ(keys.get_count(), 2u);
    EXPECT_EQ(std::string(keys[0].get_data()), "a");
    EXPECT_EQ(std::string(keys[1].get_data()), "b");
}

// One shape's data, mutated at random: every distinct shape gets its own
// key, every copy its original's.
struct Shape {
    int kind;  // 0 mesh, 1 subdivision mesh, 2 curves
    std::vector<double> points;
    std::vector<double> indices;   // face indices (meshes)
    std::vector<double> counts;    // face counts or vertices per curve
    // Each crease has one length, its number of points in creases, and one sharpness; each corner
    // has one sharpness.
    std::vector<double> creases, lengths, sharpness, corners, corner_sharpness, holes;
    std::string scheme = "catmull-clark";
    std::vector<double> face_set;  // empty: none
    // Plain numbers that write_shape casts to Alembic's enums, so they have to stay within the
    // range of those.
    int curve_type = 0, wrap = 0, basis = 0;
    std::vector<double> orders, knots, weights, widths;

    // The identity of a shape, used to throw out duplicates. Each field has to appear here: a
    // field left out would make two different shapes look alike, and the second would not be
    // tested.
    std::string text() const
    {
        std::string t = std::to_string(kind) + scheme + std::to_string(curve_type) + std::to_string(wrap) +
                        std::to_string(basis) + "|" + std::to_string(face_set.empty());
        for (const auto* list : {&points, &indices, &counts, &creases, &lengths, &sharpness, &corners,
                                 &corner_sharpness, &holes, &face_set, &orders, &knots, &weights, &widths}) {
            // The bar parts the lists and the comma ends each value, so {1, 2} followed by an
            // empty list does not read like {1} followed by {2}.
            t += "|";
            for (const double& v : *list) t += std::to_string(v) + ",";
        }
        return t;
    }
};

// Draws one shape from the generator. Each draw moves it on, so an added or reordered draw changes
// all the shapes after it.
Shape random_shape(std::mt19937& random, int kind)
{
    std::uniform_int_distribution<int> small(0, 3);
    auto values = [&](size_t n) {
        std::vector<double> v;
        for (size_t i = 0; i < n; ++i) v.push_back(small(random));
        return v;
    };
    Shape s;
    s.kind = kind;
    // Few values over a small range: shapes close to one another.
    s.points = values(3 * (2 + small(random)));
    const size_t n = s.points.size() / 3;
    if (kind < 2) {
        s.indices = values(4);
        // Brings the indices into the range of the points: with two points, 3 becomes 1.
        for (double& i : s.indices) i = double(int(i) % int(n));
        // One face of four corners or two of two. Both add up to the four indices, so shapes may
        // differ in their face counts alone.
        s.counts = small(random) % 2 ? std::vector<double>{4} : std::vector<double>{2, 2};
        if (small(random) == 0) s.face_set = values(1 + small(random) % 2);
        if (kind == 1) {
            if (small(random) % 2) {
                s.creases = values(2);
                s.lengths = {2};
                s.sharpness = values(1);
            }
            if (small(random) % 2) {
                s.corners = values(1);
                s.corner_sharpness = values(1);
            }
            if (small(random) % 2) s.holes = values(1);
            if (small(random) == 0) s.scheme = "loop";
        }
    } else {
        // A single curve runs through all the points, so the count fits them whatever n is.
        s.counts = {double(n)};
        s.curve_type = small(random) % 2 ? 1 : 0;  // cubic or linear
        s.wrap = small(random) % 2;
        s.basis = small(random) % 4;
        if (small(random) == 0) s.orders = {double(2 + small(random) % 3)};
        if (small(random) == 0) s.knots = values(3);
        // As many weights, and below as many widths, as there are points.
        if (small(random) == 0) s.weights = values(n);
        if (small(random) == 0) s.widths = values(n);
    }
    return s;
}

std::vector<float> floats_of(const std::vector<double>& v) { return std::vector<float>(v.begin(), v.end()); }
std::vector<uint8_t> bytes_of(const std::vector<double>& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// Writes a shape under the given name according to its kind. Optional data is written when its
// list is filled, so an empty list tests the empty place in the key.
void write_shape(Abc::OObject& top, const std::string& name, const Shape& s)
{
    if (s.kind == 0) {
        G::OPolyMesh mesh(top, name);
        mesh.getSchema().set(G::OPolyMeshSchema::Sample(v3(s.points), ints(s.indices), ints(s.counts)));
        if (!s.face_set.empty())
            mesh.getSchema().createFaceSet("set").getSchema().set(G::OFaceSetSchema::Sample(ints(s.face_set)));
    } else if (s.kind == 1) {
        G::OSubD subd(top, name);
        const std::vector<int32_t> creases = ints(s.creases), lengths = ints(s.lengths), corners = ints(s.corners),
                                   holes = ints(s.holes);
        const std::vector<float> sharpness = floats_of(s.sharpness), corner_sharpness = floats_of(s.corner_sharpness);
        // The sample refers to the arrays: they must outlive it.
        const std::vector<G::V3f> points = v3(s.points);
        const std::vector<int32_t> indices = ints(s.indices), counts = ints(s.counts);
        G::OSubDSchema::Sample sample(points, indices, counts, creases, lengths, sharpness, corners, corner_sharpness,
                                      holes);
        // The scheme has to be in the sample before set() writes it; the sample does not pick it
        // up from the shape otherwise.
        sample.setSubdivisionScheme(s.scheme);
        subd.getSchema().set(sample);
        if (!s.face_set.empty())
            subd.getSchema().createFaceSet("set").getSchema().set(G::OFaceSetSchema::Sample(ints(s.face_set)));
    } else {
        G::OCurves curves(top, name);
        G::OFloatGeomParam::Sample widths;
        widths.vals = floats_of(s.widths);
        widths.scope = G::kVertexScope;
        const std::vector<float> weights = floats_of(s.weights), knots = floats_of(s.knots);
        const std::vector<uint8_t> orders = bytes_of(s.orders);
        // Points and counts are temporaries that last through this one statement. Without widths a
        // default sample is passed, not one with a scope and no values.
        curves.getSchema().set(G::OCurvesSchema::Sample(
            v3(s.points), ints(s.counts), G::CurveType(s.curve_type), G::CurvePeriodicity(s.wrap),
            s.widths.empty() ? G::OFloatGeomParam::Sample() : widths, G::OV2fGeomParam::Sample(),
            G::ON3fGeomParam::Sample(), G::BasisType(s.basis), weights, orders, knots));
    }
}

TEST_F(DataKeysTest, DistinctShapesGetDistinctKeysAndCopiesEqualOnes)
{
    // A fixed seed repeats the same run. The standard leaves the algorithm of
    // uniform_int_distribution open, so another standard library may draw other shapes.
    std::mt19937 random(117);
    std::vector<Shape> shapes;
    std::set<std::string> seen;
    // 10^4 distinct shapes of the three kinds.
    while (shapes.size() < 10000) {
        // The kind follows the number of accepted shapes, so a duplicate is drawn again for the
        // same kind and the three kinds share the total evenly: 3334, 3333 and 3333.
        const Shape s = random_shape(random, int(shapes.size() % 3));
        if (seen.insert(s.text()).second) shapes.push_back(s);
    }
    open([&](Abc::OObject& top, Abc::OCompoundProperty) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            // The same data under two names: the key must depend on the data and not on the name
            // of the object.
            write_shape(top, "s" + std::to_string(i), shapes[i]);
            write_shape(top, "c" + std::to_string(i), shapes[i]);
        }
    });
    std::vector<std::string> names;
    // All originals first, then all copies, so the copy of shape i stands at shapes.size() + i.
    for (size_t i = 0; i < shapes.size(); ++i) names.push_back("/s" + std::to_string(i));
    for (size_t i = 0; i < shapes.size(); ++i) names.push_back("/c" + std::to_string(i));
    const std::vector<std::string> keys = keys_of(names);
    ASSERT_EQ(keys.size(), names.size());
    std::set<std::string> distinct;
    for (size_t i = 0; i < shapes.size(); ++i) {
        // Makes sure that a key was produced at all; two empty keys would pass as equal copies
        // further down.
        ASSERT_NE(keys[i].find("ABC:"), std::string::npos) << names[i];
        // insert() reports false when an earlier shape already had this key. The message prints
        // the data, so the colliding shape can be rebuilt.
        EXPECT_TRUE(distinct.insert(keys[i]).second) << "shape " << i << " shares its key " << keys[i] << ": "
                                                     << shapes[i].text();
        EXPECT_EQ(keys[i], keys[shapes.size() + i]) << "copy of shape " << i;
    }
}

}  // namespace

namespace {

// Where the random test looks for chance collisions, this one changes one piece at a time and
// names it in the message, so a failure points at the part that the key leaves out.
TEST_F(DataKeysTest, EachPieceOfDataChangesTheKey)
{
    Shape mesh;
    mesh.kind = 0;
    mesh.points = kQuad;
    mesh.indices = kQuadIndices;
    mesh.counts = kOneFace;
    // Shares the points, indices and counts of the mesh and adds one crease, so the crease cases
    // have something to change.
    Shape subd = mesh;
    subd.kind = 1;
    subd.creases = {0, 1};
    subd.lengths = {2};
    subd.sharpness = {1};
    Shape curves;
    curves.kind = 2;
    curves.points = {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0};
    curves.counts = {4};
    curves.curve_type = 0;
    curves.basis = 1;
    struct Change {
        const char* what;
        // Points at one of the three local shapes. The address serves a second purpose below,
        // where it selects the key to compare with.
        const Shape* base;
        std::function<void(Shape&)> change;
    };
    // Each change leaves the other data alone where it can. The face counts go from {4} to {2, 2}
    // with the same four indices, so the counts alone can tell the keys apart.
    const std::vector<Change> changes = {
        {"mesh: a point", &mesh, [](Shape& s) { s.points[4] = 2; }},
        {"mesh: an index", &mesh, [](Shape& s) { s.indices = {0, 1, 3, 2}; }},
        {"mesh: only the face counts", &mesh, [](Shape& s) { s.counts = {2, 2}; }},
        {"mesh: a face set", &mesh, [](Shape& s) { s.face_set = {0}; }},
        {"subd: only the face counts", &subd, [](Shape& s) { s.counts = {2, 2}; }},
        {"subd: crease lengths", &subd, [](Shape& s) { s.lengths = {1, 1}; }},
        {"subd: crease sharpness", &subd, [](Shape& s) { s.sharpness = {2}; }},
        {"subd: the creases as corners", &subd,
         [](Shape& s) {
             // The same indices move from the creases to the corners. Their digest is unchanged
             // and merely stands in another place, which is why empty parts must keep their
             // separators. Two corners need two sharpness values.
             s.corners = s.creases;
             s.corner_sharpness = {1, 1};
             s.creases.clear();
             s.lengths.clear();
             s.sharpness.clear();
         }},
        {"subd: corner sharpness", &subd,
         [](Shape& s) {
             // The base has no corners, so a corner is added together with its sharpness.
             s.corners = {1};
             s.corner_sharpness = {3};
         }},
        {"subd: holes", &subd, [](Shape& s) { s.holes = {0}; }},
        {"subd: the scheme", &subd, [](Shape& s) { s.scheme = "loop"; }},
        {"curves: a point", &curves, [](Shape& s) { s.points[3] = 5; }},
        {"curves: the type", &curves, [](Shape& s) { s.curve_type = 1; }},
        {"curves: the basis", &curves, [](Shape& s) { s.basis = 2; }},
        {"curves: the wrap", &curves, [](Shape& s) { s.wrap = 1; }},
        {"curves: orders", &curves, [](Shape& s) { s.orders = {4}; }},
        {"curves: knots", &curves, [](Shape& s) { s.knots = {0, 0, 0, 0, 1, 1, 1, 1}; }},
        {"curves: weights", &curves, [](Shape& s) { s.weights = {1, 1, 1, 2}; }},
        {"curves: widths", &curves, [](Shape& s) { s.widths = {1, 1, 1, 1}; }},
    };
    open([&](Abc::OObject& top, Abc::OCompoundProperty) {
        write_shape(top, "mesh", mesh);
        write_shape(top, "mesh_copy", mesh);
        write_shape(top, "subd", subd);
        write_shape(top, "subd_copy", subd);
        write_shape(top, "curves", curves);
        write_shape(top, "curves_copy", curves);
        for (size_t i = 0; i < changes.size(); ++i) {
            // A copy, since the base shapes serve several changes and must stay as they were
            // written.
            Shape changed = *changes[i].base;
            changes[i].change(changed);
            write_shape(top, "changed" + std::to_string(i), changed);
        }
    });
    // The order matters below: the bases stand at 0, 2 and 4, each followed by its copy, and
    // change i stands at 6 + i.
    std::vector<std::string> names = {"/mesh", "/mesh_copy", "/subd", "/subd_copy", "/curves", "/curves_copy"};
    for (size_t i = 0; i < changes.size(); ++i) names.push_back("/changed" + std::to_string(i));
    const std::vector<std::string> keys = keys_of(names);
    ASSERT_EQ(keys.size(), names.size());
    // Copies first: if equal data gave different keys, the inequalities below would prove nothing.
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(keys[2], keys[3]);
    EXPECT_EQ(keys[4], keys[5]);
    for (size_t i = 0; i < changes.size(); ++i) {
        const size_t base = changes[i].base == &mesh ? 0 : changes[i].base == &subd ? 2 : 4;
        EXPECT_NE(keys[6 + i], keys[base]) << changes[i].what;
        // rfind with position 0 tests for a prefix. Without it an empty key would count as
        // different from the base and pass.
        EXPECT_EQ(keys[6 + i].rfind("ABC:", 0), 0u) << changes[i].what;
    }
}

}  // namespace
