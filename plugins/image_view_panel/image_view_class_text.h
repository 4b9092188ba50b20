#pragma once
// The class-definition text of the image view class, enciphered at build
// time with the application's class-definition key, as hexadecimal text.

const char* get_image_view_class_text();
