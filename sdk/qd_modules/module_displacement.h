#pragma once
// The module of a displacement object: whether it is switched off and how
// far, per axis, it can move a surface. Bound to an object, it follows the
// object's bool "enable" (off when not enabled) and three-value "bound",
// read when made, after a load and at every change of them.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"
#include "qd_modules/module_project_item.h"

class ModuleDisplacement : public ModuleProjectItem {
public:
    ModuleDisplacement() = default;
    ~ModuleDisplacement() override = default;
    CORE_DECLARE_CLASS(ModuleDisplacement, ModuleProjectItem)

    void module_constructor(OfObject& object) override;
    void on_deserialize(const CoreVersion& version, const ParserGroup& group, const OfSerialOptions& options) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;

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
    void read_object();

    uint64_t m_unique_id = next_unique_id();
    bool m_off = false;
    RUzuzVec3<double> m_bound;
};
