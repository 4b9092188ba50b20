#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_filter_kernel_class_text();
