#pragma once
// The module of a displacement object: whether it is switched off and how
// far, per axis, it can move a surface.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_project_item.h"

class ModuleDisplacement : public ModuleProjectItem {
public:
    ModuleDisplacement() = default;
    ~ModuleDisplacement() override = default;
    CORE_DECLARE_CLASS(ModuleDisplacement, ModuleProjectItem)

    // Off: the displacement moves nothing. On when made.
    const bool& is_off() const { return m_off; }
    void set_off(const bool& off) { m_off = off; }
    // The largest displacement per axis, zero when made.
    const RUzuzVec3<double>& get_bound() const { return m_bound; }
    void set_bound(const RUzuzVec3<double>& bound) { m_bound = bound; }
    // Tells displacements apart for the life of the process (from 1, never
    // reused): keys built on it never meet a later displacement made at a
    // freed one's address.
    const uint64_t& get_unique_id() const { return m_unique_id; }

private:
    static uint64_t next_unique_id();

    uint64_t m_unique_id = next_unique_id();
    bool m_off = false;
    RUzuzVec3<double> m_bound;
};
