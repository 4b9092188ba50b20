#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_framework_init_class_text();
