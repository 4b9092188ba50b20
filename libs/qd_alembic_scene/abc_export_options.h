#pragma once
// AbcExportOptions: every setting of one Alembic export (what, where, which
// frames, how hierarchies, Alembic-made objects, scatterers, combiners and
// geometry properties are written). The caller fills it and hands it to the
// export by const reference.

#include <cstdint>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"

class AppProgressBar;
class OfApp;
class OfContext;
class OfObject;

class AbcExportOptions {
public:
    enum PropertiesCompatibilityMode : int32_t {
        // Typed geometry parameters where possible; indexed kept indexed,
        // sparse kept sparse.
        PROPERTIES_COMPATIBILITY_MODE_DEFAULT = 0,
        // Typed geometry parameters where possible; indexed baked, sparse filled.
        PROPERTIES_COMPATIBILITY_MODE_BAKED = 1,
        // No typed geometry parameters; indexed baked, sparse filled.
        PROPERTIES_COMPATIBILITY_MODE_PLAIN = 2
    };
    enum SubDivMode : int32_t { SUBDIV_MODE_POLYMESH = 0, SUBDIV_MODE_SUBD = 1 };

    explicit AbcExportOptions(OfApp* application);
    AbcExportOptions(const AbcExportOptions& other);
    // Takes the name and the reserved values; the source keeps the rest.
    AbcExportOptions(AbcExportOptions&& other) noexcept;
    AbcExportOptions& operator=(const AbcExportOptions& other);
    AbcExportOptions& operator=(AbcExportOptions&& other) noexcept;
    ~AbcExportOptions();

    // The mode as the three property flags; a value outside the enumeration
    // reads as false, false, true.
    static bool get_bake_indexed_properties(PropertiesCompatibilityMode mode);
    static bool get_fill_sparse_properties(PropertiesCompatibilityMode mode);
    static bool get_promote_to_geometry_parameter(PropertiesCompatibilityMode mode);

    // Borrowed: the application gives the factory, its time and the Alembic
    // log level, and is disabled around an export.
    OfApp* application;
    AppProgressBar* progress_bar = nullptr;
    CoreString filename;
    uint32_t reserved_mode = 0;
    OfContext* context = nullptr;
    OfObject* layer = nullptr;
    CoreArray<uint64_t> reserved_values;
    // 0-4: how missing ancestors and the parents of Alembic-made objects
    // are written.
    uint32_t hierarchy_mode = 0;
    uint32_t reserved_option = 0;
    // The range, both ends written.
    int32_t start_frame = 0;
    int32_t end_frame = 0;
    bool transfer_source_data = false;
    bool retime_source_data = false;
    bool one_file_per_frame = false;
    bool export_combiners = true;
    bool export_scatterers = true;
    // 1: objects placed by a scatterer are written as box meshes.
    uint32_t scattered_object_mode = 0;
    bool export_particle_properties = true;
    bool fill_sparse_properties = false;
    bool promote_to_geometry_parameter = true;
    bool bake_indexed_properties = false;

private:
    void copy_fields(const AbcExportOptions& other);
};
