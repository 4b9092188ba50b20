#pragma once
// The record of memory and object statistics that the application fills,
// and its fixed-layout text report. Sizes are bytes, counts plain counts.

#include "qd_base/core_string.h"

struct SysStatMemory {
    unsigned long long total = 0;
    unsigned long long peak = 0;
    unsigned long long unaccounted = 0;
    unsigned long long available = 0;
};

struct SysStatApplication {
    unsigned long long core = 0;
    unsigned long long image_history = 0;
    unsigned long long widgets = 0;
    unsigned long long total_memory_size = 0;
};

struct SysStatSceneMemory {
    unsigned long long memory_size = 0;
    unsigned long long factory = 0;
    unsigned long long objects = 0;
    unsigned long long attributes = 0;
    unsigned long long modules = 0;
};

struct SysStatScene {
    SysStatSceneMemory memory;
    unsigned long long object_count = 0;
    unsigned long long attribute_count = 0;
    unsigned long long local_attribute_count = 0;
    unsigned long long attribute_value_count = 0;
};

struct SysStatResourceMemory {
    unsigned long long memory_size = 0;
    unsigned long long texture_cache = 0;
    unsigned long long streamed_texture_cache = 0;
    unsigned long long geometries = 0;
    unsigned long long accel_structures = 0;
    unsigned long long images = 0;
    unsigned long long reserved = 0;  // kept in the record, not shown in the report
    unsigned long long misc = 0;
};

struct SysStatResourceCount {
    unsigned long long resources_count = 0;
    unsigned long long geometry = 0;
    unsigned long long accel_structures = 0;
    unsigned long long images = 0;
    unsigned long long reserved = 0;  // kept in the record, not shown in the report
    unsigned long long misc = 0;
};

struct SysStatResource {
    SysStatResourceMemory memory;
    SysStatResourceCount count;
};

struct SysStatLiteResource {
    SysStatResourceMemory memory;
    SysStatResourceCount count;
};

class SysStatistic {
public:
    SysStatistic() = default;

    // The 47-line report.
    CoreString get_digest() const;
    // One decimal and a binary unit: 1025 -> "1.0 KiB". A count that is
    // exactly a power of 1024 shows in the unit below (1024 -> "1024.0 B").
    static CoreString get_readable_size(const unsigned long long& bytes);

    SysStatMemory memory;
    SysStatApplication application;
    SysStatScene scene;
    SysStatResource resources;
    SysStatLiteResource embedded_resources;
};
