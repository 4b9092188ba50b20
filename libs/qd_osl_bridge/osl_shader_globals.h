#pragma once
// The per-point record a running shader reads (the shading language's
// shader globals, field for field), the options of a trace call and the
// shading language's float matrix. The backend hands these to the
// shading-language library's own types; the renderer services and the tests
// use them directly.

#include <cstdint>

#include "qd_math/ruzuz_vec.h"

class OSLRendererServices;

// Row r, column c is m[r][c]; points are row vectors (translation in row 3).
struct OSLMatrix44 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct OSLShaderGlobals {
    RUzuzVec3<float> P, dPdx, dPdy, dPdz;
    RUzuzVec3<float> I, dIdx, dIdy;
    RUzuzVec3<float> N, Ng;
    float u = 0.0f, dudx = 0.0f, dudy = 0.0f;
    float v = 0.0f, dvdx = 0.0f, dvdy = 0.0f;
    RUzuzVec3<float> dPdu, dPdv;
    float time = 0.0f, dtime = 0.0f;
    RUzuzVec3<float> dPdtime;
    RUzuzVec3<float> Ps, dPsdx, dPsdy;
    void* renderstate = nullptr;
    void* tracedata = nullptr;
    void* objdata = nullptr;
    void* context = nullptr;
    OSLRendererServices* renderer = nullptr;
    const void* object2common = nullptr;
    const void* shader2common = nullptr;
    void* Ci = nullptr;
    float surfacearea = 0.0f;
    int32_t raytype = 0;
    int32_t flipHandedness = 0;
    int32_t backfacing = 0;
};

// What a shader's trace call asks for; only the distances are read.
struct OSLTraceOptions {
    float mindist = 0.0f;
    float maxdist = 1.0e30f;
    bool shade = false;
    const char* traceset = nullptr;
};
