#pragma once
// The built-in material plug-in's entry point and the fifteen classes it
// registers, in their order: each entry's registration takes the class-
// definition text, which is the entry's own.

#include "qd_base/core_vector.h"

class OfApp;
class OfClass;

struct BuiltinMaterial {
    const char* name;
    void (*register_class)(OfApp& app, CoreVector<OfClass*>& classes, const char* text);
    const char* (*class_text)();
};

constexpr unsigned int s_builtin_material_count = 15;
extern const BuiltinMaterial s_builtin_materials[s_builtin_material_count];

// Registers each entry with its text, in order; a refused text leaves that
// class out and the others in.
void register_builtin_materials(OfApp& app, CoreVector<OfClass*>& classes, const BuiltinMaterial* materials,
                                const unsigned int& count);

extern "C" __attribute__((visibility("default"))) void on_register_module(OfApp& app, CoreVector<OfClass*>& classes);
