#pragma once
// Random identifiers in the textual form of a version-4 UUID.

#include "qd_base/core_string.h"

// 36 characters: 8-4-4-4-12 lower-case hexadecimal digits, with the
// version digit 4 and the variant bits 10.
CoreString sys_create_uuid_v4();
