#pragma once
// What the glossy physical materials share when they set up their lobes:
// the roughness pair of a distribution from roughness, anisotropy and the
// anisotropy mode; the direction of the anisotropy in its space, turned by
// its rotation; the conversions between a conductor's two artist tints and
// its complex index of refraction; and the transparency hint a material
// leaves on its module.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"

class CtxEval;
class CtxShader;
class ModuleObject;
class OfAttr;
class OfObject;
struct TextureOutput;

// The roughness pair of a distribution: u along the anisotropy direction,
// v across it, and their mean.
struct MaterialRoughness {
    float m_u = 0.0f;
    float m_v = 0.0f;
    float m_mean = 0.0f;

    // A glossy lobe is built when either roughness is above 2^-20, else
    // the perfectly specular one.
    bool is_glossy() const;
    // The anisotropic distribution is taken when the two differ at all.
    bool is_anisotropic() const { return m_u != m_v; }
};

// alpha = roughness^2, raised to the path's minimum roughness and clamped
// to [0, 1] (a NaN roughness gives the minimum).
float compute_roughness_alpha(const float& roughness, const float& minimum);
// u = v = mean = alpha; a non-zero anisotropy a gives v = (1 - a) alpha,
// plus a in mode 0, and mean = (u + v) / 2. Nothing clamps a or v.
MaterialRoughness compute_roughness_pair(const float& alpha, const float& anisotropy, const int32_t& mode);

// The angle of a rotation given in half turns: pi fmod(rotation, 2), the
// sign of the rotation kept.
double compute_anisotropy_rotation_angle(const double& rotation);
float compute_anisotropy_rotation_angle(const float& rotation);
// cos(theta) d + sin(theta) (normal x d).
RUzuzVec3<double> rotate_about_normal(const RUzuzVec3<double>& direction, const RUzuzVec3<double>& normal,
                                      const double& theta);

// The unit world direction of a direction given in an anisotropy space: 0
// the texture frame (of the first candidate that carries one, else of the
// geometry's first uv map, else the plain u and v axes, mapped through the
// surface derivatives), 1 the surface derivatives, any other the world
// matrix's axes. Degenerate frames fall back to the surface derivatives; a
// zero result stays zero. Nothing of the shader changes but its sample.
void compute_anisotropy_direction(CtxShader& shader, const CtxEval& eval, const int32_t& space,
                                  const TextureOutput& candidate1, const TextureOutput& candidate2,
                                  const TextureOutput& candidate3, const TextureOutput& candidate4,
                                  const TextureOutput& candidate5, const RUzuzVec3<double>& direction,
                                  RUzuzVec3<double>& result);

// The largest incident tint a conversion takes: at 1 the edge of the
// mapping divides by zero.
constexpr double s_max_conductor_tint = 0.999;

// Per channel, with r the incident tint and g the edge tint, r held to
// [0, 0.999] and g used as given: n = g (1 - r) / (1 + r) + (1 - g)
// (1 + sqrt r) / (1 - sqrt r), k = sqrt(max(0, ((n + 1)^2 r - (n - 1)^2)
// / (1 - r))). Always finite for finite tints.
void complex_ior_from_conductor_tints(const RUzuzVec3<double>& r, const RUzuzVec3<double>& g, RUzuzVec3<double>& n,
                                      RUzuzVec3<double>& k);
// The inverse, per channel: r = ((n - 1)^2 + k^2) / ((n + 1)^2 + k^2) and g
// the place of n between the two ends of the mapping at that r (not below
// 0, not bounded above).
void conductor_tints_from_complex_ior(const RUzuzVec3<double>& n, const RUzuzVec3<double>& k, RUzuzVec3<double>& r,
                                      RUzuzVec3<double>& g);

// The transparency hint of a physical material's module.
enum MaterialTransparencyHint : int32_t {
    TRANSPARENCY_HINT_UNKNOWN = -1,
    TRANSPARENCY_HINT_OPAQUE = 0,
    TRANSPARENCY_HINT_TRANSPARENT = 2,
};

// An opacity clamped as configure clamps it, for the hints: each channel in
// [0, 1], NaN counting 0.
RUzuzVec3<double> unit_opacity(const RUzuzVec3<double>& opacity);

// Recomputes the module's hint and amount from the material's colour and
// gain (the fraction it passes: its largest colour channel times its gain,
// 1 for a shading-dependent one; 0 when either is not given) and its
// "opacity" (a shading-dependent or not-white opacity makes the hint
// unknown and the amount 1 - (1 - amount) x its smallest channel, each
// channel clamped to [0, 1] and NaN counting 0 as configure takes them). The
// module given (a module constructor's: the object does not hold it yet),
// else the object's; an object without a physical material module is left
// alone.
void update_transparency_hint(OfObject& object, const OfAttr* color, const OfAttr* gain,
                              ModuleObject* module = nullptr);
// Marks the hint unknown, to be worked out by the module system, when the
// changed "opacity" is not exactly white or is shading dependent; the
// amount is kept. Whether it did.
bool invalidate_transparency_hint(OfObject& object, const OfAttr& opacity);
