#pragma once

// The class text of "FurGeometry", enciphered with the build's class-definition key.
const char* get_fur_geometry_class_text();
