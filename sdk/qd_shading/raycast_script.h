#pragma once
// The hits of the shading helpers' ray cast, scripted per layer and pixel,
// and a record of every cast made on a prepared shading context. Shared by
// every thread; tests clear it between cases.

#include <vector>

#include "qd_geom/geometry_intersection.h"

class CtxShader;
class GasObject;
class ModuleLayer;
struct ModuleLightAccel;

class ShaderRaycastScript {
public:
    struct Cast {
        const ModuleLayer* layer = nullptr;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        float opacity_threshold = 0.0f;
        // Whether an item list was passed, and its length.
        bool has_items = false;
        unsigned int item_count = 0;
        bool cast_flag = false;
        bool flag_a = false;
        bool flag_b = false;
        unsigned int thread_index = 0;
        // The acceleration the shader's camera rays ran on at the cast, and
        // the shader's picking flag and light acceleration then.
        const GasObject* gas = nullptr;
        bool picking = false;
        const ModuleLightAccel* light_accel = nullptr;
    };

    // The records a ray through pixel (x, y) of layer meets, in any order
    // (the cast takes the nearest that counts, the first of equal
    // distances); replaces the pixel's earlier records, none clears them.
    static void set_hits(const ModuleLayer* layer, const int& x, const int& y,
                         const std::vector<GeometryIntersection>& hits);
    // The same for the layer's lights, which a cast meets only when its
    // shading context carries a light acceleration (CtxShader::m_light_accel).
    static void set_light_hits(const ModuleLayer* layer, const int& x, const int& y,
                               const std::vector<GeometryIntersection>& hits);
    // Every scripted hit and recorded cast; prepared shading contexts stay.
    static void clear();
    // The casts since the last clear, in the order made.
    static std::vector<Cast> get_casts();
    // The layer a shading context is prepared for, or null.
    static const ModuleLayer* get_prepared_layer(const CtxShader& shader);
};
