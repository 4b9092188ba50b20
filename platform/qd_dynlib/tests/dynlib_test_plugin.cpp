// Exports for the DsoFile tests.
#include <string>

extern "C" int dynlib_test_answer()
{
    return 42;
}

// A static of the library; its text stays readable while the library is mapped.
extern "C" const char* dynlib_test_text()
{
    static const std::string text("held by the library");
    return text.c_str();
}

extern "C" {
int dynlib_test_counter = 7;
}
