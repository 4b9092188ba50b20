/*
 * Turns a filled statistics record into a plain-text report, and single byte counts into short
 * strings with a binary unit. The report is built by appending to one string from top to bottom,
 * with each row passing through one of two helpers: byte amounts go through the unit table, counts
 * are appended as plain numbers. The unit table is shared by all conversions and is built on first
 * use. Nothing here measures or adds up memory; the figures appear as the record holds them.
 */
#include "qd_system/sys_statistic.h"

#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_units.h"

namespace {

// Factors are megabytes per unit, so the megabyte row is 1.0 and a gigabyte is 1024.0. The table
// is a function-local static: it is built once, even if several threads ask first, and the
// returned reference stays valid for later calls.
const CoreVector<RUzuzUnits::UnitType>& memory_units()
{
    static const CoreVector<RUzuzUnits::UnitType> s_types = []() {
        CoreVector<RUzuzUnits::UnitType> types;
        // The byte factor is the decimal as written, slightly below 2^-20.
        RUzuzUnits::add_unit(types, "memory", "memory", "byte", 9.536743164e-07, "B");
        // 1024 bytes times the byte factor gives 0.0009765624999936, just under this factor, while
        // 1025 bytes lands above it. Changing either number moves the point where the unit
        // switches.
        RUzuzUnits::add_unit(types, "memory", "memory", "kilobyte", 0.0009765625, "KiB");
        RUzuzUnits::add_unit(types, "memory", "memory", "megabyte", 1.0, "MiB");
        RUzuzUnits::add_unit(types, "memory", "memory", "gigabyte", 1024.0, "GiB");
        RUzuzUnits::add_unit(types, "memory", "memory", "terabyte", 1048576.0, "TiB");
        return types;
    }();
    return s_types;
}

// The label brings its own indentation, padding and equals sign; nothing is inserted between it
// and the value, so column alignment rests on the literals passed in.
void size_line(CoreString& out, const char* label, const unsigned long long& bytes)
{
    out += label;
    out += SysStatistic::get_readable_size(bytes);
    out += "\n";
}

void count_line(CoreString& out, const char* label, const unsigned long long& count)
{
    out += label;
    out += count;
    out += "\n";
}

}  // namespace

CoreString SysStatistic::get_readable_size(const unsigned long long& bytes)
{
    // The names must match the table's rows, since "byte" tells which factor applies to the input.
    // For example, 1536 bytes are about 0.00146 megabytes, which is 1.5 KiB.
    return RUzuzUnits::get_value_with_unit_from_value(memory_units(), static_cast<double>(bytes), 0.0f, "memory",
                                                      "memory", "byte", RUzuzUnits::FORMAT_FLOAT, 1);
}

CoreString SysStatistic::get_digest() const
{
    const char* const rule = "    ---------------------\n";
    CoreString out;
    out += "Memory\n------\n";
    size_line(out, "    application           = ", application.total_memory_size);
    size_line(out, "    scene                 = ", scene.memory.memory_size);
    size_line(out, "    resources             = ", resources.memory.memory_size);
    size_line(out, "    embedded resources    = ", embedded_resources.memory.memory_size);
    out += rule;
    // Read from the record, not summed from the rows above, so these rows need not add up to it.
    size_line(out, "    total                 = ", memory.total);
    size_line(out, "    peak                  = ", memory.peak);
    out += rule;
    size_line(out, "    unaccounted           = ", memory.unaccounted);
    out += rule;
    size_line(out, "    available             = ", memory.available);
    out += "Application\n-----------\n";
    // The same field as the first row of the report, so the two always agree.
    size_line(out, "    total memory size     = ", application.total_memory_size);
    size_line(out, "        core              = ", application.core);
    size_line(out, "        image history     = ", application.image_history);
    size_line(out, "        widgets           = ", application.widgets);
    out += "Scene\n-----\n";
    size_line(out, "    memory size           = ", scene.memory.memory_size);
    size_line(out, "        objects           = ", scene.memory.objects);
    size_line(out, "        attributes        = ", scene.memory.attributes);
    size_line(out, "        modules           = ", scene.memory.modules);
    size_line(out, "        factory           = ", scene.memory.factory);
    out += rule;
    count_line(out, "    object count          = ", scene.object_count);
    count_line(out, "    attribute count       = ", scene.attribute_count);
    count_line(out, "    local attribute count = ", scene.local_attribute_count);
    count_line(out, "    attribute value count = ", scene.attribute_value_count);
    out += "Resources\n---------\n";
    size_line(out, "    memory size                = ", resources.memory.memory_size);
    size_line(out, "        geometries             = ", resources.memory.geometries);
    size_line(out, "        accel structures       = ", resources.memory.accel_structures);
    size_line(out, "        images                 = ", resources.memory.images);
    size_line(out, "        streamed texture cache = ", resources.memory.streamed_texture_cache);
    size_line(out, "        texture cache          = ", resources.memory.texture_cache);
    size_line(out, "        misc                   = ", resources.memory.misc);
    out += rule;
    count_line(out, "    resources count       = ", resources.count.resources_count);
    count_line(out, "        geometry          = ", resources.count.geometry);
    count_line(out, "        accel structures  = ", resources.count.accel_structures);
    count_line(out, "        images            = ", resources.count.images);
    count_line(out, "        misc              = ", resources.count.misc);
    out += "Embedded resources\n------------------\n";
    // Only the overall size is shown here, without the breakdown given for the other resources,
    // and the counts below stop at geometry.
    size_line(out, "    memory size           = ", embedded_resources.memory.memory_size);
    out += rule;
    count_line(out, "    resources count       = ", embedded_resources.count.resources_count);
    count_line(out, "        geometry          = ", embedded_resources.count.geometry);
    return out;
}
