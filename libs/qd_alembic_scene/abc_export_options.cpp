/*
 * Copies and moves the settings of an export and turns a compatibility mode into its property
 * flags. The copy and move members handle the file name and the reserved values themselves and
 * leave the other fields to copy_fields. A new plain field must therefore be added to copy_fields,
 * or copies will silently miss it. Pointers are copied as they are, so a copy refers to the same
 * application, context and layer.
 */
#include "qd_alembic_scene/abc_export_options.h"

#include <utility>

AbcExportOptions::AbcExportOptions(OfApp* application) : application(application) {}

AbcExportOptions::AbcExportOptions(const AbcExportOptions& other)
    : application(other.application), filename(other.filename), reserved_values(other.reserved_values)
{
    copy_fields(other);
}

AbcExportOptions::AbcExportOptions(AbcExportOptions&& other) noexcept
    : application(other.application), filename(std::move(other.filename)),
      reserved_values(std::move(other.reserved_values))
{
    copy_fields(other);
    // Emptied explicitly, so the source's state does not depend on what moving these types leaves
    // behind.
    other.filename = CoreString();
    other.reserved_values.clear();
}

AbcExportOptions& AbcExportOptions::operator=(const AbcExportOptions& other)
{
    if (this == &other) return *this;
    filename = other.filename;
    reserved_values = other.reserved_values;
    copy_fields(other);
    return *this;
}

AbcExportOptions& AbcExportOptions::operator=(AbcExportOptions&& other) noexcept
{
    // Without this test a self-move would empty the object's own name and reserved values below.
    if (this == &other) return *this;
    filename = std::move(other.filename);
    reserved_values = std::move(other.reserved_values);
    other.filename = CoreString();
    other.reserved_values.clear();
    copy_fields(other);
    return *this;
}

AbcExportOptions::~AbcExportOptions() = default;

void AbcExportOptions::copy_fields(const AbcExportOptions& other)
{
    application = other.application;
    progress_bar = other.progress_bar;
    reserved_mode = other.reserved_mode;
    context = other.context;
    layer = other.layer;
    hierarchy_mode = other.hierarchy_mode;
    reserved_option = other.reserved_option;
    start_frame = other.start_frame;
    end_frame = other.end_frame;
    transfer_source_data = other.transfer_source_data;
    retime_source_data = other.retime_source_data;
    one_file_per_frame = other.one_file_per_frame;
    export_combiners = other.export_combiners;
    export_scatterers = other.export_scatterers;
    scattered_object_mode = other.scattered_object_mode;
    export_particle_properties = other.export_particle_properties;
    fill_sparse_properties = other.fill_sparse_properties;
    promote_to_geometry_parameter = other.promote_to_geometry_parameter;
    bake_indexed_properties = other.bake_indexed_properties;
}

// One unsigned comparison covers both ends: 1 gives 0 and 2 gives 1, while 0 wraps to 4294967295
// and -1 to 4294967294.
bool AbcExportOptions::get_bake_indexed_properties(PropertiesCompatibilityMode mode)
{
    // Modes 1 and 2; any other value, negative ones included, is not.
    return static_cast<uint32_t>(mode) - 1u <= 1u;
}

bool AbcExportOptions::get_fill_sparse_properties(PropertiesCompatibilityMode mode)
{
    return get_bake_indexed_properties(mode);
}

bool AbcExportOptions::get_promote_to_geometry_parameter(PropertiesCompatibilityMode mode)
{
    return mode != PROPERTIES_COMPATIBILITY_MODE_PLAIN;
}
