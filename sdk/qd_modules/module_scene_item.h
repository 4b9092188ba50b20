#pragma once
// The module of an item placed in the scene, and its callbacks table: the
// item's world matrix per value page with its inverse, keyed world matrices
// over time, its flag words, the ray types that see it and the distance
// secondary rays start away from it.
//
// The item's own translation, rotation and scaling follow its object's
// three-value "translate", "rotate" and "scale" attributes, read when the
// module is made and after a load, and when they change; its parent is the
// item of the object its reference "parent" names (when it has one), whose
// world matrix applies while "inherit_transform" is on. The live world
// matrix follows them, and a child's follows its parent's when that moves
// (the change reaches the child through its "parent"). Plug-ins and the
// render core may set the matrices too. Everything is read on render
// threads while no setter runs.

#include <atomic>
#include <cstdint>
#include <vector>

#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_transform.h"
#include "qd_modules/module_gl_object.h"
#include "qd_of/of_attr.h"

class ModuleSceneItem : public ModuleGlObject {
public:
    typedef RUzuzMatrix4x4<double> Matrix;
    // The space a translation or rotation is given in: the item's own
    // values (its parent's space), or the world.
    enum Space { SPACE_OBJECT = 0, SPACE_WORLD = 1 };

    ModuleSceneItem() = default;
    ~ModuleSceneItem() override = default;
    CORE_DECLARE_CLASS(ModuleSceneItem, ModuleGlObject)

    // A change of "translate", "rotate" or "scale" (three doubles) becomes
    // the transform's translation, rotation or scaling, and the live world
    // matrix the parent's (when the item inherits it) times the item's own;
    // a change reaching "parent" or "inherit_transform" places the item
    // under its parent again.
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags) override;
    // The placement read from the object as made, and as loaded.
    void module_constructor(OfObject& object) override;
    void on_deserialize(const CoreVersion& version, const ParserGroup& group, const OfSerialOptions& options) override;

    // The identity on both pages when made. The inverse of a singular
    // matrix (determinant 0 or not finite) is the identity.
    const Matrix& get_global_matrix(const OfAttr::ValuePage& page = OfAttr::VALUE_PAGE_LIVE) const
    {
        return m_matrices[page_index(page)];
    }
    const Matrix& get_inv_global_matrix(const OfAttr::ValuePage& page = OfAttr::VALUE_PAGE_LIVE) const
    {
        return m_inverses[page_index(page)];
    }
    void set_global_matrix(const Matrix& matrix, const OfAttr::ValuePage& page = OfAttr::VALUE_PAGE_LIVE);

    // World matrices at times (a key at a time already keyed replaces it).
    void set_global_matrix_key(const double& time, const Matrix& matrix);
    void clear_global_matrix_keys() { m_keys.clear(); }
    unsigned int get_global_matrix_key_count() const { return static_cast<unsigned int>(m_keys.size()); }
    // Between two keys their element-wise blend by the time's place between
    // them; before the first key the first, after the last the last;
    // without keys the live page's matrix.
    Matrix get_global_matrix_at(const double& time) const;

    // The item's flag word (bit 13: its matrix changes with time) and its
    // visibility flag word; 0 when made.
    const uint32_t& get_item_flags() const { return m_item_flags; }
    void set_item_flags(const uint32_t& flags) { m_item_flags = flags; }
    const uint32_t& get_visibility_flags() const { return m_visibility_flags; }
    void set_visibility_flags(const uint32_t& flags) { m_visibility_flags = flags; }
    // The item's state word: bit 0 set while the item is shown (views
    // draw it faded once it is clear); bit 0 alone when made.
    static constexpr uint32_t STATE_FLAG_SHOWN = 1u;
    const uint32_t& get_state_flags() const { return m_state_flags; }
    void set_state_flags(const uint32_t& flags) { m_state_flags = flags; }
    bool is_shown() const { return (m_state_flags & STATE_FLAG_SHOWN) != 0; }
    // Bit t set: rays of type t see the item; every bit when made.
    const uint32_t& get_ray_visibility_mask() const { return m_ray_visibility_mask; }
    void set_ray_visibility_mask(const uint32_t& mask) { m_ray_visibility_mask = mask; }
    // How far from the item secondary rays start; 0 when made.
    const double& get_ray_offset() const { return m_ray_offset; }
    void set_ray_offset(const double& offset) { m_ray_offset = offset; }

    // ---- Hierarchy and transform --------------------------------------------------
    // The item's parent in the scene, or null; not owned.
    virtual ModuleSceneItem* get_parent() const { return m_parent; }
    void set_parent(ModuleSceneItem* parent) { m_parent = parent; }
    // The item's place in the kinematic hierarchy: "/" and the object's
    // name after each of its parents' from the topmost down ("/arm/hand"
    // for "hand" under "arm"). A parent chain that comes back on itself
    // stops before the first item met twice.
    CoreString get_kinematic_full_name() const;
    // A constraint places the item; false when made.
    virtual bool is_constrained() const { return m_constrained; }
    void set_constrained(const bool& constrained) { m_constrained = constrained; }
    // Whether the parent's transform applies; true when made.
    virtual bool is_inherit_transform() const { return m_inherit_transform; }
    void set_inherit_transform(const bool& inherit) { m_inherit_transform = inherit; }
    // The item's own transform at a time: the stand-in holds one, the
    // identity when made, whatever the time.
    virtual RUzuzTransform get_transform_at(const double& time) const;
    virtual void compute_transform_at(const double& time, RUzuzTransform& transform) const;
    virtual void set_transform(const RUzuzTransform& transform);

    // ---- Placing the item -------------------------------------------------------------
    // The matrix that places the item at a time: its world matrix then.
    virtual Matrix get_model_matrix_at(const double& time) const { return get_global_matrix_at(time); }
    // Whether the item's translation (rotation) may be changed: neither
    // locked nor read-only; true when made.
    virtual bool is_translatable() const { return m_translatable; }
    virtual bool is_rotatable() const { return m_rotatable; }
    void set_translatable(const bool& translatable) { m_translatable = translatable; }
    void set_rotatable(const bool& rotatable) { m_rotatable = rotatable; }
    // What constraints drive: bit 0 the translation, bit 1 the rotation,
    // bit 2 the scaling; 0 when made.
    virtual uint32_t get_xform_constraint_modifier() const { return m_constraint_modifier; }
    void set_xform_constraint_modifier(const uint32_t& bits) { m_constraint_modifier = bits; }
    // The item's translation (rotation: Euler angles in degrees) becomes
    // value: in SPACE_WORLD, where the item's origin goes in the world (its
    // parent's inverse world matrix applied) and, for rotations, the angles
    // of the world rotation taken back through the parent's. The transform
    // and the live world matrix (the parent's times the item's own) follow,
    // and the object's three-value "translate" ("rotate") attribute, when
    // it has one, takes the values with sender as requester: set_ as a
    // commit (OfAttr::set_double), change_ as a drag step (change_double).
    // Nothing changes for an item that is not translatable (rotatable).
    virtual void set_translation(const RUzuzVec3<double>& value, const Space& space, void* sender);
    virtual void change_translation(const RUzuzVec3<double>& value, const Space& space, void* sender);
    virtual void set_rotation(const RUzuzVec3<double>& value, const Space& space, void* sender);
    virtual void change_rotation(const RUzuzVec3<double>& value, const Space& space, void* sender);
    // The same for the scaling ("scale"): in SPACE_WORLD the value is
    // divided, axis by axis, by the scaling of the parent's world matrix
    // (the lengths of its axes; exact for parents without rotation or
    // shear between their axes).
    virtual void set_scaling(const RUzuzVec3<double>& value, const Space& space, void* sender);
    virtual void change_scaling(const RUzuzVec3<double>& value, const Space& space, void* sender);
    // What those set, read back: in SPACE_OBJECT the transform's own
    // values; in SPACE_WORLD the item's origin in the world, the world
    // rotation's angles and the scaling times the parent's.
    enum Part { PART_TRANSLATION, PART_ROTATION, PART_SCALING };
    // A value of that part given in space, as the item's own (object space)
    // value: what set_ and change_ store.
    RUzuzVec3<double> to_object_space(const RUzuzVec3<double>& value, const Space& space, const Part& part) const;
    RUzuzVec3<double> get_translation(const Space& space) const;
    RUzuzVec3<double> get_rotation(const Space& space) const;
    RUzuzVec3<double> get_scaling(const Space& space) const;

    // ---- Motion blur and dirtiness -------------------------------------------------
    // The number of users that need the item's deformation blurred: each
    // call adds its count (1 or -1).
    virtual void require_motion_blur(const int& count);
    int get_motion_blur_requirement() const { return m_motion_blur_users.load(); }
    // Whether the item's animation is to be blurred; false when made.
    virtual void update_animation_motion_blur(const bool& enabled) { m_animation_motion_blur = enabled; }
    bool get_animation_motion_blur() const { return m_animation_motion_blur; }
    // Marks the page's matrices for recomputation; setting the page's
    // global matrix clears the mark.
    virtual void set_matrices_as_dirty(const OfAttr::ValuePage& page);
    bool are_matrices_dirty(const OfAttr::ValuePage& page) const { return m_dirty[page_index(page)]; }

private:
    struct Key {
        double time;
        Matrix matrix;
    };
    static unsigned int page_index(const OfAttr::ValuePage& page) { return page == OfAttr::VALUE_PAGE_COMMITTED ? 1 : 0; }
    void place(const RUzuzVec3<double>& value, const Space& space, void* sender, const Part& part,
               const bool& commit);
    // The scene parent whose world matrix places the item; null when none
    // or the item does not inherit.
    const ModuleSceneItem* placing_parent() const;
    // The transform, the parent and the inheritance from the object, then
    // the live world matrix.
    void read_placement();
    void read_parent();
    void place_under_parent(const ModuleSceneItem* parent);

    Matrix m_matrices[2];
    Matrix m_inverses[2];
    std::vector<Key> m_keys;  // by time
    uint32_t m_item_flags = 0;
    uint32_t m_visibility_flags = 0;
    uint32_t m_state_flags = STATE_FLAG_SHOWN;
    uint32_t m_ray_visibility_mask = 0xFFFFFFFFu;
    double m_ray_offset = 0.0;
    ModuleSceneItem* m_parent = nullptr;
    RUzuzTransform m_transform;
    std::atomic<int> m_motion_blur_users{0};
    bool m_constrained = false;
    bool m_inherit_transform = true;
    bool m_translatable = true;
    bool m_rotatable = true;
    uint32_t m_constraint_modifier = 0;
    bool m_animation_motion_blur = false;
    bool m_dirty[2] = {false, false};
};

class ModuleSceneItemCallbacks : public ModuleGlObjectCallbacks {
public:
    ModuleSceneItemCallbacks() = default;
};
