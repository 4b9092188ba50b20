#pragma once

// The class text of "GeometryVoxels", enciphered with the build's class-definition key.
const char* get_geometry_voxels_class_text();
