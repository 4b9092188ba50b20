/*
 * Checks the bookkeeping of a GeometryFragment: its empty state, which setter makes which cached
 * result stale, how its list of scene objects grows, and what initialising and copying carry over.
 * Setters raise flag bits, and getters compute a stale result once and clear its bit. The bits are
 * 1 for the local sample, 2 for the world sample, 4 for the differentials and 8 for the primitive
 * area; 16 records that a world matrix is present. Counters in the test geometry show when a
 * getter really asked it.
 */
#include "qd_geom/geometry_fragment.h"
#include "test_geometries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

typedef RUzuzVec3<double> V3;
typedef RUzuzMatrix4x4<double> M4;
typedef GeometryFragment F;

// Forms distinct addresses 16 apart with no object behind them. The tests compare these pointers
// and must not dereference them.
ModuleSceneObject* object(int i) { return reinterpret_cast<ModuleSceneObject*>(static_cast<intptr_t>(0x1000 + 16 * i)); }
// Starts at a different base, so for the small numbers used here an override never equals an
// object's address.
GeometryOverride* override_of(int i) { return reinterpret_cast<GeometryOverride*>(static_cast<intptr_t>(0x9000 + 16 * i)); }

M4 translation(double x, double y, double z)
{
    M4 m;
    m.set_translation(V3(x, y, z));
    return m;
}

// The empty state is shared by new and cleared records. Flags of 15 mean that the four caches are
// stale and no world matrix is present. Unset indices and ids are 0xFFFFFFFF, except the local
// geometry index, which starts at 0.
void expect_empty(const GeometryFragment& f, const char* what)
{
    EXPECT_EQ(f.get_flags(), 15u) << what;
    EXPECT_FALSE(f.has_world_matrix()) << what;
    EXPECT_TRUE(f.get_world_matrix().is_identity()) << what;
    EXPECT_EQ(f.get_geometry_index(), 0xFFFFFFFFu) << what;
    EXPECT_EQ(f.get_material_index(), 0xFFFFFFFFu) << what;
    EXPECT_EQ(f.get_object_desc().first_visibility_entry, 0xFFFFFFFFu) << what;
    EXPECT_EQ(f.get_vertex_id(), 0xFFFFFFFFu) << what;
    EXPECT_EQ(f.get_primitive_id(), 0xFFFFFFFFu) << what;
    EXPECT_EQ(f.get_sub_primitive_id(), 0xFFFFFFFFu) << what;
    EXPECT_EQ(f.get_scene_object_count(), 0u) << what;
    EXPECT_EQ(f.get_local_geometry_index(), 0u) << what;
    EXPECT_EQ(f.get_base_geometry(), nullptr) << what;
    EXPECT_EQ(f.get_world_matrix_dt(), nullptr) << what;
    EXPECT_EQ(f.get_ray(), nullptr) << what;
    EXPECT_EQ(f.get_custom_data(), nullptr) << what;
    EXPECT_EQ(f.get_uvw(), V3(0, 0, 0)) << what;
    EXPECT_EQ(f.get_time(), 0.0) << what;
    EXPECT_EQ(f.get_medium_opacity(), 1.0f) << what;
    EXPECT_EQ(f.get_medium_thickness(), 0.0f) << what;
    // The largest finite float, so the default density is a huge but ordinary number and not
    // infinity.
    EXPECT_EQ(f.get_medium_density(), 3.40282347e38f) << what;
    EXPECT_EQ(f.get_medium_density_diff(), RUzuzVec3<float>(0, 0, 0)) << what;
}

} // namespace

TEST(GeometryFragment, FreshAndClearedRecords)
{
    GeometryFragment f;
    expect_empty(f, "fresh");
    uint32_t bits;
    const float density = 3.40282347e38f;
    // Copying the bytes is the well-defined way to see a float's bit pattern; it proves that the
    // decimal literal rounds to exactly the largest finite float.
    std::memcpy(&bits, &density, 4);
    EXPECT_EQ(bits, 0x7F7FFFFFu);

    CountingSphere sphere;
    f.set_geometry(&sphere, nullptr);
    f.set_primitive_id(3);
    f.set_uvw(0.1, 0.2, 0.3);
    // Six entries are more than the record holds inline, so this forces a heap block whose
    // capacity can be checked after clear().
    f.set_scene_object_count(6);
    f.set_world_matrix(translation(1, 2, 3));
    f.set_medium_opacity(0.5f);
    f.set_custom_data(reinterpret_cast<GeometryCustomData*>(&sphere));
    // Resets the values but does not release the scene-object block, so a reused record need not
    // allocate again for up to six entries.
    f.clear();
    expect_empty(f, "cleared");
    EXPECT_EQ(f.get_scene_objects().get_capacity(), 6u) << "the storage is kept";
}

// Each case starts from chosen flags, runs one operation and compares the whole flag word, so a
// bit too many fails just like a bit too few.
TEST(GeometryFragment, SettersMarkExactlyTheirCaches)
{
    CountingSphere sphere;
    M4 dt;
    RUzuzRay ray;
    struct Case {
        const char* name;
        unsigned int start;
        std::function<void(GeometryFragment&)> op;
        unsigned int expected;
    };
    // Changing which primitive is meant stales everything, 1 + 2 + 4 + 8 = 15. Moving on the same
    // primitive gives 7, because its area stays. A ray affects the differentials alone, 4. A new
    // matrix gives 2 + 8 + 16 = 26 and leaves the local sample. Bits already raised stay raised:
    // multiplying from 16 + 4 ends at 30, and resetting the matrix from 16 + 5 drops the 16 and
    // adds 2 + 8, giving 15.
    const Case cases[] = {
        {"set_object_desc", 0, [](F& f) { f.set_object_desc(GeometryObjectDescriptor()); }, 15},
        {"set_sample_desc", 0, [](F& f) { f.set_sample_desc(GeometrySampleDescriptor()); }, 15},
        {"set_geometry", 0, [&](F& f) { f.set_geometry(&sphere, nullptr); }, 15},
        {"set_primitive_id", 0, [](F& f) { f.set_primitive_id(1); }, 15},
        {"set_sub_primitive_id", 0, [](F& f) { f.set_sub_primitive_id(1); }, 15},
        {"set_uv", 0, [](F& f) { f.set_uv(0.5, 0.5); }, 7},
        {"set_uvw", 0, [](F& f) { f.set_uvw(0.5, 0.5, 0); }, 7},
        {"set_sub_uv", 0, [](F& f) { f.set_sub_uv(0.5, 0.5); }, 7},
        {"set_sub_uvw", 0, [](F& f) { f.set_sub_uvw(0.5, 0.5, 0); }, 7},
        {"set_time", 0, [](F& f) { f.set_time(1, 0.5); }, 7},
        {"set_local_eye_dir", 0, [](F& f) { f.set_local_eye_dir(V3(0, 0, 1)); }, 7},
        {"set_vertex_id", 0, [](F& f) { f.set_vertex_id(2); }, 3},
        {"set_ray", 0, [&](F& f) { f.set_ray(&ray); }, 4},
        {"set_world_matrix", 0, [](F& f) { f.set_world_matrix(translation(1, 0, 0)); }, 26},
        {"set_world_matrix_dt", 0, [&](F& f) { f.set_world_matrix_dt(&dt); }, 2},
        {"multiply_world_matrix with a matrix", 16, [](F& f) { f.multiply_world_matrix(translation(1, 0, 0)); }, 26},
        {"multiply_world_matrix without one", 0, [](F& f) { f.multiply_world_matrix(translation(1, 0, 0)); }, 26},
        {"multiply_world_matrix keeps fresh caches", 16 | 4, [](F& f) { f.multiply_world_matrix(M4()); }, 30},
        {"reset_world_matrix", 16 | 5, [](F& f) { f.reset_world_matrix(); }, 15},
        {"set_geometry_index", 0, [](F& f) { f.set_geometry_index(1); }, 0},
        {"set_material_index", 0, [](F& f) { f.set_material_index(1); }, 0},
        {"set_local_geometry_index", 0, [](F& f) { f.set_local_geometry_index(1); }, 0},
        {"medium setters", 0,
         [](F& f) {
             // These share one case since none may raise a bit: the medium does not enter into the
             // samples, differentials or area.
             f.set_medium_desc(GeometryMediumDescriptor());
             f.set_medium_opacity(0.5f);
             f.set_medium_thickness(1);
             f.set_medium_density(2);
             f.set_medium_density_diff(RUzuzVec3<float>(1, 0, 0));
         },
         0},
        {"set_custom_data", 0, [](F& f) { f.set_custom_data(nullptr); }, 0},
        {"scene-object setters", 0,
         [](F& f) {
             // The list of scene objects is likewise independent of the four caches, even when its
             // count changes.
             f.set_scene_object_count(2);
             f.set_scene_object(1, object(1), 4, nullptr);
             f.set_scene_object(object(2), 5, nullptr);
         },
         0},
    };
    for (const Case& c : cases) {
        GeometryFragment f;
        // Overwrites the 15 of a new record. A start of 0 claims that the caches are fresh without
        // computing them, so the bits seen afterwards come from the operation.
        f.set_flags(c.start);
        c.op(f);
        EXPECT_EQ(f.get_flags(), c.expected) << c.name;
    }
}

TEST(GeometryFragment, ParameterSetters)
{
    GeometryFragment f;
    f.set_uvw(0.1, 0.2, 0.9);
    f.set_uv(0.25, 0.5);
    EXPECT_EQ(f.get_uvw(), V3(0.25, 0.5, 0)) << "w back to 0";
    f.set_sub_uvw(0.3, 0.4, 0.9);
    f.set_sub_uv(0.75, 0.125);
    EXPECT_EQ(f.get_sub_uvw(), V3(0.75, 0.125, 0));
    // The second argument is the time delta, stored next to the time.
    f.set_time(2.0, 0.5);
    EXPECT_EQ(f.get_time_delta(), 0.5);

    CountingSphere base, deformed;
    f.set_geometry(&base, nullptr);
    EXPECT_EQ(f.get_deformed_geometry(), &base);
    // With a null deformed geometry the getter falls back to the base, as checked just before; a
    // real one takes precedence.
    f.set_geometry(&base, &deformed);
    EXPECT_EQ(f.get_deformed_geometry(), &deformed);

    // Without a matrix of its own the fragment behaves as if it had the identity, so the first
    // product is simply the translation.
    f.multiply_world_matrix(translation(1, 0, 0));
    f.multiply_world_matrix(translation(0, 2, 0));
    M4 scale;
    scale.m[0][0] = 3;
    // The origin goes to (1, 2, 0) and is then scaled to (3, 2, 0). Multiplying in the opposite
    // order would leave it at (1, 2, 0).
    f.multiply_world_matrix(scale);  // applied after the translations
    EXPECT_EQ(f.get_world_matrix().transform_point(V3(0, 0, 0)), V3(3, 2, 0));
    f.reset_world_matrix();
    EXPECT_TRUE(f.get_world_matrix().is_identity());
    EXPECT_FALSE(f.has_world_matrix());
}

// Two entries fit inside the record, while six need a heap block. The sequence matters, since each
// step checks what the previous one left: growth keeps old entries, copies are separate, and a
// lower count keeps the block.
TEST(GeometryFragment, SceneObjectList)
{
    GeometryFragment f;
    f.set_scene_object_count(2);
    f.set_scene_object(0, object(0), 10, override_of(0));
    f.set_scene_object(1, object(1), 11, nullptr);
    EXPECT_FALSE(f.get_scene_objects().is_on_heap());
    EXPECT_EQ(f.get_first_visibility_object(), object(0)) << "no visibility entry set: entry 0";
    EXPECT_EQ(f.get_first_visibility_object_index(), 10u);
    EXPECT_EQ(f.get_first_visibility_geometry_override(), override_of(0));

    // Growing moves entries 0 and 1 into the new block and clears the added ones, so 2 to 5 read
    // as null with index 0.
    f.set_scene_object_count(6);
    EXPECT_TRUE(f.get_scene_objects().is_on_heap());
    EXPECT_EQ(f.get_scene_objects().get_capacity(), 6u) << "exactly the entries needed";
    EXPECT_EQ(f.get_scene_object(0), object(0));
    EXPECT_EQ(f.get_scene_object_index(1), 11u);
    for (unsigned int i = 2; i < 6; ++i) {
        EXPECT_EQ(f.get_scene_object(i), nullptr);
        EXPECT_EQ(f.get_scene_object_index(i), 0u);
        EXPECT_EQ(f.get_geometry_override(i), nullptr);
    }
    f.set_scene_object(5, object(5), 15, override_of(5));
    EXPECT_EQ(f.get_last_scene_object(), object(5));
    EXPECT_EQ(f.get_last_scene_object_index(), 15u);
    EXPECT_EQ(f.get_last_geometry_override(), override_of(5));
    EXPECT_EQ(f.get_first_scene_object(), object(0));
    EXPECT_EQ(f.get_first_geometry_override(), override_of(0));

    GeometryObjectDescriptor desc = f.get_object_desc();
    // Once the first visibility entry is set, the getters use it in place of entry 0. The
    // descriptor is changed in a copy and set back as a whole.
    desc.first_visibility_entry = 5;
    f.set_object_desc(desc);
    EXPECT_EQ(f.get_first_visibility_object(), object(5));

    // Copies hold their own block.
    GeometryFragment copy(f);
    ASSERT_EQ(copy.get_scene_object_count(), 6u);
    EXPECT_NE(copy.get_scene_objects().get_items(), f.get_scene_objects().get_items());
    // Changed after the copy was made: the copy must still show object(5), while the assignment
    // below picks up index 19.
    f.set_scene_object(5, object(9), 19, nullptr);
    EXPECT_EQ(copy.get_last_scene_object(), object(5));
    GeometryFragment assigned;
    assigned = f;
    EXPECT_EQ(assigned.get_last_scene_object_index(), 19u);
    GeometryFragment moved(std::move(copy));
    EXPECT_EQ(moved.get_last_scene_object(), object(5));

    // No spare room is reserved, so raising the count one at a time beyond the capacity means a
    // new block each time.
    f.set_scene_object_count(7);
    EXPECT_EQ(f.get_scene_objects().get_capacity(), 7u) << "a heap block grows to exactly n";
    EXPECT_EQ(f.get_scene_object_index(5), 19u);
    // A lower count changes neither the capacity nor the place of storage; the entries do not go
    // back inside the record.
    f.set_scene_object_count(1);
    EXPECT_EQ(f.get_scene_objects().get_capacity(), 7u) << "never shrinks";
    EXPECT_TRUE(f.get_scene_objects().is_on_heap());

    // This form without a position makes the object the sole entry. The visibility entry, still 5
    // from above, has to become 0, as 5 would lie outside a list of one.
    f.set_scene_object(object(3), 33, override_of(3));
    EXPECT_EQ(f.get_scene_object_count(), 1u);
    EXPECT_EQ(f.get_object_desc().first_visibility_entry, 0u);
    EXPECT_EQ(f.get_first_visibility_object_index(), 33u);
}

// Follows one fragment through a series of changes and counts the calls that reach the geometry,
// so the totals build on each other and the order of the steps matters.
TEST(GeometryFragment, CachesAreComputedOnceUntilStale)
{
    const CtxEval ctx;
    CountingSphere sphere(2.0);
    GeometryFragment f;
    f.set_geometry(&sphere, nullptr);
    f.set_primitive_id(1);
    f.set_uv(0.125, 0.25);

    // A reference into the fragment's cache, not a copy. It is read again after the matrix
    // changes, which works because a new matrix leaves the local sample alone.
    const GeometrySample& local = f.get_local_sample(ctx);
    f.get_local_sample(ctx);
    EXPECT_EQ(sphere.m_sample_calls, 1);
    EXPECT_TRUE(local.is_normalized());
    EXPECT_NEAR(local.get_geometric_normal().length(), 1.0, 1e-15);
    f.get_world_sample(ctx);
    EXPECT_EQ(sphere.m_sample_calls, 1) << "the world sample reuses the local one";
    EXPECT_EQ(f.get_world_sample(ctx).get_geometric_position(), local.get_geometric_position());
    // Both samples are fresh now, while the differentials and the area, 4 + 8, have not been asked
    // for.
    EXPECT_EQ(f.get_flags(), 12u);

    f.set_world_matrix(translation(10, 0, 0));
    const V3 moved = f.get_world_sample(ctx).get_geometric_position();
    EXPECT_EQ(moved, local.get_geometric_position() + V3(10, 0, 0));
    EXPECT_EQ(sphere.m_sample_calls, 1) << "a new matrix leaves the local sample";
    EXPECT_TRUE(f.get_world_sample(ctx).is_normalized());

    EXPECT_EQ(f.get_primitive_area(ctx), 2.0) << "primitive 1 under a matrix with m[0][0] = 1";
    f.get_primitive_area(ctx);
    EXPECT_EQ(sphere.m_area_calls, 1);
    // Raises 7 without the area's bit 8, so the next sample request reaches the geometry but the
    // next area request does not.
    f.set_uv(0.5, 0.5);
    f.get_primitive_area(ctx);
    EXPECT_EQ(sphere.m_area_calls, 1) << "moving on the primitive keeps its area";
    f.get_world_sample(ctx);
    EXPECT_EQ(sphere.m_sample_calls, 2);
    // Setting a matrix marks the area stale whatever the matrix holds: moving a primitive does not
    // alter its size, yet the geometry is asked again.
    f.set_world_matrix(translation(0, 0, 0));
    f.get_primitive_area(ctx);
    EXPECT_EQ(sphere.m_area_calls, 2);

    // A deformed geometry gives the world sample itself.
    CountingSphere deformed(3.0);
    // The radius of 3 against the base's 2 tells from the position alone which geometry supplied
    // the world sample. The local sample stays with the base and is computed when it is asked for.
    f.set_geometry(&sphere, &deformed);
    f.get_world_sample(ctx);
    EXPECT_EQ(deformed.m_sample_calls, 1);
    EXPECT_EQ(sphere.m_sample_calls, 2) << "the base is not asked for the world sample";
    EXPECT_NEAR(f.get_world_sample(ctx).get_geometric_position().length(), 3.0, 1e-12);
    f.get_local_sample(ctx);
    EXPECT_EQ(sphere.m_sample_calls, 3);

    // No geometry: a cleared local sample and no area.
    GeometryFragment empty;
    // These flags belong to the sample and are a different set from the fragment's own. Bit 32
    // marks it as normalised, which the world sample gets even when it is empty.
    EXPECT_EQ(empty.get_local_sample(ctx).get_flags(), 0u);
    EXPECT_EQ(empty.get_primitive_area(ctx), 0.0);
    EXPECT_EQ(empty.get_world_sample(ctx).get_flags(), 32u) << "normalised, nothing else";
}

TEST(GeometryFragment, InitForms)
{
    CountingSphere sphere;
    GeometryObjectDescriptor object_desc;
    // The fifth entry with index 44 lets the checks see that the list's contents, and not just its
    // count, reach the fragment.
    object_desc.scene_objects.set_count(5);
    object_desc.scene_objects[4].index = 44;
    object_desc.base_geometry = &sphere;
    object_desc.deformed_geometry = &sphere;
    object_desc.geometry_index = 3;
    GeometrySampleDescriptor sample_desc;
    sample_desc.primitive_id = 2;
    sample_desc.u = 0.5;
    GeometryMediumDescriptor medium;
    medium.opacity = 0.25f;
    M4 dt;

    GeometryFragment f;
    // Any non-null address will do here: the check is that init() clears the ray, and the pointer
    // is not followed.
    f.set_ray(reinterpret_cast<const RUzuzRay*>(&sphere));
    f.init(object_desc, sample_desc, medium);
    EXPECT_EQ(f.get_flags(), 15u);
    EXPECT_EQ(f.get_ray(), nullptr);
    EXPECT_EQ(f.get_scene_object_index(4), 44u);
    // The list is copied into a block of the fragment's own, so the descriptor may be changed or
    // destroyed afterwards.
    EXPECT_NE(f.get_scene_objects().get_items(), object_desc.scene_objects.get_items());
    EXPECT_EQ(f.get_medium_opacity(), 0.25f);
    EXPECT_EQ(f.get_geometry_index(), 3u);

    // Passing a matrix adds 16 to the four stale bits, giving 31. The motion matrix is taken by
    // address.
    f.init(object_desc, sample_desc, medium, translation(1, 2, 3), &dt);
    EXPECT_EQ(f.get_flags(), 31u);
    EXPECT_EQ(f.get_world_matrix_dt(), &dt);
    // The opacity was 0.25 after the previous call, so a value of 1 proves that leaving out the
    // medium resets it and does not keep the old one.
    f.init(object_desc, sample_desc, translation(1, 2, 3), nullptr);
    EXPECT_EQ(f.get_flags(), 31u);
    EXPECT_EQ(f.get_medium_opacity(), 1.0f) << "the default medium";
    EXPECT_EQ(f.get_primitive_id(), 2u);
}

TEST(GeometryFragment, CopyParams)
{
    const CtxEval ctx;
    CountingSphere sphere;
    RUzuzRay ray;
    M4 source_dt = translation(0, 0, 7);
    GeometryFragment source;
    source.set_geometry(&sphere, nullptr);
    source.set_scene_object_count(5);
    source.set_scene_object(4, object(4), 4, nullptr);
    source.set_uv(0.25, 0.75);
    source.set_world_matrix(translation(1, 2, 3));
    source.set_world_matrix_dt(&source_dt);
    source.set_ray(&ray);
    source.set_custom_data(reinterpret_cast<GeometryCustomData*>(&ray));
    source.set_medium_thickness(2.0f);
    // Makes the source's samples fresh, so the 31 expected from the target shows that freshness is
    // not copied along with the parameters.
    source.get_world_sample(ctx);

    GeometryFragment target;
    target.copy_params(source);
    EXPECT_EQ(target.get_flags(), 31u) << "caches stale, the world matrix kept";
    EXPECT_EQ(target.get_ray(), &ray);
    // Both fragments now point at source_dt, so it must outlive both, and changing it affects
    // both.
    EXPECT_EQ(target.get_world_matrix_dt(), &source_dt) << "the motion matrix is shared";
    EXPECT_EQ(target.get_custom_data(), nullptr) << "custom data is not copied";
    EXPECT_EQ(target.get_last_scene_object(), object(4));
    EXPECT_NE(target.get_scene_objects().get_items(), source.get_scene_objects().get_items());
    EXPECT_EQ(target.get_medium_thickness(), 2.0f);
    EXPECT_EQ(target.get_world_matrix(), translation(1, 2, 3));
    EXPECT_EQ(target.get_world_sample(ctx).get_geometric_position(), source.get_world_sample(ctx).get_geometric_position());

    GeometryFragment plain;
    GeometryFragment from_plain;
    // Gives the target a matrix first, so the 15 below shows that copying from a fragment without
    // one takes it away.
    from_plain.set_world_matrix(translation(5, 5, 5));
    from_plain.copy_params(plain);
    EXPECT_EQ(from_plain.get_flags(), 15u);

    // Keeping one's own motion matrix: it receives the other's motion matrix
    // or, without one, its world matrix.
    M4 own;
    GeometryFragment keeper;
    // The fragment brings its own storage, and copy_params_and_matrix_dt writes values through
    // this pointer where copy_params would replace it.
    keeper.set_world_matrix_dt(&own);
    keeper.copy_params_and_matrix_dt(source);
    EXPECT_EQ(keeper.get_world_matrix_dt(), &own);
    EXPECT_EQ(own, source_dt);
    // With no motion matrix to copy, the source's world matrix is written to the storage, so it
    // never keeps the outdated translation (0, 0, 7).
    source.set_world_matrix_dt(nullptr);
    keeper.copy_params_and_matrix_dt(source);
    EXPECT_EQ(own, translation(1, 2, 3));
    EXPECT_EQ(keeper.get_flags(), 31u);

    GeometryFragment no_matrix;
    // Set again so that the source has a motion matrix to offer, and the null result below is due
    // to the target having nowhere to put it.
    source.set_world_matrix_dt(&source_dt);
    no_matrix.copy_params_and_matrix_dt(source);
    EXPECT_EQ(no_matrix.get_world_matrix_dt(), nullptr) << "no storage of its own: nothing copied";
    EXPECT_EQ(source_dt, translation(0, 0, 7));
}
