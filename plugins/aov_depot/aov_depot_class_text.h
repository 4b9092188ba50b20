#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_aov_depot_class_text();
