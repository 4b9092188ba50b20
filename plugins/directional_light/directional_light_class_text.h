#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_directional_light_class_text();
