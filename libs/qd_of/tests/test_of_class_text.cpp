// Class-definition text: class entries of every shape with their keys, the
// attribute declarations with their hint and type words and settings, the
// messages of malformed text, enciphered text, and the writer read back.
#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_action.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_cipher.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// Each test gets its own application with a single class, Base, already registered. Definitions in
// the tests can derive from it, and the malformed ones use it as a valid base to reach the checks
// that come after the base name.
class OfClassTextTest : public ::testing::Test {
protected:
    // The members are initialised before the constructor body runs, so app is ready here although
    // it is declared last.
    OfClassTextTest() { classes().add("Base", "", 0); }
    OfClassFactory& classes() { return app.get_factory().get_classes(); }
    // Gives the new class, or null when the text is refused. Tests use ASSERT_TRUE on the result
    // before touching the class, because a null pointer would end the whole test program and not
    // just the one test.
    OfClass* read(const char* text) { return classes().add_from_cid(text); }
    OfTestApp app;
};

TEST_F(OfClassTextTest, ClassEntriesOfEveryShape)
{
    // A name alone is a complete definition; neither a base nor a group is needed.
    OfClass* plain = read("class \"Plain\"");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_base_class(), nullptr);
    CoreSet<const OfClass*> root;
    classes().get_category_classes("", root);
    EXPECT_FALSE(root.contains(plain));  // no class group: outside the category tree

    OfClass* with_base = read("class \"Child\" \"Base\"");
    ASSERT_TRUE(with_base);
    EXPECT_EQ(with_base->get_base_class(), classes().exists("Base"));
    EXPECT_EQ(with_base->get_base_name(), "Base");

    // With two values the second may be a base name, as above, or a group, as here. A group in
    // that place leaves the class without a base.
    OfClass* grouped = read("class \"Grouped\" { doc \"A thing.\" category \"Tools/Misc\" }");
    ASSERT_TRUE(grouped);
    EXPECT_EQ(grouped->get_base_class(), nullptr);
    EXPECT_EQ(grouped->get_class_doc(false), "A thing.");
    classes().get_category_classes("/Tools/Misc", root);
    EXPECT_TRUE(root.contains(grouped));

    // The keys of the class group may stand in one run without separators, and a declaration such
    // as "size" may follow them. In the alias list the number 3 is passed over, which leaves the
    // two aliases F1 and F2.
    OfClass* full = read(
        "class \"Full\" \"Base\" {\n"
        "  abstract yes embedded_only no doc \"Full doc.\" aliases \"F1\" 3 \"F2\" ui_weight 2.5\n"
        "  default_name \"fully\" #version 1.5 icon \"full.png\" category \"Shapes\" ui_name \"Full Shape\"\n"
        "  double \"size\"\n"
        "}");
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->is_abstract());
    EXPECT_FALSE(full->is_embedded_only());
    EXPECT_EQ(full->get_aliases().get_count(), 2u);
    EXPECT_EQ(classes().exists("F2"), full);
    EXPECT_EQ(full->get_ui_weight(), 2.5);
    EXPECT_EQ(full->get_object_default_name(), "fully");
    EXPECT_EQ(full->get_version().get_value(), 1.5);
    EXPECT_EQ(full->get_icon_file(), "full.png");
    EXPECT_EQ(full->get_category(), "Shapes");
    // An explicit ui_name replaces the name derived from the class name. Grouped, which gives
    // none, keeps the derived one.
    EXPECT_EQ(full->get_ui_name(), "Full Shape");
    EXPECT_EQ(grouped->get_ui_name(), "Grouped");
    ASSERT_NE(full->attribute_exists("size"), nullptr);
}

TEST_F(OfClassTextTest, ClassGroupValueFormsThatAreIgnored)
{
    // The keys are known but their values have the wrong form. Such a key is dropped without
    // failing the class: the flag, weight and doc keep their defaults.
    OfClass* cls = read("class \"Loose\" { abstract yes no ui_weight 5 doc 3 }");
    ASSERT_TRUE(cls);
    EXPECT_FALSE(cls->is_abstract());  // exactly one boolean
    EXPECT_EQ(cls->get_ui_weight(), 0.0);  // an integer weight is not accepted
    EXPECT_EQ(cls->get_class_doc(false), "");
    // The dropped keys are not taken for attribute declarations either, so the class ends up with
    // no attributes.
    EXPECT_EQ(cls->get_attribute_count(), 0u);
}

// One expected attribute. Rows are matched with the class by position, so they have to stand in
// the order of the declarations in the text.
struct AttrExpectation {
    const char* name;
    OfAttr::Type type;
    OfAttr::Container container;
    OfAttr::VisualHint hint;
    // Number of values right after the read, before anything is assigned.
    unsigned int value_count;
};

TEST_F(OfClassTextTest, DeclarationsTakeTypeContainerHintAndCount)
{
    // The count comes from different places: brackets state it (4), a list starts with 0,
    // array<long> starts with 1, and the colour words bring their own, 3 for color, 4 for rgba and
    // 2 for la.
    OfClass* cls = read(
        "class \"Decl\" {\n"
        "  bool \"b\" long \"l\" string \"s\" file \"f\" reference \"r\" object \"o\" curve \"c\" action \"a\"\n"
        "  double[4] \"arr\"\n"
        "  list<double> \"lst\"\n"
        "  array<long> \"tarr\"\n"
        "  color \"col\" rgba \"rgba\" l \"lum\" la \"la\" percentage \"pct\" enum \"e\" gradient \"g\" frame \"fr\"\n"
        "}");
    ASSERT_TRUE(cls);
    const AttrExpectation expected[] = {
        {"b", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"l", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"s", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"f", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"r", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"o", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 0},  // no embedded object yet
        {"c", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"a", OfAttr::TYPE_ACTION, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"arr", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, 4},
        {"lst", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, 0},
        {"tarr", OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, 1},
        {"col", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_COLOR, 3},
        {"rgba", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_RGBA, 4},
        {"lum", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_L, 1},
        {"la", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_LA, 2},
        {"pct", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_PERCENTAGE, 1},
        {"e", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM, 1},  // stored as labels
        {"g", OfAttr::TYPE_CURVE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_GRADIENT, 1},
        {"fr", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_FRAME, 1},
    };
    // Stops the test when the numbers differ, since the loop below uses the class's count to index
    // the table. Both are 19 here.
    ASSERT_EQ(cls->get_attribute_count(), sizeof(expected) / sizeof(expected[0]));
    for (unsigned int i = 0; i < cls->get_attribute_count(); ++i) {
        const OfAttr* attr = cls->get_attribute(i);
        const AttrExpectation& e = expected[i];
        EXPECT_EQ(attr->get_name(), e.name);
        EXPECT_EQ(attr->get_type(), e.type) << e.name;
        EXPECT_EQ(attr->get_container(), e.container) << e.name;
        EXPECT_EQ(attr->get_visual_hint(), e.hint) << e.name;
        EXPECT_EQ(attr->get_value_count(), e.value_count) << e.name;
        // An attribute declared outside an attribute_group lands in the group "general".
        EXPECT_EQ(attr->get_group_name(), "general") << e.name;
        EXPECT_FALSE(attr->has_actions()) << e.name;  // outside a group an action declares no action
    }
}

TEST_F(OfClassTextTest, SettingsGroupsSetFlagsRangesAndFilters)
{
    CoreLogCapture log(2);
    // Settings are read by the kind of attribute they stand in: the word "filter" names an enum
    // type, object classes or a scripting language depending on the declaration. Some entries are
    // deliberately malformed, to show which ones are dropped and which are reported.
    OfClass* cls = read(
        "class \"Set\" {\n"
        "  double \"r\" { numeric_range yes 0 10 ui_range_min yes 2 ui_range_max yes 8 saveable no read_only yes }\n"
        "  double \"flagonly\" { numeric_range yes }\n"
        "  double \"notbool\" { numeric_range 1 0 10 }\n"
        "  double \"tex\" { texturable yes \"multiply\" }\n"
        "  double \"tex2\" { texturable yes \"sideways\" }\n"
        "  string \"pick\" { preset \"Low\" \"1\" preset \"High\" \"9\" preset \"Odd\" }\n"
        "  enum \"mode\" { preset \"X\" \"1\" filter \"modes\" }\n"
        "  group \"grp\" { filter \"Light\" \"Camera\" }\n"
        "  reference \"ref\" { filter \"Geometry\" context \"project://\" group_filter \"G\" null_label \"none\" }\n"
        "  script \"code\" { filter \"python\" }\n"
        "  filename_open \"path\" { extension \"abc\" \"usd\" }\n"
        "  double \"dirty\" { input \"motion\" \"shading_light\" output \"bogus\" doc \"Dirty doc.\" unit_base \"m\" }\n"
        "  double \"act\" { action \"reload\" }\n"
        "}");
    ASSERT_TRUE(cls);
    double min = 0, max = 0;
    const OfAttr* r = cls->get_attribute("r");
    r->get_numeric_range(min, max);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 10.0);
    r->get_numeric_ui_range(min, max);
    EXPECT_EQ(min, 2.0);  // the first setter reset the other end, the second kept the first
    EXPECT_EQ(max, 8.0);
    // The flags are compared as a whole, so missing ones count too: "saveable no" must leave no
    // saveable flag. The last two flags in the list are not set by the text and come from the
    // defaults.
    EXPECT_EQ(r->get_flags(), OfAttr::FLAG_NUMERIC_RANGE | OfAttr::FLAG_UI_RANGE | OfAttr::FLAG_READ_ONLY |
                                  OfAttr::FLAG_DG_ACTIVE | OfAttr::FLAG_ALLOW_EXPRESSION);

    cls->get_attribute("flagonly")->get_numeric_range(min, max);
    EXPECT_TRUE(cls->get_attribute("flagonly")->get_flags() & OfAttr::FLAG_NUMERIC_RANGE);
    EXPECT_EQ(max, 1.0);  // the declaration's default range
    // The setting starts with the number 1 where a boolean is expected, so it is dropped whole:
    // neither the flag nor the range 0 to 10 is taken.
    EXPECT_EQ(cls->get_attribute("notbool")->get_flags(), OfAttr::s_default_flags);
    EXPECT_EQ(cls->get_attribute("tex")->get_texture_mode(), OfAttr::TEXTURE_MODE_MULTIPLY);
    // An unknown mode word does not turn the setting into an error; the mode is then
    // TEXTURE_MODE_REPLACE.
    EXPECT_EQ(cls->get_attribute("tex2")->get_texture_mode(), OfAttr::TEXTURE_MODE_REPLACE);
    // Three presets are written, but "Odd" has a label without a value and is dropped, which
    // leaves 2.
    EXPECT_EQ(cls->get_attribute("pick")->get_preset_count(), 2u);
    EXPECT_EQ(cls->get_attribute("pick")->get_preset_value(1), "9");
    EXPECT_EQ(cls->get_attribute("mode")->get_preset_count(), 0u);  // enum attributes take no presets
    EXPECT_EQ(cls->get_attribute("mode")->get_enum_type(), "modes");
    const CoreVector<CoreString>& groups = cls->get_attribute("grp")->get_object_filters();
    // For a group attribute the class "Group" is put in front of the classes named in the filter.
    EXPECT_EQ(std::vector<CoreString>(groups.begin(), groups.end()), (std::vector<CoreString>{"Group", "Light", "Camera"}));
    const OfAttr* ref = cls->get_attribute("ref");
    EXPECT_EQ(ref->get_context_filter(), "project://");
    EXPECT_EQ(ref->get_group_filter(), "G");
    EXPECT_EQ(ref->get_null_label(), "none");
    EXPECT_EQ(cls->get_attribute("code")->get_scripting_filter(), "python");
    EXPECT_EQ(cls->get_attribute("path")->get_filename_extensions().get_count(), 2u);
    const OfAttr* dirty = cls->get_attribute("dirty");
    // The two input words are combined into one number. The unknown output word adds nothing, so
    // the output value is 0 and the word is reported in the log.
    EXPECT_EQ(dirty->get_def_input_dirtiness(), 39);
    EXPECT_EQ(dirty->get_def_output_dirtiness(), 0);
    EXPECT_EQ(cls->get_attr_doc("dirty", false), "Dirty doc.");
    EXPECT_EQ(cls->get_unit_base("dirty", false), "m");
    ASSERT_EQ(cls->get_attribute("act")->get_actions().get_count(), 1u);
    EXPECT_EQ(cls->get_attribute("act")->get_actions()[0]->get_name(), "reload");
    // The unknown dirtiness word is the one mistake in this text that gets a message. The number
    // in place of a boolean, the unknown texture mode and the preset without a value are passed
    // over silently.
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"Unknown dirtiness type: 'bogus'.\n"});
}

TEST_F(OfClassTextTest, SettingsBeforeAndAfterAValueEntryAreRead)
{
    // The value stands in the middle of the settings. The entries behind it must still be read as
    // settings and must not be swallowed as further values: "read_only yes" after the value and
    // the doc still takes effect.
    OfClass* cls = read("class \"Around\" {\n"
                        "  double \"v\" { numeric_range yes 0 5 value 2 doc \"After.\" read_only yes }\n"
                        "  string \"s\" { value \"x\" preset \"A\" \"a\" }\n"
                        "}");
    ASSERT_TRUE(cls);
    const OfAttr* v = cls->get_attribute("v");
    // The text has the integer 2, which a double attribute accepts as 2.0.
    EXPECT_EQ(v->get_double(), 2.0);
    EXPECT_EQ(v->get_numeric_range_max(), 5.0);
    EXPECT_TRUE(v->get_flags() & OfAttr::FLAG_READ_ONLY);
    EXPECT_EQ(cls->get_attr_doc("v", false), "After.");
    const OfAttr* s = cls->get_attribute("s");
    EXPECT_EQ(s->get_string(), "x");
    ASSERT_EQ(s->get_preset_count(), 1u);
    EXPECT_EQ(s->get_preset_value(0), "a");
}

TEST_F(OfClassTextTest, AttributeGroupsSetsAndDependencies)
{
    // Read first because Kid needs it as a base, and before the log capture because it has nothing
    // to do with the messages checked below.
    read("class \"Parent\" { double \"inherited\" double \"other\" }");
    CoreLogCapture log(2);
    // The text refers both forwards and to names that do not exist: "src" depends on "dst", which
    // is declared after it, and on "nothing"; one "set" names an attribute that neither class has.
    // Neither unknown name makes the class fail.
    OfClass* cls = read(
        "class \"Kid\" \"Parent\" {\n"
        "  attribute_group \"look\" { doc \"Looks.\" collapsed yes ui_weight 3.0 double \"shine\" action \"bake\" }\n"
        "  double \"src\" { depends_on \"dst\" \"nothing\" }\n"
        "  double \"dst\"\n"
        "  set \"inherited\" { hidden yes doc \"Overridden doc.\" }\n"
        "  set \"missing\" { hidden yes }\n"
        "}");
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->get_attribute("shine")->get_group_name(), "look");
    EXPECT_EQ(cls->get_group_doc("look", false), "Looks.");
    EXPECT_TRUE(cls->is_group_ui_collapsed("look", false));
    double weight = 0;
    EXPECT_TRUE(cls->is_group_ui_weighted("look", weight, false));
    EXPECT_EQ(weight, 3.0);
    ASSERT_EQ(cls->get_attribute("bake")->get_actions().get_count(), 1u);  // inside a group an action declares one

    const OfAttr* dst = cls->get_attribute("dst");
    // The link is stored on the attribute that is depended upon: dst lists src, although
    // depends_on is written in src.
    ASSERT_EQ(dst->get_dependency_count(), 1u);
    EXPECT_EQ(dst->get_dependency(0), cls->get_attribute("src"));

    const OfAttr* inherited = cls->get_attribute("inherited");
    EXPECT_TRUE(inherited->get_flags() & OfAttr::FLAG_HIDDEN);
    EXPECT_TRUE(inherited->is_initialized());
    // The "set" entry changes the attribute as Kid has it. The attribute of the same name in
    // Parent must stay as it was declared.
    EXPECT_FALSE(classes().exists("Parent")->get_attribute("inherited")->get_flags() & OfAttr::FLAG_HIDDEN);
    EXPECT_EQ(cls->get_attr_doc("inherited", false), "Overridden doc.");
    // The order of the messages shows the order of the passes. "nothing" stands earlier in the
    // text than "missing" but is reported after it, because "set" entries are applied before
    // dependencies are resolved.
    EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{
                                   "OfItem.get_attribute: OfItem 'protos://Kid_Proto': unknown attribute 'missing'\n",
                                   "OfItem.get_attribute: OfItem 'protos://Kid_Proto': unknown attribute 'nothing'\n"}));
}

TEST_F(OfClassTextTest, DeclarationWordsReadAgainAndAgainKeepTheirMeaning)
{
    // More words than a reader could keep at hand, each met three times in
    // turn, and words that are none between them.
    struct Word {
        const char* word;
        OfAttr::Type type;
        OfAttr::Container container;
        OfAttr::VisualHint hint;
    };
    // The position in this table is part of the test: it goes into the attribute names and is used
    // to find the expected row again.
    const Word words[] = {
        {"bool", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"long", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"double", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"string", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"file", OfAttr::TYPE_FILE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT},
        {"color", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_COLOR},
        {"percentage", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_PERCENTAGE},
        {"frame", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_FRAME},
        {"l", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_L},
        {"la", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_LA},
        {"enum", OfAttr::TYPE_STRING, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_ENUM},
    };
    // Three rounds over 11 words give 33 attributes with distinct names, from "w0_0" to "w2_10".
    // Distinct names matter, because a repeated name would count as a second declaration of the
    // same attribute.
    std::string text = "class \"Words\" {\n";
    for (int round = 0; round < 3; ++round)
        for (unsigned int i = 0; i < sizeof(words) / sizeof(words[0]); ++i)
            text += std::string("  ") + words[i].word + " \"w" + std::to_string(round) + "_" + std::to_string(i) + "\"\n";
    text += "}";
    OfClass* cls = read(text.c_str());
    ASSERT_TRUE(cls);
    ASSERT_EQ(cls->get_attribute_count(), 3 * sizeof(words) / sizeof(words[0]));
    for (unsigned int k = 0; k < cls->get_attribute_count(); ++k) {
        const OfAttr* attr = cls->get_attribute(k);
        // Attributes keep the order of the text, so the remainder finds the word: attribute 14 is
        // "w1_3", and 14 % 11 = 3 is the row of "string".
        const Word& w = words[k % (sizeof(words) / sizeof(words[0]))];
        EXPECT_EQ(attr->get_type(), w.type) << attr->get_name().get_data();
        EXPECT_EQ(attr->get_container(), w.container) << attr->get_name().get_data();
        EXPECT_EQ(attr->get_visual_hint(), w.hint) << attr->get_name().get_data();
    }
    // "vector" comes up three times, with other unknown words between, so a word refused once must
    // be refused again. "doubles" checks that a known word with a letter added is not taken for
    // the known one.
    for (const char* unknown : {"vector", "doubles", "vector", "matrix", "points", "basis", "vector"}) {
        CoreLogCapture log(2);
        EXPECT_EQ(read((std::string("class \"Bad\" { ") + unknown + " \"v\" }").c_str()), nullptr) << unknown;
        // The column is counted from 1: the text before the declaration, up to and including the
        // space after the brace, is 14 characters long.
        EXPECT_EQ(log.get_texts(), (std::vector<CoreString>{CoreString("OfClassFactory.add: (1:15) Unknown attribute type ('") +
                                                            unknown + "').\n"}))
            << unknown;
        // A correct class is read right after each failure, to show that the refused word does not
        // disturb the known ones. The repeats of "vector" define the same class again, which
        // replaces the earlier one.
        OfClass* good = read((std::string("class \"Good_") + unknown + "\" { double \"d\" long \"n\" }").c_str());
        ASSERT_TRUE(good) << unknown;
        EXPECT_EQ(good->get_attribute("d")->get_type(), OfAttr::TYPE_DOUBLE) << unknown;
        EXPECT_EQ(good->get_attribute("n")->get_type(), OfAttr::TYPE_LONG) << unknown;
    }
}

// A text that must be refused, with the complete list of messages it logs, in order. An additional
// message fails the test just as a missing one does.
struct BadText {
    const char* text;
    std::vector<CoreString> messages;
};

TEST_F(OfClassTextTest, MalformedTextFailsWithItsMessage)
{
    // Positions are line and column, counted from 1. Faults of the class entry itself point to its
    // start, 1:1, and faults of a declaration to the start of that declaration. A class key with
    // an unusable value or met a second time is read as a declaration: "ui_weight 5" in an
    // attribute group fails on its name, while "ui_weight "w"" has a valid name and so fails on
    // its type.
    const BadText cases[] = {
        {"class 3", {"OfClassFactory.add: (1:1) Invalid class name.\n"}},
        {"class \"A\" 3", {"OfClassFactory.add: (1:1) Invalid value types.\n"}},
        {"class \"A\" 3 { }", {"OfClassFactory.add: (1:1) Invalid base class name.\n"}},
        {"class \"A\" \"Base\" 3", {"OfClassFactory.add: (1:1) Invalid class definition group.\n"}},
        {"class \"A\" \"Base\" \"C\" \"D\"", {"OfClassFactory.add: (1:1) Wrong number of values.\n"}},
        {"class \"A\" \"Gone\"",
         {"OfClassFactory.add: Class A, failed to find declaration of base class 'Gone'.\n",
          "OfClassFactory.add: Failed to create class 'A'.\n"}},
        {"class \"A\" {\n  double\n}", {"OfClassFactory.add: (2:3) Wrong number of values.\n"}},
        {"class \"A\" { double \"x\" \"y\" \"z\" }", {"OfClassFactory.add: (1:13) Wrong number of values.\n"}},
        {"class \"A\" { double 4 }", {"OfClassFactory.add: (1:13) Attribute name type mismatch.\n"}},
        {"class \"A\" { vector \"v\" }", {"OfClassFactory.add: (1:13) Unknown attribute type ('vector').\n"}},
        {"class \"A\" { default \"v\" }", {"OfClassFactory.add: (1:13) Unknown attribute type ('default').\n"}},
        {"class \"A\" { bag<double> \"v\" }", {"OfClassFactory.add: (1:13) Unknown attribute container ('bag').\n"}},
        {"class \"A\" { color[3] \"v\" }",
         {"OfClassFactory.add: (1:13) Attribute type 'color' already defines a container.\n"}},
        {"class \"A\" { list<color> \"v\" }",
         {"OfClassFactory.add: (1:13) Attribute type 'color' already defines a container.\n"}},
        {"class \"A\" { double \"v\" 5 }", {"OfClassFactory.add: (1:13) Invalid attribute definition group.\n"}},
        {"class \"A\" { icon \"a.png\" icon \"b.png\" }", {"OfClassFactory.add: (1:26) Unknown attribute type ('icon').\n"}},
        {"class \"A\" { attribute_group \"g\" { ui_weight 5 } }",
         {"OfClassFactory.add: (1:35) Attribute name type mismatch.\n"}},
        {"class \"A\" { attribute_group \"g\" { ui_weight \"w\" } }",
         {"OfClassFactory.add: (1:35) Unknown attribute type ('ui_weight').\n"}},
        {"class \"A\" { double[99999999] \"huge\" }", {"OfClassFactory.add: (1:13) Wrong number of values.\n"}},
    };
    for (const BadText& c : cases) {
        // A new capture for each text, so that the messages of one case do not show up in the
        // next.
        CoreLogCapture log(2);
        EXPECT_EQ(read(c.text), nullptr) << c.text;
        EXPECT_EQ(log.get_texts(), c.messages) << c.text;
        EXPECT_EQ(classes().exists("A"), nullptr) << c.text;  // a failed read leaves no class behind
    }
}

TEST_F(OfClassTextTest, BadAttributeGroupIsSkippedAndReadingGoesOn)
{
    CoreLogCapture log(1);
    // The bad group costs only itself: unlike a bad declaration, which makes the whole read fail,
    // it is logged and skipped, and the class is still created with the attribute that follows.
    OfClass* cls = read("class \"A\" { attribute_group 3 double \"after\" }");
    ASSERT_TRUE(cls);
    EXPECT_NE(cls->attribute_exists("after"), nullptr);
    EXPECT_EQ(log.get_texts(),
              std::vector<CoreString>{"OfCid.deserialize_attrs: (1:13) Invalid attribute group definition.\n"});
}

TEST_F(OfClassTextTest, AFailureStopsTheReadBeforeLaterDeclarationsAndSets)
{
    read("class \"P\" { double \"x\" }");
    // The entries are read straight into the prototype of an existing class. Reading a whole class
    // would leave nothing to look at after a failure, because a failed read leaves no class
    // registered.
    OfClass& p = *classes().exists("P");
    CoreVector<const ParserEntry*> entries;
    ParserGroup group{CoreString()};
    // Parses bare entries without a class around them. The entry pointers collected below come
    // from this group, so it has to stay alive until they have been read.
    group.set_text("double \"first\" set \"x\" { hidden yes } vector \"bad\" double \"later\"", default_parser_serial_version,
                   nullptr);
    for (unsigned int i = 0; i < group.get_entry_count(); ++i) entries.add(group.get_entry(i));
    CoreLogCapture log(1);
    EXPECT_FALSE(OfCid::deserialize_attrs(p.get_proto(), entries, OfSerialOptions::get_default()));
    EXPECT_NE(p.attribute_exists("first"), nullptr);  // what was read stays
    EXPECT_EQ(p.attribute_exists("later"), nullptr);
    // The "set" entry stands before the bad declaration and is still not applied. Declarations are
    // read first and "set" entries afterwards, so a failing declaration ends the read before any
    // of them gets its turn.
    EXPECT_FALSE(p.get_attribute("x")->get_flags() & OfAttr::FLAG_HIDDEN);
}

TEST_F(OfClassTextTest, EncipheredTextNeedsTheApplicationsKey)
{
    const CoreString plain = "class \"Secret\" { double \"hidden_value\" }";
    CoreArray<unsigned char> block;
    // Builds the input the factory expects: the plain text is enciphered into bytes with the test
    // key, and the bytes are then written as hex text.
    ParserCipher::encipher(plain.get_data(), plain.get_length(), OfTestApp::s_test_key, block);
    CoreString hex;
    ParserCipher::to_hex(hex, block);

    int events = 0;
    // The callback captures nothing, so that it converts to a function pointer, and reaches the
    // counter through the data pointer. The counter must therefore outlive the reads below.
    EventObject::connect(classes(), "EVT_ID_CLASS_FACTORY_ADD_CLASS",
                         +[](EventObject&, const CoreString&, void* data) { ++*static_cast<int*>(data); }, &events);
    // With a key other than the one used for enciphering, the same hex text must give no class.
    app.set_class_definition_key("another key");
    {
        // Takes up whatever the failed attempt logs. The messages are not compared here; the null
        // result is what counts.
        CoreLogCapture quiet(0);
        EXPECT_EQ(classes().add(hex.get_data()), nullptr);
    }
    // Changing the key is enough for the next read to succeed; the factory needs no other
    // preparation.
    app.set_class_definition_key(OfTestApp::s_test_key);
    // This form of add takes the enciphered text alone. The name of the class comes out of the
    // deciphered definition.
    OfClass* cls = classes().add(hex.get_data());
    ASSERT_TRUE(cls);
    EXPECT_EQ(cls->get_name(), "Secret");
    EXPECT_NE(cls->attribute_exists("hidden_value"), nullptr);
    EXPECT_EQ(events, 0);  // enciphered text raises no add-class event
    EXPECT_EQ(classes().declare("not hex at all"), nullptr);
}

// The writer's text, read back under another name, gives an equal class.
void expect_same_attributes(const OfClass& a, const OfClass& b)
{
    // An ASSERT in a helper leaves the helper, not the calling test. It is needed here because the
    // loop indexes both classes with the count of the first.
    ASSERT_EQ(a.get_attribute_count(), b.get_attribute_count());
    // Attributes are paired by index, so the two classes must also have them in the same order.
    for (unsigned int i = 0; i < a.get_attribute_count(); ++i) {
        const OfAttr& x = *a.get_attribute(i);
        const OfAttr& y = *b.get_attribute(i);
        // Adds the attribute's name to the messages of the checks below, which would otherwise not
        // say which attribute differs.
        SCOPED_TRACE(x.get_name().get_data());
        EXPECT_EQ(x.get_name(), y.get_name());
        EXPECT_EQ(x.get_type(), y.get_type());
        EXPECT_EQ(x.get_container(), y.get_container());
        EXPECT_EQ(x.get_visual_hint(), y.get_visual_hint());
        EXPECT_EQ(x.get_group_name(), y.get_group_name());
        EXPECT_EQ(x.get_flags(), y.get_flags());
        EXPECT_EQ(x.get_value_count(), y.get_value_count());
        EXPECT_EQ(x.get_texture_mode(), y.get_texture_mode());
        EXPECT_EQ(x.get_def_input_dirtiness(), y.get_def_input_dirtiness());
        EXPECT_EQ(x.get_def_output_dirtiness(), y.get_def_output_dirtiness());
        EXPECT_EQ(x.get_preset_count(), y.get_preset_count());
        EXPECT_EQ(x.get_enum_type(), y.get_enum_type());
        // Filters, actions and dependencies are compared by their number alone; a different name
        // with the same count would pass here.
        EXPECT_EQ(x.get_object_filters().get_count(), y.get_object_filters().get_count());
        EXPECT_EQ(x.get_actions().get_count(), y.get_actions().get_count());
        EXPECT_EQ(x.get_dependency_count(), y.get_dependency_count());
        double x0, x1, y0, y1;
        x.get_numeric_range(x0, x1);
        y.get_numeric_range(y0, y1);
        EXPECT_EQ(x0, y0);
        EXPECT_EQ(x1, y1);
        // Docs are kept by the class and not by the attribute, so they are asked for through a and
        // b. With false, a doc that is merely inherited does not count as equal.
        EXPECT_EQ(a.get_attr_doc(x.get_name(), false), b.get_attr_doc(y.get_name(), false));
    }
}

TEST_F(OfClassTextTest, WriterTextReadsBackIntoAnEqualClass)
{
    read("class \"Parent\" { double \"inherited\" double \"untouched\" }");
    // Uses the class keys together with many kinds of attribute settings, so that a key the writer
    // forgets shows up as a difference after the read. The base has one attribute that is changed
    // here and one that is not.
    const char* text =
        "class \"Orig\" \"Parent\" {\n"
        "  abstract yes doc \"Doc.\" aliases \"O1\" ui_weight 1.5 default_name \"orig\" #version 2.0\n"
        "  icon \"o.png\" category \"Cat/Sub\" ui_name \"The Original\"\n"
        "  double \"r\" { numeric_range yes -1 4 saveable no read_only yes doc \"R doc.\" unit_system \"metric\" }\n"
        "  double[4] \"quad\"\n"
        "  list<double> \"values\"\n"
        "  color \"tint\" { texturable yes \"add\" }\n"
        "  percentage \"amount\" { preset \"Half\" \"0.5\" }\n"
        "  group \"members\" { filter \"Light\" }\n"
        "  enum \"kind\" { filter \"kinds\" }\n"
        "  double \"src\" { depends_on \"dst\" input \"none\" output \"geometry\" \"motion_blur\" }\n"
        "  double \"dst\" { action \"go\" }\n"
        "  attribute_group \"look\" { doc \"Look doc.\" collapsed no double \"shine\" }\n"
        "  attribute_group \"empty\" { doc \"Only documented.\" }\n"
        "  set \"inherited\" { hidden yes }\n"
        "}";
    OfClass* orig = read(text);
    ASSERT_TRUE(orig);
    ParserEntry* entry = orig->serialize();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get_value_count(), 3u);  // name, base name, class group
    // The writer gives an entry, and text is made from a group, so the entry is put into an
    // otherwise empty group first.
    ParserGroup holder{CoreString()};
    holder.add_entry(*entry);
    CoreString written;
    holder.get_text(written, false, true, 0);
    EXPECT_EQ(written.find("untouched"), CoreBasicString::npos) << written.get_data();  // inherited, unchanged
    // The group "empty" has no attributes, so no declaration would bring it into the text. Its doc
    // alone must be enough for it to be written.
    EXPECT_NE(written.find("Only documented."), CoreBasicString::npos) << written.get_data();

    // The original is still registered while the copy is read. Under the same name the copy would
    // replace it, and the alias O1 would be refused as already used, so both are renamed.
    written.replace("\"Orig\"", "\"Copy\"");
    written.replace("\"O1\"", "\"C1\"");
    OfClass* copy = read(written.get_data());
    ASSERT_TRUE(copy) << written.get_data();
    EXPECT_EQ(copy->get_base_class(), orig->get_base_class());
    EXPECT_EQ(copy->get_flags(), orig->get_flags());
    EXPECT_EQ(copy->get_class_doc(false), orig->get_class_doc(false));
    EXPECT_EQ(copy->get_ui_weight(), orig->get_ui_weight());
    EXPECT_EQ(copy->get_object_default_name(), orig->get_object_default_name());
    EXPECT_EQ(copy->get_version().get_value(), orig->get_version().get_value());
    EXPECT_EQ(copy->get_icon_file(), orig->get_icon_file());
    EXPECT_EQ(copy->get_category(), orig->get_category());
    // The interface name was set explicitly and must survive the renaming; a name derived from the
    // class name would now be "Copy".
    EXPECT_EQ(copy->get_ui_name(), "The Original");
    EXPECT_EQ(copy->get_group_doc("empty", false), "Only documented.");
    // The question is whether the setting exists, not what it says. "collapsed no" must be written
    // as well and not dropped as if nothing had been set.
    EXPECT_TRUE(copy->has_group_ui_collapsed("look"));
    expect_same_attributes(*orig, *copy);

    // Writing the copy again gives the same text.
    ParserGroup again{CoreString()};
    again.add_entry(*copy->serialize());
    CoreString rewritten;
    again.get_text(rewritten, false, true, 0);
    // Both texts carry the names of the copy by now. Mapping both back to the original names puts
    // them on the same footing before they are compared.
    written.replace("\"Copy\"", "\"Orig\"");
    written.replace("\"C1\"", "\"O1\"");
    rewritten.replace("\"Copy\"", "\"Orig\"");
    rewritten.replace("\"C1\"", "\"O1\"");
    EXPECT_EQ(rewritten, written);
}

TEST_F(OfClassTextTest, WriterShapesOfDeclarations)
{
    // Written to show what the writer leaves out. "saveable yes" is what an attribute has without
    // the setting, so the table expects no trace of it, while "saveable no" must appear. An input
    // of "none" is not the same as no input setting and comes out as "input <empty>".
    OfClass* cls = read(
        "class \"Shapes\" { double[4] \"quad\" list<double> \"many\" color \"tint\" percentage \"pct\" "
        "double \"plain\" { saveable yes } double \"nosave\" { saveable no } double \"zero\" { input \"none\" } }");
    ASSERT_TRUE(cls);
    const struct {
        const char* attr;
        const char* text;
    } cases[] = {
        // The declaration's group ends with the attribute's own entries: its default values.
        {"quad", "double[4] \"quad\" { value 0.0 0.0 0.0 0.0 }"},
        {"many", "list<double> \"many\" { value <empty> }"},
        {"tint", "color \"tint\" { value 0.0 0.0 0.0 }"},
        {"pct", "percentage \"pct\" { value 0.0 }"},
        {"plain", "double \"plain\" { value 0.0 }"},
        {"nosave", "double \"nosave\" { saveable no value 0.0 }"},
        {"zero", "double \"zero\" { input <empty> value 0.0 }"},
    };
    for (const auto& c : cases) {
        // Writes a single attribute without its class, so a mistake in one declaration is not
        // buried in the text of the whole class.
        ParserEntry* entry = OfCid::serialize_attr(*cls->get_attribute(c.attr), OfSerialOptions::get_default());
        ParserGroup holder{CoreString()};
        holder.add_entry(*entry);
        CoreString text;
        holder.get_text(text, false, false, 0);
        // Trimmed so that white space around the entry does not matter; the spacing inside it is
        // compared exactly.
        EXPECT_EQ(text.get_trim(), c.text);
    }
}

// Whatever the writer writes reads back into the same attributes: hints whose
// word would give another container or type; a class's own attribute
// changed by its own "set" entry; object values that hold no object yet.
TEST_F(OfClassTextTest, ADeclarationOfAnotherShapeLeavesTheFirstOneAsItIs)
{
    CoreLogCapture log(2);
    // Three pairs of declarations with the same name. The second "a" differs in type and container
    // and the second "c" in container and hint, so both are refused. The second "b" is again an
    // array of long, so it is accepted. The refusals do not make the class fail.
    OfClass* cls = read(
        "class \"Twice\" \"Base\" {\n"
        "  double \"a\"\n"
        "  string[3] \"a\"\n"
        "  long[2] \"b\"\n"
        "  long[4] \"b\" { read_only yes }\n"
        "  double \"c\"\n"
        "  color \"c\"\n"
        "}");
    ASSERT_TRUE(cls);
    const OfAttr* a = cls->get_attribute("a");
    EXPECT_EQ(a->get_type(), OfAttr::TYPE_DOUBLE);
    EXPECT_EQ(a->get_container(), OfAttr::CONTAINER_SINGLE);
    EXPECT_EQ(a->get_value_count(), 1u);
    // The refused color would have brought 3 values; the attribute keeps the single one of its
    // first declaration.
    EXPECT_EQ(cls->get_attribute("c")->get_value_count(), 1u);
    // The same shape declared again still takes the later count and settings.
    const OfAttr* b = cls->get_attribute("b");
    EXPECT_EQ(b->get_value_count(), 4u);
    EXPECT_TRUE(b->get_flags() & OfAttr::FLAG_READ_ONLY);
    // One message for "a" and one for "c", none for "b". The ASSERT also protects the index in the
    // next check.
    ASSERT_EQ(log.get_texts().size(), 2u);
    EXPECT_EQ(log.get_texts()[0], "OfClassFactory.add: (3:3) Attribute 'a' is already declared with another type.\n");
}

TEST_F(OfClassTextTest, AnObjectAttributeOfAGroupKeepsItsCountWhereverItIsDeclaredAgain)
{
    // An object attribute read in a group takes no count from its array
    // form; declared again outside the group it stays in the group, so the
    // count stays too: the writer puts it back in its group, where the read
    // gives it none.
    const struct {
        // The definition is read, written and read again; group and count are what the first read
        // must give.
        const char* text;
        const char* group;
        unsigned int count;
    } cases[] = {
        {"class \"T\" \"Base\" { attribute_group \"look\" { object[3] \"o\" } object[2] \"o\" }", "look", 0},
        {"class \"T\" \"Base\" { attribute_group \"look\" { doc \"d\" double \"x\" object[2] \"o\" }\n"
         "  set \"x\" { read_only yes } object[2] \"o\" { filter \"Base\" } }",
         "look", 0},
        {"class \"T\" \"Base\" { object[2] \"o\" attribute_group \"look\" { object[3] \"o\" } }", "general", 2},
        {"class \"T\" \"Base\" { attribute_group \"look\" { double[3] \"o\" } double[2] \"o\" }", "look", 2},
    };
    // The rows differ in what comes first. An object attribute first read in the group keeps 0,
    // even when declared again outside with 2. First read outside, it keeps its group "general"
    // and its 2, even when the group declares it with 3. A double attribute stays in its group too
    // but takes the later count, 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OfClass* cls = read(c.text);
        ASSERT_TRUE(cls);
        const OfAttr* attr = cls->get_attribute("o");
        ASSERT_TRUE(attr);
        EXPECT_EQ(attr->get_group_name(), CoreString(c.group));
        EXPECT_EQ(attr->get_value_count(), c.count);
        ParserGroup holder{CoreString()};
        holder.add_entry(*cls->serialize());
        CoreString written;
        holder.get_text(written, false, true, 0);
        // Gives the copy a name of its own, so that it does not replace the class it is compared
        // with.
        written.replace("\"T\"", "\"U\"");
        OfClass* copy = read(written.get_data());
        ASSERT_TRUE(copy) << written.get_data();
        expect_same_attributes(*cls, *copy);
    }
}

TEST_F(OfClassTextTest, AShadingVariableBindingSetsTheFlagToItsActivation)
{
    // A quoted name makes the setting a binding, active unless "no" stands before the name.
    // Without a name the setting is just the flag. The last two attributes have both forms in
    // either order, to show that the order does not decide.
    OfClass* cls = read(
        "class \"Bound\" \"Base\" {\n"
        "  double \"on\" { shading_variable \"v\" }\n"
        "  double \"off\" { shading_variable no \"w\" }\n"
        "  double \"flag\" { shading_variable yes }\n"
        // A plain flag word beside a binding: the binding decides.
        "  double \"flag_after\" { shading_variable \"v\" shading_variable no }\n"
        "  double \"flag_before\" { shading_variable yes shading_variable no \"w\" }\n"
        "}");
    ASSERT_TRUE(cls);
    const struct {
        const char* name;
        bool flag;
    } cases[] = {{"on", true}, {"off", false}, {"flag", true}, {"flag_after", true}, {"flag_before", false}};
    ParserGroup holder{CoreString()};
    holder.add_entry(*cls->serialize());
    CoreString written;
    holder.get_text(written, false, true, 0);
    written.replace("\"Bound\"", "\"Again\"");
    // The same expectations are checked on a class read from the writer's text, so the binding and
    // its activation must both be in that text.
    const OfClass* again = read(written.get_data());
    ASSERT_TRUE(again) << written.get_data();
    // The cast gives both elements of the braced list the same type, which the loop needs to
    // deduce the list's element type.
    for (const auto& c : cases)
        for (const OfClass* each : {static_cast<const OfClass*>(cls), again})
            EXPECT_EQ(each->get_attribute(c.name)->is_shading_variable_enabled(), c.flag)
                << c.name << " in " << each->get_name().get_data();
}

TEST_F(OfClassTextTest, EveryWrittenDeclarationReadsBackWithItsShape)
{
    // The "set" entry stands before the declaration of "extra" and still has to take effect,
    // because "set" entries are applied after the declarations.
    OfClass* cls = read(
        "class \"Odd\" \"Base\" {\n"
        "  set \"extra\" { read_only yes }\n"
        "  double \"extra\"\n"
        "  object[2] \"objs2\" { filter \"Base\" }\n"
        "}");
    ASSERT_TRUE(cls);
    // Combinations that the bare hint words do not give. The word "enum", for example, declares a
    // single string, while "choice" is an array of long with the enum hint, so the writer has to
    // put type and container into the text in another way.
    const struct {
        const char* name;
        OfAttr::Type type;
        OfAttr::Container container;
        OfAttr::VisualHint hint;
        unsigned int count;
    } cases[] = {
        {"choice", OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_ENUM, 3},
        {"choices", OfAttr::TYPE_LONG, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_ENUM, 2},
        {"lum", OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_L, 2},
        {"lums", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_L, 2},
        {"whole_pct", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_PERCENTAGE, 1},
        {"frames", OfAttr::TYPE_LONG, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_FRAME, 2},
        {"lum_object", OfAttr::TYPE_OBJECT, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_L, 0},
    };
    for (const auto& c : cases) {
        // Added through the class and not through text, since the aim is to start from shapes the
        // writer has to find a form for.
        OfAttr* attr = cls->add_attribute(c.name, c.type, c.container, c.hint, "");
        ASSERT_TRUE(attr) << c.name;
        attr->set_value_count(c.count, nullptr);
        // Different values at each index, 0.5, 1.5 and so on, so that swapped or lost values are
        // noticed. With a count of 0, as for "lum_object", the loop does nothing.
        for (unsigned int i = 0; i < c.count; ++i)
            if (attr->get_type() != OfAttr::TYPE_STRING) attr->set_double(0.5 + i, i);
    }
    ParserGroup holder{CoreString()};
    holder.add_entry(*cls->serialize());
    CoreString written;
    holder.get_text(written, false, true, 0);

    CoreLogCapture log(2);
    written.replace("\"Odd\"", "\"Copy\"");
    OfClass* copy = read(written.get_data());
    ASSERT_TRUE(copy) << written.get_data();
    // The read must succeed without a single message. The first text is fetched only when the
    // check fails, and then there is at least one.
    EXPECT_TRUE(log.get_texts().empty()) << log.get_texts()[0].get_data();
    expect_same_attributes(*cls, *copy);
    // The two places hold no objects, but their number is part of the declaration and must come
    // back.
    EXPECT_EQ(copy->get_attribute("objs2")->get_value_count(), 2u);
    EXPECT_TRUE(copy->get_attribute("extra")->get_flags() & OfAttr::FLAG_READ_ONLY);
    // Compares what the two classes have stored, not the numbers passed in above, so a change made
    // by storing a fraction in a long attribute affects both sides alike.
    for (const auto& c : cases)
        for (unsigned int i = 0; i < c.count; ++i)
            EXPECT_EQ(copy->get_attribute(c.name)->get_double(i), cls->get_attribute(c.name)->get_double(i))
                << c.name << "[" << i << "]";

    // And the copy writes the same text again.
    ParserGroup again{CoreString()};
    again.add_entry(*copy->serialize());
    CoreString rewritten;
    again.get_text(rewritten, false, true, 0);
    // No renaming is needed here: the written text was already changed to the name "Copy" before
    // it was read, and the second text comes from that copy.
    EXPECT_EQ(rewritten, written);
}

TEST_F(OfClassTextTest, AColourHintKeepsItsCountWhateverTheDeclarationsForm)
{
    // A colour hint fixes the count of every value read, so a form giving
    // another count (a second declaration, an array with the hint named in
    // its settings) would write a class that reads back otherwise.
    const struct {
        // The hint may come from the word itself or from a visual_hint setting. In both forms
        // color gives 3 values and rgba 4, even for a list that is given two values. The hint "l"
        // does not fix the count, so double[2] keeps its 2.
        const char* text;
        const char* name;
        unsigned int count;
    } cases[] = {
        {"class \"T\" { color \"a\" double[1] \"a\" }", "a", 3},
        {"class \"T\" { rgba \"a\" double[2] \"a\" { value 1 2 } }", "a", 4},
        {"class \"T\" { double[1] \"a\" { visual_hint \"color\" } }", "a", 3},
        {"class \"T\" { list<double> \"a\" { visual_hint \"color\" value 1 2 } }", "a", 3},
        {"class \"T\" { double[2] \"a\" { visual_hint \"l\" } }", "a", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OfClass* cls = read(c.text);
        ASSERT_TRUE(cls);
        // Checked before writing, so a wrong count is found in the read itself and not just as a
        // difference between the two classes.
        EXPECT_EQ(cls->get_attribute(c.name)->get_value_count(), c.count);
        ParserGroup holder{CoreString()};
        holder.add_entry(*cls->serialize());
        CoreString written;
        holder.get_text(written, false, true, 0);
        written.replace("\"T\"", "\"U\"");
        OfClass* copy = read(written.get_data());
        ASSERT_TRUE(copy) << written.get_data();
        // Compares the count again after the round trip, along with type, container and hint,
        // which the writer may have expressed in another form than the text above.
        expect_same_attributes(*cls, *copy);
    }
}

} // namespace

TEST_F(OfClassTextTest, ANaNRangeIsNoNumber)
{
    // "-nan" read as -1.8e308, a range end taken as such; now it is what a
    // setting without its numbers gives.
    OfClass* cls = read(
        "class \"NaNs\" {\n"
        "  double \"both\" { numeric_range yes 0 -nan }\n"
        "  double \"both_bare\" { numeric_range yes }\n"
        "  double \"low\" { ui_range_min yes -nan }\n"
        "  double \"low_bare\" { ui_range_min yes }\n"
        "}");
    ASSERT_TRUE(cls);
    // Comparing with the bare attribute avoids writing the default ranges into the test. "both"
    // covers a range given by two numbers, of which one is bad, and "low" a setting that takes a
    // single end.
    for (const char* name : {"both", "low"}) {
        SCOPED_TRACE(name);
        const OfAttr& attr = *cls->get_attribute(name);
        const OfAttr& bare = *cls->get_attribute(CoreString(name) + "_bare");
        double min = 0, max = 0, bare_min = 0, bare_max = 0;
        attr.get_numeric_range(min, max);
        bare.get_numeric_range(bare_min, bare_max);
        EXPECT_EQ(min, bare_min);
        EXPECT_EQ(max, bare_max);
        // Both kinds of range are compared for both attributes, so a bad number in one setting
        // must not change the other range either.
        attr.get_numeric_ui_range(min, max);
        bare.get_numeric_ui_range(bare_min, bare_max);
        EXPECT_EQ(min, bare_min);
        EXPECT_EQ(max, bare_max);
        // The leading "yes" still counts without usable numbers, so the flags must be the same as
        // those of the bare setting.
        EXPECT_EQ(attr.get_flags(), bare.get_flags());
    }
}
