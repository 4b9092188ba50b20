#pragma once
// Geometry parameters of every trait written and read back: every scope,
// indexed and not, the stored and the expanded values. The traits are
// instantiated over three units (test_abc_geom_params_*.cpp), as one unit
// took minutes to compile; the test that runs them all is in
// test_abc_geom.cpp.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "qd_abc/alembic.h"

namespace abc_geom_params {

// The archive path of the n-th trait run.
using PathOf = std::function<std::string(int)>;

// Each runs its share of the traits from the running count n and returns
// the count after them.
int round_trip_boxes_colours_floats(const PathOf& path_of, int n);
int round_trip_ints_matrices_quats(const PathOf& path_of, int n);
int round_trip_vectors_strings(const PathOf& path_of, int n);

template <class TRAITS>
typename TRAITS::value_type value_of(int i) {
    using T = typename TRAITS::value_type;
    T value{};
    if constexpr (std::is_same_v<T, std::string>) value = "s" + std::to_string(i);
    else if constexpr (std::is_same_v<T, std::wstring>) value = L"w" + std::to_wstring(i);
    else if constexpr (std::is_arithmetic_v<T>) value = T(i % 100);
    else
        for (size_t k = 0; k < value.size(); ++k) value[k] = typename T::value_type(i + int(k));
    return value;
}

template <class TRAITS>
void geom_param_round_trip(const std::string& path) {
    using namespace qd_abc::AbcGeom;
    namespace Abc = qd_abc::Abc;
    using P = ITypedGeomParam<TRAITS>;
    const GeometryScope scopes[] = {kConstantScope, kUniformScope,     kVaryingScope,
                                    kVertexScope,   kFacevaryingScope, kUnknownScope};
    const auto name_of = [](GeometryScope scope, bool indexed) {
        return std::string(scope == kUnknownScope ? "unknown" : GeometryScopeText(scope)) + (indexed ? "_i" : "");
    };
    {
        Abc::OArchive archive(qd_abc::AbcCoreOgawa::WriteArchive(), path);
        Abc::OCompoundProperty props = Abc::OObject(archive.getTop(), "o").getProperties();
        for (GeometryScope scope : scopes)
            for (bool indexed : {false, true}) {
                OTypedGeomParam<TRAITS> param(props, name_of(scope, indexed), indexed, scope);
                typename OTypedGeomParam<TRAITS>::Sample sample;
                for (int i = 0; i < 3; ++i) sample.vals.push_back(value_of<TRAITS>(i));
                sample.indices = {2, 0, 0, 1};
                param.set(sample);
            }
    }
    qd_abc::AbcCoreFactory::IFactory factory;
    Abc::IArchive archive = factory.getArchive(path);
    Abc::ICompoundProperty props = Abc::IObject(archive.getTop(), "o").getProperties();
    for (GeometryScope scope : scopes)
        for (bool indexed : {false, true}) {
            const std::string name = name_of(scope, indexed);
            SCOPED_TRACE(name);
            P param(props, name);
            ASSERT_TRUE(param.valid());
            EXPECT_EQ(param.getScope(), scope);
            EXPECT_EQ(param.isIndexed(), indexed);
            const auto stored = param.getIndexedValue();
            ASSERT_EQ(stored.vals.size(), 3u);
            EXPECT_EQ(stored.indices, indexed ? (std::vector<uint32_t>{2, 0, 0, 1}) : (std::vector<uint32_t>{0, 1, 2}));
            const auto expanded = param.getExpandedValue();
            ASSERT_EQ(expanded.vals.size(), indexed ? 4u : 3u);
            EXPECT_EQ(expanded.vals[0], value_of<TRAITS>(indexed ? 2 : 0));
            EXPECT_EQ(param.getHeader().getMetaData().get("interpretation"), TRAITS::interpretation());
        }
}

// Runs the given traits in order, one archive each.
template <class... TRAITS>
int round_trip(const PathOf& path_of, int n) {
    ((geom_param_round_trip<TRAITS>(path_of(n)), ++n), ...);
    return n;
}

}  // namespace abc_geom_params
