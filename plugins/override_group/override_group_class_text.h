#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_override_group_class_text();
