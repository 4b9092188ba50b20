/*
 * Converts between attribute declarations and parser entries through static functions, with no
 * object state of its own. Writing runs from serialize_class, which makes the class entry, through
 * serialize_attrs, which sorts attributes into groups, to the private serialize_attr, which fills
 * an entry that already has its name and shape. The writer indexes the type and visual hint word
 * tables by enumeration value and the flag table by flag index, so the order of the words must
 * follow the enumerations.
 */
#pragma once
// Class-definition text: the reader and writer of attribute declarations
// (the class entries themselves are read by OfClassFactory::add).

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_attr.h"

class OfClass;
class OfObject;
struct OfSerialOptions;
class ParserEntry;
class ParserGroup;

class OfCid {
public:
    // In the writer the key is the attribute depended on and the value lists its dependents: if b
    // depends on a, the table holds a with [b], and a's entry names b.
    typedef CoreHashTable<CoreString, CoreVector<CoreString>> DependencyTable;

    // Reads plain text as attribute-level entries into the class's prototype.
    static bool create_attrs(OfClass& cls, const CoreString& text);
    static bool deserialize_attrs(OfObject& object, const CoreVector<const ParserEntry*>& entries,
                                  const OfSerialOptions& options);
    static bool deserialize_attrs(OfObject& object, const CoreVector<const ParserEntry*>& entries,
                                  const OfSerialOptions& options, CoreVector<OfAttr*>& result, const bool& reuse);
    static OfAttr* deserialize_attr(OfObject& object, const ParserEntry& entry, const OfSerialOptions& options);
    static bool read_attr_name_and_type(const ParserEntry& entry, CoreString& name, OfAttr::Type& type,
                                        OfAttr::Container& container, OfAttr::VisualHint& hint);

    // The entry is made with new and kept nowhere by the writer, so the caller has to take it
    // over.
    static ParserEntry* serialize_class(const OfClass& cls);
    // The first attribute's parent object supplies the class for the whole list, so the attributes
    // must belong to one object.
    static void serialize_attrs(CoreBasicArray<const OfAttr*> attrs, ParserGroup& target, const OfSerialOptions& options);
    static ParserEntry* serialize_attr(const OfAttr& attr, const OfSerialOptions& options);

    // The word tables of the format.
    static const CoreVector<CoreString>& get_container_words();
    static const CoreVector<CoreString>& get_dirtiness_words();
    static const CoreVector<CoreString>& get_flag_words();
    static const CoreVector<CoreString>& get_visual_hint_words();
    static const CoreVector<CoreString>& get_type_words();

private:
    static void read_attr_group(ParserGroup* group, OfAttr* attr, CoreString& doc, CoreString& unit_base,
                                CoreString& unit_system, DependencyTable& dependencies);
    static bool read_declaration(OfObject& object, const ParserEntry& entry, const OfSerialOptions& options,
                                 const CoreString& group, const bool& in_attribute_group, const bool& reuse,
                                 CoreVector<OfAttr*>& result, DependencyTable& dependencies);
    static void serialize_attr(ParserEntry* entry, const OfAttr* attr, const CoreVector<CoreString>* dependents,
                               const OfSerialOptions& options);
    // Whether the attribute's hint word, as a type word, reads back into the
    // attribute's type and container.
    static bool hint_word_reads_back(const OfAttr& attr);
};
