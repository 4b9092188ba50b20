#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_legacy_material_class_text();
