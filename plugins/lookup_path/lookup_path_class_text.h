#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_lookup_path_class_text();
