// The renderer services as a running shader calls them: matrices, user data
// through the accessors, trace messages, and traces against a scene of two
// triangles (a real nearest-hit query over a polygon mesh's handle) with
// the shading context's acceleration context put back for every ray type.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qd_accel/gas_geometry.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_object.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_osl_bridge/osl_renderer_services.h"
#include "qd_polymesh/poly_mesh.h"

namespace {

// Calls the renderer services directly, with hand-built shader globals standing where a running
// shader would supply them. One small record ties the globals, the shading state, the trace record
// and the accessor table together, and the matrix, user data and message tests work through it.
// The trace fixture adds a geometry handle over two stacked triangles, whose callback runs the
// nearest-hit query and notes what reached it. A trace passes from the services through that
// callback into the trace record, which the tests then read directly or as messages. The handles
// borrow the mesh and the scene object, so the fixture lets go of the handles first.
typedef OIIO::TypeDesc TypeDesc;
typedef OIIO::ustring ustring;
typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;
typedef RUzuzMatrix4x4<double> M4;

const TypeDesc FLOAT(TypeDesc::FLOAT);
const TypeDesc INT(TypeDesc::INT);
const TypeDesc STRING(TypeDesc::STRING);
// COLOR and POINT share one layout, three floats, and differ only in their semantics. The tests
// use the pair to show that a request is matched by layout.
const TypeDesc COLOR(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::COLOR);
const TypeDesc POINT(TypeDesc::FLOAT, TypeDesc::VEC3, TypeDesc::POINT);
const TypeDesc VEC2(TypeDesc::FLOAT, TypeDesc::VEC2);
const TypeDesc VEC4(TypeDesc::FLOAT, TypeDesc::VEC4);
const TypeDesc INT3(TypeDesc::INT, TypeDesc::VEC3);
const TypeDesc MATRIX(TypeDesc::FLOAT, TypeDesc::MATRIX44);
const TypeDesc MATRIX33(TypeDesc::FLOAT, TypeDesc::MATRIX33);

// Gives each element its own value, so a swapped row and column shows up: m[1][2] is 12.5 while
// m[2][1] is 21.5. The values are multiples of one half and stay exact when narrowed to float.
M4 numbered_matrix()
{
    M4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = 10.0 * r + c + 0.5;
    return m;
}

// Each element of the result is the double at 4 * column + row.
void expect_converted(const OSLMatrix44& result, const M4& from)
{
    // Walks the source as sixteen doubles in a row. For r = 1, c = 2 the index is 9, which is
    // from.m[2][1], so the result has to be the transpose of the source.
    const double* d = &from.m[0][0];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(result.m[r][c], static_cast<float>(d[4 * c + r])) << r << "," << c;
}

// Shader globals wired to the state, trace record and accessor table in the same object. The
// pointers refer to this object's own members, so a copy would still point into the original; use
// it in place.
struct Globals {
    Globals()
    {
        sg.renderstate = &state;
        sg.tracedata = &trace;
        state.accessors = &accessors;
    }
    OSLShaderGlobals sg;
    OSLShaderInputState state;
    OSLTraceData trace;
    CoreHashTable<CoreString, OSLAttributeAccessor> accessors;
};

TEST(OslRendererServices, MatricesOfTransformsAndOfTheCamera)
{
    OSLRendererServices services;
    Globals g;
    // The services take a transform as an untyped pointer, so the object behind it has to be a
    // matrix of doubles like this one.
    const M4 transform = numbered_matrix();
    OSLMatrix44 result;
    ASSERT_TRUE(services.get_matrix(&g.sg, result, &transform));
    expect_converted(result, transform);
    OSLMatrix44 timed;
    ASSERT_TRUE(services.get_matrix(&g.sg, timed, &transform, 0.5f));
    expect_converted(timed, transform);
    // Missing globals are refused even though the transform itself is valid.
    EXPECT_FALSE(services.get_matrix(nullptr, result, &transform));

    // A translation lands in the row the shading language keeps it in.
    M4 camera;
    // The translation sits in column 3 of the source. Element [0][3] is the fourth double, and the
    // conversion puts that one at [3][0].
    camera.m[0][3] = 7.0;
    g.state.camera_matrix = &camera;
    OSLMatrix44 named;
    ASSERT_TRUE(services.get_matrix(&g.sg, named, ustring("camera")));
    EXPECT_EQ(named.m[3][0], 7.0f);
    EXPECT_EQ(named.m[0][3], 0.0f);
    ASSERT_TRUE(services.get_matrix(&g.sg, named, ustring("camera"), 2.0f));
    // "camera" is the one name answered here. The usual names of other spaces are refused, even
    // with a camera matrix in place.
    for (const char* space : {"world", "object", "screen", "raster", "NDC", "common", "shader", ""})
        EXPECT_FALSE(services.get_matrix(&g.sg, named, ustring(space))) << space;
    // The camera matrix is reached through the render state, so without the state the name can no
    // longer be answered.
    g.sg.renderstate = nullptr;
    EXPECT_FALSE(services.get_matrix(&g.sg, named, ustring("camera")));
    EXPECT_FALSE(services.get_matrix(nullptr, named, ustring("camera")));
}

// The timed forms go through the table to the untimed ones.
class CountingServices : public OSLRendererServices {
public:
    using OSLRendererServices::get_matrix;
    // Counts the call and returns true, leaving the result matrix unwritten. The using declaration
    // above keeps the inherited timed overloads visible, which these two overrides would otherwise
    // hide.
    bool get_matrix(OSLShaderGlobals*, OSLMatrix44&, const void*) override { return ++by_transform > 0; }
    bool get_matrix(OSLShaderGlobals*, OSLMatrix44&, ustring) override { return ++by_name > 0; }
    int by_transform = 0, by_name = 0;
};

TEST(OslRendererServices, TimedMatricesCallTheUntimedOnes)
{
    CountingServices services;
    // The calls go through the base type, so the counters move only if the timed forms dispatch
    // virtually to the overrides.
    OSLRendererServices& base = services;
    Globals g;
    OSLMatrix44 result;
    // The cast gives the null argument the pointer type of the transform overload, so this call
    // cannot be taken for the one by name.
    EXPECT_TRUE(base.get_matrix(&g.sg, result, static_cast<const void*>(nullptr), 1.0f));
    // The plain services refuse "world", so a true answer here has to come from the override.
    EXPECT_TRUE(base.get_matrix(&g.sg, result, ustring("world"), 1.0f));
    EXPECT_EQ(services.by_transform, 1);
    EXPECT_EQ(services.by_name, 1);
}

TEST(OslRendererServices, NoObjectAttributes)
{
    OSLRendererServices services;
    Globals g;
    // A value that a refused lookup must leave as it was; it is compared again after both calls.
    float value = 3.0f;
    EXPECT_FALSE(services.get_attribute(&g.sg, false, ustring("obj"), FLOAT, ustring("a"), &value));
    EXPECT_FALSE(services.get_array_attribute(&g.sg, false, ustring("obj"), FLOAT, ustring("a"), 0, &value));
    EXPECT_EQ(value, 3.0f);
}

// An accessor that answers a fixed value and records what it was given.
struct Source {
    RUzuzVec4<float> value;
    bool succeeds = true;
    // The vector as it stood on entry, before fetch overwrites it. Like the state below, it holds
    // the most recent call only.
    RUzuzVec4<float> given;
    OSLShaderInputState* state = nullptr;
    int calls = 0;
    // A static function, because the accessor table stores a plain function pointer beside an
    // untyped data pointer. The data has to be the Source registered with it.
    static bool fetch(void* data, OSLShaderInputState* state, RUzuzVec4<float>& value)
    {
        Source& s = *static_cast<Source*>(data);
        ++s.calls;
        s.given = value;
        s.state = state;
        // A failing source leaves the vector at its incoming value, so the caller must go by the
        // return value.
        if (s.succeeds) value = s.value;
        return s.succeeds;
    }
};

// One request and the buffer it should leave. Elements past the end of floats or ints are expected
// to keep their fill value, so a refused case lists none.
struct UserDataCase {
    const char* name;
    TypeDesc type;
    bool answered;
    std::vector<float> floats;
    std::vector<int> ints;
};

TEST(OslRendererServices, UserDataThroughTheAccessors)
{
    OSLRendererServices services;
    Globals g;
    Source tint, broken, wide;
    // The fractions tell truncation from other roundings: as integers -1.7 must read -1, where a
    // floor gives -2, and 2.9 must read 2, where rounding gives 3.
    tint.value = RUzuzVec4<float>(0.25f, -1.7f, 2.9f, 4.5f);
    wide.value = RUzuzVec4<float>(std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f,
                                  std::numeric_limits<float>::infinity());
    // These nines must not turn up in a buffer, because this source reports failure.
    broken.value = RUzuzVec4<float>(9, 9, 9, 9);
    broken.succeeds = false;
    // The table holds the address of the source, so the sources have to stay in place for as long
    // as lookups are made.
    g.accessors.set(CoreString("tint"), OSLAttributeAccessor{&tint, &Source::fetch});
    g.accessors.set(CoreString("broken"), OSLAttributeAccessor{&broken, &Source::fetch});
    g.accessors.set(CoreString("wide"), OSLAttributeAccessor{&wide, &Source::fetch});

    const UserDataCase cases[] = {
        {"tint", COLOR, true, {0.25f, -1.7f, 2.9f}, {}},
        {"tint", POINT, true, {0.25f, -1.7f, 2.9f}, {}},
        {"tint", FLOAT, true, {0.25f}, {}},
        {"tint", VEC2, true, {0.25f, -1.7f}, {}},
        {"tint", VEC4, true, {0.25f, -1.7f, 2.9f, 4.5f}, {}},
        {"tint", INT, true, {}, {0}},
        {"tint", INT3, true, {}, {0, -1, 2}},
        // Past the integer range: saturated, and a NaN reads 0.
        {"wide", TypeDesc(TypeDesc::INT, TypeDesc::VEC4), true, {}, {0, 2147483647, -2147483647 - 1, 2147483647}},
        {"tint", MATRIX, false, {}, {}},
        {"tint", MATRIX33, false, {}, {}},
        {"tint", STRING, false, {}, {}},
        {"broken", COLOR, false, {}, {}},
        {"absent", COLOR, false, {}, {}},
    };
    for (const UserDataCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.type.c_str());
        // Sixteen elements give room for the largest type asked for, a 4x4 matrix, and leave a
        // tail that shows writes past the end of smaller ones.
        float floats[16];
        int ints[16];
        std::fill(floats, floats + 16, -5.0f);
        std::fill(ints, ints + 16, -5);
        // Integer requests write to ints and the others to floats. Both buffers are checked
        // afterwards, so a write of the wrong kind is noticed as well.
        void* value = c.type.basetype == TypeDesc::INT ? static_cast<void*>(ints) : static_cast<void*>(floats);
        EXPECT_EQ(services.get_userdata(false, ustring(c.name), c.type, &g.sg, value), c.answered);
        for (size_t k = 0; k < 16; ++k) {
            // For a VEC2 request elements 0 and 1 must match the case and elements 2 to 15 must
            // still be -5.
            EXPECT_EQ(floats[k], k < c.floats.size() ? c.floats[k] : -5.0f) << k;
            EXPECT_EQ(ints[k], k < c.ints.size() ? c.ints[k] : -5) << k;
        }
    }
    // Each call starts the accessor from (0, 0, 0, 1) with the point's state.
    EXPECT_EQ(tint.given, RUzuzVec4<float>(0, 0, 0, 1));
    EXPECT_EQ(tint.state, &g.state);
    // Checked before the has_userdata calls below, so the single call is the one made by the COLOR
    // case.
    EXPECT_EQ(broken.calls, 1);

    float value = 0.0f;
    EXPECT_FALSE(services.get_userdata(false, ustring("tint"), FLOAT, nullptr, &value));
    EXPECT_FALSE(services.get_userdata(false, ustring("tint"), FLOAT, &g.sg, nullptr));
    // has_userdata looks for the name and leaves the type out of it: a matrix is reported as
    // present here, though get_userdata refused one above.
    EXPECT_TRUE(services.has_userdata(ustring("tint"), MATRIX, &g.sg));
    // An accessor that fails when fetched still counts as present, so a true answer does not
    // promise that a following get_userdata succeeds.
    EXPECT_TRUE(services.has_userdata(ustring("broken"), FLOAT, &g.sg));
    EXPECT_FALSE(services.has_userdata(ustring("absent"), FLOAT, &g.sg));
    EXPECT_FALSE(services.has_userdata(ustring("tint"), FLOAT, nullptr));
    // The accessor table hangs off the render state, so without the state both lookups fail for a
    // name that is registered.
    g.sg.renderstate = nullptr;
    EXPECT_FALSE(services.has_userdata(ustring("tint"), FLOAT, &g.sg));
    EXPECT_FALSE(services.get_userdata(false, ustring("tint"), FLOAT, &g.sg, &value));
}

struct MessageCase {
    const char* name;
    TypeDesc type;
    bool answered;
};

TEST(OslRendererServices, MessagesBeforeAnyTraceAndTypeMismatches)
{
    OSLRendererServices services;
    Globals g;
    g.trace.dtime = 0.04f;
    int hit = 5;
    // No trace has run, yet the message is answered. The 5 in the variable must be replaced by the
    // record's initial 0, so a shader can ask for "hit" at any time.
    ASSERT_TRUE(services.getmessage(&g.sg, ustring("trace"), ustring("hit"), INT, &hit, false));
    EXPECT_EQ(hit, 0);
    float hitdist = 0.0f;
    ASSERT_TRUE(services.getmessage(&g.sg, ustring("trace"), ustring("hitdist"), FLOAT, &hitdist, false));
    // The most negative finite float marks a distance without a hit; a miss leaves the same value
    // later on.
    EXPECT_EQ(hitdist, -3.4028235e38f);
    float dtime = 0.0f;
    // Asks with the derivatives flag set, which must not turn the request down.
    ASSERT_TRUE(services.getmessage(&g.sg, ustring("trace"), ustring("dtime"), FLOAT, &dtime, true));
    EXPECT_EQ(dtime, 0.04f);
    // Starts with a text of its own, so an answer that reports success without writing is caught.
    ustring name("stale");
    ASSERT_TRUE(services.getmessage(&g.sg, ustring("trace"), ustring("geom:name"), STRING, &name, false));
    EXPECT_STREQ(name.c_str(), "");

    // What counts is the base type and the number of components. P is given as a point or as a
    // color, both three floats, but not as one float, four floats or three integers. A string
    // field also accepts an array of strings.
    const MessageCase cases[] = {
        {"P", FLOAT, false},       {"P", POINT, true},          {"P", COLOR, true},
        {"P", VEC4, false},        {"hit", FLOAT, false},       {"hit", INT3, false},
        {"hitdist", INT, false},   {"u", FLOAT, true},          {"v", COLOR, false},
        {"N", POINT, true},        {"Ng", INT3, false},         {"dPdu", POINT, true},
        {"dPdv", FLOAT, false},    {"time", FLOAT, true},       {"dPdtime", POINT, true},
        {"I", POINT, true},        {"geom:name", FLOAT, false}, {"geom:name", TypeDesc(TypeDesc::STRING, 2), true},
        {"Unknown", FLOAT, false}, {"colour", COLOR, false},
    };
    for (const MessageCase& c : cases) {
        // Reused for each type in the table; its 64 bytes are also enough for the array of two
        // strings.
        float value[16];
        std::fill(value, value + 16, -9.0f);
        EXPECT_EQ(services.getmessage(&g.sg, ustring("trace"), ustring(c.name), c.type, value, false), c.answered)
            << c.name << " " << c.type.c_str();
        if (!c.answered) {
            // A refused request must not touch the caller's memory.
            EXPECT_EQ(value[0], -9.0f) << c.name;
        }
    }
    float value = 0.0f;
    // "trace" is the source these messages belong to; a field name that is valid there is refused
    // under "surface".
    EXPECT_FALSE(services.getmessage(&g.sg, ustring("surface"), ustring("u"), FLOAT, &value, false));
    EXPECT_FALSE(services.getmessage(&g.sg, ustring("trace"), ustring("u"), FLOAT, nullptr, false));
    EXPECT_FALSE(services.getmessage(nullptr, ustring("trace"), ustring("u"), FLOAT, &value, false));
    g.sg.tracedata = nullptr;
    EXPECT_FALSE(services.getmessage(&g.sg, ustring("trace"), ustring("u"), FLOAT, &value, false));
}

// Two triangles facing +z: the lower one at z = 0 and the upper one at
// z = 1, both over the corner (0, 0) - (1, 0) - (0, 1).
struct TwoTriangles {
    TwoTriangles()
    {
        // The two triangles differ in z alone, so the side a ray comes from decides which one is
        // nearer.
        const F3 positions[6] = {F3(0, 0, 0), F3(1, 0, 0), F3(0, 1, 0), F3(0, 0, 1), F3(1, 0, 1), F3(0, 1, 1)};
        unsigned indices[6] = {0, 1, 2, 3, 4, 5};
        // The first three indices form the lower triangle and the next three the upper one. Both
        // belong to group 0, the single name in the list.
        unsigned counts[2] = {3, 3};
        unsigned groups[2] = {0, 0};
        CoreString names[1] = {"g"};
        mesh.set(CoreBasicArray<F3>(const_cast<F3*>(positions), 6), CoreBasicArray<F3>(),
                 CoreBasicArray<unsigned>(indices, 6), CoreBasicArray<unsigned>(counts, 2),
                 CoreBasicArray<unsigned>(groups, 2), CoreBasicArray<CoreString>(names, 1),
                 CoreBasicArray<GeometryUvMap>(), CoreBasicArray<GeometryNormalMap>(),
                 CoreBasicArray<GeometryColorMap>(), true, nullptr);
    }
    PolyMesh mesh;
};

// The scene's handle: one scene object over the mesh's own handle.
class SceneGas : public GasObject {
public:
    // The mesh and the object are borrowed and must outlive the handle. A null object is allowed
    // and gives a scene whose hits have no name.
    SceneGas(const CtxEval& eval, const PolyMesh& mesh, ModuleSceneObject* object)
    {
        // The mesh is passed as both base and deformed geometry, so nothing is displaced. The
        // check is an EXPECT because a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(m_geometry.create(eval, &mesh, &mesh, nullptr));
        m_desc.scene_objects.set_count(1);
        m_desc.scene_objects[0].index = 0;
        m_desc.scene_objects[0].object = object;
        m_desc.geometry_index = 0;
        m_desc.base_geometry = m_desc.deformed_geometry = &mesh;
        // One link for group 0 is enough, since both triangles are in that group.
        ShadingGroupLinks links;
        links.material = &m_material;
        m_shading.set_object_links(0, &links, 1);
        // The same function fills both callback slots, so either kind of query counts and records
        // alike.
        set_raytrace_callbacks(&nearest, &nearest);
    }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(D3(0, 0, 0), D3(1, 1, 1)); }

    // Does the work of a scene level above the mesh: it fills in the object's descriptor, shading
    // and local rays, then hands the query to the geometry. Those fields have to be set before the
    // hit call, which works from the same context.
    static void nearest(const GasObject* gas, const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx)
    {
        const SceneGas& self = static_cast<const SceneGas&>(*gas);
        const GeometryRaytraceData& data = *ctx.get_data();
        // World rays are copied unchanged as local rays, so mesh space equals world space here and
        // the expected hit points can be read straight off the vertex positions.
        self.m_local.assign(data.m_world_rays, data.m_world_rays + data.m_ray_count);
        ctx.m_object_desc = &self.m_desc;
        ctx.m_object_shading = &self.m_shading;
        // The context keeps a pointer into this vector. It holds until the next query assigns the
        // vector again, which may move its storage.
        ctx.m_local_rays = self.m_local.data();
        self.m_geometry.ray_hit_nearest_static(eval, shader, ctx);
        // What a tree reading the motion samples sees of this ray.
        if (ctx.m_motion_samples) self.m_seen = ctx.m_motion_samples[0];
        ++self.m_queries;
    }
    int get_queries() const { return m_queries; }
    const GeometryMotionBlurSample& get_seen() const { return m_seen; }

private:
    GasGeometry m_geometry;
    GeometryObjectDescriptor m_desc;
    ModuleMaterial m_material;
    // Mutable, as are the members below, because the callback receives the handle as const but
    // passes on a pointer to this one and updates the others.
    mutable SceneObjectShading m_shading;
    mutable std::vector<RUzuzBasicRay> m_local;
    mutable int m_queries = 0;
    mutable GeometryMotionBlurSample m_seen;
};

class OslTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handle type's per-shader data is created before any trace and destroyed last in
        // TearDown, after the handles have gone.
        GasObject::create_ctx(eval.get_shader(0));
        // The callbacks must be on the class before the object is added, so that the object gets a
        // ModuleSceneObject for the cast below to find.
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneObject>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        eval.get_factory().get_classes().add("OslTraceObject", "", 0)->set_callbacks(table);
        object = eval.get_factory().add_object("ground", "OslTraceObject");
        // A fatal failure here skips the test body but not TearDown, which copes because resetting
        // empty pointers does nothing.
        ASSERT_NE(object, nullptr);
        gas = std::make_unique<SceneGas>(eval.get_ctx(0), triangles.mesh,
                                         dynamic_cast<ModuleSceneObject*>(object->get_module()));
        unnamed = std::make_unique<SceneGas>(eval.get_ctx(0), triangles.mesh, nullptr);
        g.state.eval = &eval.get_ctx(0);
        g.state.shader = &eval.get_shader(0);
        // No shading and no matte table at this level; the callback supplies the shading of the
        // one object.
        scene = CtxGas(gas.get(), nullptr, nullptr);
        g.trace.gas = &scene;
        // An input of the trace, not a result. Hits and misses alike must leave it at this value.
        g.trace.dtime = 0.04f;
    }
    void TearDown() override
    {
        // The handles go first, because they still point at the scene object's module that
        // remove_all_objects takes away.
        gas.reset();
        unnamed.reset();
        eval.get_factory().remove_all_objects();
        GasObject::destroy_ctx(eval.get_shader(0));
    }
    // Shoots one ray with zero differentials. The default limit lies far beyond the scene, so it
    // does not cut off a hit.
    bool trace(const F3& from, const F3& direction, const float& maxdist = 1.0e30f)
    {
        OSLTraceOptions options;
        options.maxdist = maxdist;
        const F3 zero(0, 0, 0);
        return services.trace(options, &g.sg, from, zero, zero, direction, zero, zero);
    }
    // A miss must put the results back to their starting values, so nothing of an earlier hit is
    // left to read. Call it after a trace that follows a hit, or stale values could not show.
    void expect_miss()
    {
        EXPECT_EQ(g.trace.hit, 0);
        EXPECT_EQ(g.trace.hitdist, -3.4028235e38f);
        EXPECT_STREQ(g.trace.geom_name.get_data(), "");
        EXPECT_EQ(g.trace.P, F3(0, 0, 0));
        EXPECT_EQ(g.trace.N, F3(0, 0, 0));
        EXPECT_EQ(g.trace.I, F3(0, 0, 0));
        EXPECT_EQ(g.trace.u, 0.0f);
        EXPECT_EQ(g.trace.dtime, 0.04f);
    }

    CtxEvalShaders eval{1};
    ModuleSceneObjectCallbacks table;
    OfObject* object = nullptr;
    TwoTriangles triangles;
    // Two handles over the same mesh: gas knows its scene object, unnamed was built with a null
    // one.
    std::unique_ptr<SceneGas> gas, unnamed;
    CtxGas scene;
    OSLRendererServices services;
    Globals g;
};

TEST_F(OslTrace, TheNearestTriangleAnswersEveryField)
{
    ASSERT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
    EXPECT_EQ(g.trace.hit, 1);
    // From z = 5 down to the upper triangle at z = 1 is 4. The start point and the distances are
    // exact in binary, so plain equality is enough here.
    EXPECT_EQ(g.trace.hitdist, 4.0f);
    EXPECT_EQ(g.trace.P, F3(0.25f, 0.125f, 1.0f));
    EXPECT_EQ(g.trace.N, F3(0, 0, 1));
    EXPECT_EQ(g.trace.Ng, F3(0, 0, 1));
    // With its corner at the origin and unit edges along x and y, the triangle's u and v equal the
    // hit's x and y. This also makes dPdu and dPdv the unit axes.
    EXPECT_EQ(g.trace.u, 0.25f);
    EXPECT_EQ(g.trace.v, 0.125f);
    EXPECT_EQ(g.trace.I, F3(0, 0, -1));
    EXPECT_EQ(g.trace.dPdu, F3(1, 0, 0));
    EXPECT_EQ(g.trace.dPdv, F3(0, 1, 0));
    EXPECT_EQ(g.trace.time, 0.0f);
    EXPECT_EQ(g.trace.dPdtime, F3(0, 0, 0));
    EXPECT_EQ(g.trace.dtime, 0.04f);
    // The name reported is the full name of the scene object, not the mesh's group name.
    EXPECT_STREQ(g.trace.geom_name.get_data(), object->get_full_name().get_data());

    // Through the messages.
    float P[3] = {0, 0, 0};
    ASSERT_TRUE(services.getmessage(&g.sg, ustring("trace"), ustring("P"), POINT, P, false));
    EXPECT_EQ(P[2], 1.0f);
    ustring name;
    ASSERT_TRUE(services.getmessage(&g.sg, ustring("trace"), ustring("geom:name"), STRING, &name, false));
    EXPECT_STREQ(name.c_str(), object->get_full_name().get_data());
    float u = 0;
    EXPECT_FALSE(services.getmessage(&g.sg, ustring("surface"), ustring("u"), FLOAT, &u, false));

    // From below the lower one is nearest.
    ASSERT_TRUE(trace(F3(0.25f, 0.125f, -5.0f), F3(0, 0, 1)));
    // From z = -5 up to the lower triangle at z = 0 is 5.
    EXPECT_EQ(g.trace.hitdist, 5.0f);
    EXPECT_EQ(g.trace.P, F3(0.25f, 0.125f, 0.0f));
}

TEST_F(OslTrace, AMissAndTheDistanceLimit)
{
    // Fills the record first, so the miss that follows has something to clear.
    ASSERT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
    // The point (5, 5) lies outside the triangles, where x + y is at most 1.
    EXPECT_FALSE(trace(F3(5.0f, 5.0f, 5.0f), F3(0, 0, -1)));
    expect_miss();
    // The hit lies at distance 4: a limit of 4.5 reaches it and 3.5 does not. The hit in between
    // also refills the record before the second miss.
    EXPECT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1), 4.5f));
    EXPECT_FALSE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1), 3.5f));
    expect_miss();
}

TEST_F(OslTrace, WithoutASceneObjectTheNameIsUnknown)
{
    CtxGas other(unnamed.get(), nullptr, nullptr);
    g.trace.gas = &other;
    ASSERT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
    EXPECT_STREQ(g.trace.geom_name.get_data(), "Unknown");
}

TEST_F(OslTrace, TheAccelerationContextOfEachRayTypeIsPutBack)
{
    CtxShader& shader = eval.get_shader(0);
    // The shader's own contexts hold an empty scene, so a hit can only come from the handle in the
    // trace record.
    const GasObjectEmpty& empty = GasObjectEmpty::get_gas();
    std::vector<CtxGas> before(CtxGas::s_type_count);
    for (unsigned t = 0; t < CtxGas::s_type_count; ++t) {
        // The addresses are markers to be compared, not objects to be read. The shading pointer
        // differs for each type, so contexts restored into each other's place are noticed. The
        // vector must not be resized while the markers are in use.
        before[t] = CtxGas(&empty, reinterpret_cast<const SceneObjectShading*>(&before[t]),
                           reinterpret_cast<MatteTable*>(&before));
        shader.set_gas_ctx(RUzuzRay::Type(t), before[t]);
    }
    for (unsigned t = 0; t < CtxGas::s_type_count; ++t) {
        SCOPED_TRACE(t);
        g.trace.ray_type = int32_t(t);
        const int queries = gas->get_queries();
        EXPECT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
        // One more query, no more and no fewer: the trace reached this handle and did not run
        // twice.
        EXPECT_EQ(gas->get_queries(), queries + 1) << "traced against the record's handle";
        // Looks at the contexts of all types, not just the one traced, so a restore into the wrong
        // slot is found too.
        for (unsigned k = 0; k < CtxGas::s_type_count; ++k) {
            const CtxGas& now = shader.get_gas_ctx(RUzuzRay::Type(k));
            EXPECT_EQ(now.m_gas, before[k].m_gas);
            EXPECT_EQ(now.m_shading, before[k].m_shading);
            EXPECT_EQ(now.m_matte_table, before[k].m_matte_table);
        }
    }
}

// The pool hands out the context of an earlier query as it was left: the
// trace's ray gets motion samples of its own, at the shaded ray's instant.
TEST_F(OslTrace, TheRayCarriesMotionSamplesOfItsOwnNotTheLastQuerys)
{
    CtxShader& shader = eval.get_shader(0);
    struct Case {
        const char* what;
        unsigned int sample_count;
        double time;
    };
    const Case cases[] = {{"no motion blur", 1, 0.0}, {"three samples, early", 3, -0.2}, {"three samples, late", 3, 0.3}};
    // No render registered these shutters: the context says so, and keeps them.
    CoreLogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings change from case to case, so the expected sample is worked out anew each
        // time.
        shader.m_motion_blur.init(c.sample_count, CtxMotionBlur::DIRECTION_CENTERED, 1.0, 0.0, 1.0);
        RUzuzRay shaded;
        shaded.set_time(c.time);
        // The fragment keeps a pointer to this local ray, hence the reset to null at the end of
        // the pass. The traced ray must take its time from here.
        shader.m_fragment->set_ray(&shaded);
        // What a fresh query of the same ray is given.
        CtxRaytrace* fresh = shader.new_raytrace_ctx(1u);
        fresh->m_world_rays[0] = shaded;
        *fresh->get_ctx().m_motion_samples = GeometryMotionBlurSample();
        // Fills the sample from the shutter settings and the ray's time. The sample was set to its
        // default just before, so nothing left in the pooled context can affect the expected
        // value.
        shader.m_motion_blur.init_raytrace_ctx(fresh->get_ctx());
        // Taken as a copy, because the context's own sample is overwritten next and the context
        // then goes back to the pool.
        const GeometryMotionBlurSample expected = fresh->get_ray_motion_blur(0);
        // The last query leaves samples no ray of this trace has.
        fresh->get_ray_motion_blur(0) = GeometryMotionBlurSample{7u, 9u, 0.875, 123.0};
        // Goes back with the odd sample still in it, ready for the trace below to be given the
        // same context.
        shader.free_raytrace_ctx(fresh);

        ASSERT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
        const GeometryMotionBlurSample& seen = gas->get_seen();
        EXPECT_EQ(seen.m_span_index, expected.m_span_index);
        EXPECT_EQ(seen.m_sample_index, expected.m_sample_index);
        EXPECT_EQ(seen.m_fraction, expected.m_fraction);
        EXPECT_EQ(seen.m_time, expected.m_time);
        // 123 is the time planted in the returned context; seeing it here would mean the trace
        // reused the old sample.
        EXPECT_NE(seen.m_time, 123.0);
        shader.m_fragment->set_ray(nullptr);
    }
    shader.m_motion_blur.disable();
}

TEST_F(OslTrace, NothingToTraceAgainstAnswersAMiss)
{
    CtxShader& shader = eval.get_shader(0);
    const CtxGas kept(gas.get(), nullptr, nullptr);
    // The shader's camera context holds a scene the ray would hit. A miss below therefore shows
    // that the trace does not fall back to it when the record offers nothing to trace.
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, kept);
    const CtxGas no_tree(nullptr, nullptr, nullptr);
    struct Case {
        const CtxGas* gas;
        int32_t ray_type;
    };
    // A record with no context, a context with no handle, and ray types 8, -1 and 1000, which are
    // refused although the scene is valid.
    const Case cases[] = {{nullptr, 0}, {&no_tree, 0}, {&scene, 8}, {&scene, -1}, {&scene, 1000}};
    for (const Case& c : cases) {
        // A hit on each pass, so expect_miss below checks that even a refused trace clears the
        // record.
        ASSERT_TRUE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
        g.trace.gas = c.gas;
        g.trace.ray_type = c.ray_type;
        EXPECT_FALSE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
        expect_miss();
        EXPECT_EQ(shader.get_gas_ctx(RUzuzRay::TYPE_CAMERA).m_gas, kept.m_gas);
        // Puts back a valid scene and ray type, which the next pass needs for its opening hit.
        g.trace.gas = &scene;
        g.trace.ray_type = 0;
    }
    g.sg.tracedata = nullptr;
    EXPECT_FALSE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
    // Restored before the render state is removed, so the second refusal has a single cause.
    g.sg.tracedata = &g.trace;
    g.sg.renderstate = nullptr;
    EXPECT_FALSE(trace(F3(0.25f, 0.125f, 5.0f), F3(0, 0, -1)));
}

}  // namespace
