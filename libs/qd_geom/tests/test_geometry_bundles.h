// A geometry for the bundle tests: chosen primitive and UV-map counts, and n
// shading groups whose group a is the unit cube moved by a along x.
#pragma once

#include "test_geometries.h"

#include <string>
#include <vector>

class BundledGeometry : public MinimalGeometry {
public:
    BundledGeometry(unsigned int primitives, unsigned int uv_maps, unsigned int groups)
        : m_primitives(primitives), m_uv_maps(uv_maps)
    {
        for (unsigned int a = 0; a < groups; ++a) m_groups.push_back(CoreString(("g" + std::to_string(a)).c_str()));
        m_group_view = CoreBasicArray<CoreString>(m_groups.data(), unsigned(m_groups.size()));
    }
    unsigned int get_primitive_count() const override { return m_primitives; }
    unsigned int get_uv_map_count() const override { return m_uv_maps; }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_group_view; }
    RUzuzBbox3<double> get_shading_group_bbox(const unsigned int& a) const override
    {
        return RUzuzBbox3<double>(RUzuzVec3<double>(a, 0, 0), RUzuzVec3<double>(a + 1.0, 1, 1));
    }

private:
    unsigned int m_primitives, m_uv_maps;
    std::vector<CoreString> m_groups;
    CoreBasicArray<CoreString> m_group_view;
};
