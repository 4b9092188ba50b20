#pragma once
// The enciphered class-definition text, as hexadecimal (made at build time).

const char* get_subsample_filter_class_text();
