// A plug-in module for the object framework's tests: it registers two
// classes from enciphered class-definition text (FixtureShape and
// FixtureShapeBox, which derives from it), with module objects.
#include "qd_modules/module_object.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object_factory.h"
#include "qd_text_parser/parser_cipher.h"

namespace {

const char* const s_shape_text =
    "class \"FixtureShape\" { category \"Fixtures\" doc \"A shape of the tests.\" double \"size\" { numeric_range yes 0 10 } }";
const char* const s_box_text = "class \"FixtureShapeBox\" \"FixtureShape\" { double[3] \"extent\" }";

// The text enciphered with the application's class-definition key, as a
// plug-in ships it.
CoreString encipher(const OfApp& app, const char* text)
{
    const CoreString plain(text);
    CoreArray<unsigned char> block;
    ParserCipher::encipher(plain.get_data(), plain.get_length(), app.get_class_definition_key(), block);
    CoreString hex;
    ParserCipher::to_hex(hex, block);
    return hex;
}

class FixtureShapeModule : public ModuleObject {};

ModuleObjectCallbacks s_shape_callbacks;
ModuleObjectCallbacks s_box_callbacks;

} // namespace

extern "C" void on_register_module(OfApp& app, CoreVector<OfClass*>& classes)
{
    OfClassFactory& factory = app.get_factory().get_classes();
    OfClass* shape = factory.add(encipher(app, s_shape_text).get_data());
    if (shape) {
        classes.add(shape);
        s_shape_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<FixtureShapeModule>;
        s_shape_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        shape->set_callbacks(s_shape_callbacks);
        s_shape_callbacks.init_parent_callbacks(*shape);
    }
    OfClass* box = factory.add(encipher(app, s_box_text).get_data());
    if (box) {
        classes.add(box);
        box->set_callbacks(s_box_callbacks);
        s_box_callbacks.init_parent_callbacks(*box);
    }
}

extern "C" int fixture_shape_marker() { return 42; }
