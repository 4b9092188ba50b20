#pragma once
// Ray tracing for the physical materials that look behind themselves (the
// shadow catcher): the nearest light along a ray, and the light that comes
// through the scene along it.
//
// The stand-in shades emission only: a surface met gives the colour its
// material's shade reports (MaterialOutput::get_color, its emitted
// radiance here) weighted by its shading opacity, and lets 1 - opacity of
// what lies behind it through; the light at the end gives its material's
// colour the same way. No surface is lit. At most s_max_surfaces surfaces
// are crossed per trace, and at most s_max_surfaces surfaces of listed
// objects (below) passed to find the next: a trace that would need more
// does not know what lies beyond and is blocked there (nothing more comes
// through, the light is not added); a light search that would need more
// finds no light.
//
// Both traces pass through the surfaces of the scene objects on the ray
// context's visibility list (a trace from inside an object does not meet
// the object's own far side): such a surface is neither met nor counted.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"

class CtxEval;
class CtxRaytrace;
class CtxShader;
class GasObject;
class ModuleMaterial;

// The nearest light a ray meets: whether it met one, where, and its
// material (null when the light has none).
struct PbrLightHit {
    bool m_hit = false;
    double m_distance = 1e308;
    ModuleMaterial* m_material = nullptr;
};

// What a trace brought back: the light (colour), how much of what lies
// beyond the last surface came through (transmittance), the nearest and
// farthest distances of what was met (1e308 and -1e308 when nothing was),
// and how many surfaces were crossed.
struct PbrRaytraceResult {
    RUzuzVec3<float> m_color;
    RUzuzVec3<float> m_transmittance = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    double m_min_distance = 1e308;
    double m_max_distance = -1e308;
    uint32_t m_surface_count = 0;
};

class PbrShaderHelpers {
public:
    static constexpr unsigned int s_max_surfaces = 64;

    // The nearest hit of ray 0 of ctx against the lights' acceleration
    // structure, within the ray's near and far distances; none without
    // lights or rays. flags is reserved (0).
    static PbrLightHit raytrace_light(const CtxEval& eval, CtxShader& shader, CtxRaytrace& ctx, const GasObject* lights,
                                      const int& flags);
    // Traces ray 0 of ctx through the acceleration structure the shader
    // holds for the ray's type, from its near distance to the light (or the
    // ray's far distance when no light was met), adding what it meets into
    // result (colour added, transmittance multiplied, distances widened,
    // surfaces counted). True when a surface or the light was met; false,
    // and result untouched, without a structure or a ray. flags is reserved
    // (0); with accumulate the caller gathers light paths of its own (the
    // stand-in adds none).
    static bool raytrace(const CtxEval& eval, CtxShader& shader, CtxRaytrace& ctx, const PbrLightHit& light,
                         const int& flags, const bool& accumulate, PbrRaytraceResult& result);
};
