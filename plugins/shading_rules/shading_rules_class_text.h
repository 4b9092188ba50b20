#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_shading_rules_class_text();
