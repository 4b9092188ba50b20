#pragma once
// Where the members of a callbacks table sit: a table is its virtual table
// pointer followed by function pointers, and the member at position p is
// the pointer at byte 8 p. Plug-ins set members by position (the same
// position in every class of a kind), so these numbers are the contract.

// The positions a material class's table has (physical materials among
// them). The physical-material table (qd_pbr_modules) keeps 41 to 46 at
// their bytes whatever the material table before them holds; the module
// and material members before 41 are the module library's to place.
struct ModuleMaterialPositions {
    enum : unsigned int {
        CREATE_MODULE = 1,
        DESTROY_MODULE = 2,
        MODULE_CONSTRUCTOR = 3,
        CREATE_MODULE_DATA = 5,
        DESTROY_MODULE_DATA = 6,
        ON_ATTRIBUTE_CHANGE = 7,
        ON_DESERIALIZE_OBJECT = 10,
        ON_PRE_DESERIALIZE_OBJECT = 12,
        CREATE_ODA = 21,
        CREATE_CLASS_EVAL_DATA = 26,
        DESTROY_CLASS_EVAL_DATA = 27,
        SHADE_BASIC = 38,
        GET_AOVS = 39,
        PRE_INTEGRATE = 41,
        CONFIGURE = 42,
        POST_INTEGRATE = 43,
        GET_SAMPLING_MAX_DEPTH = 44,
        PRE_DEFERRED_SHADING_GROUP = 45,
        GET_DEFERRED_SHADING_DATA = 46
    };
};
