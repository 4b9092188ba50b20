#pragma once
// A small XML 1.0 reader and writer over libxml2 for the ASC CDL files:
// whole documents, child elements by index and by name (names compared
// without regard to case), texts and attributes; a writer that builds
// elements and saves them formatted, one tab per level, as UTF-8 with a
// byte-order mark. The parser's diagnostics go to the process-wide log;
// it reads no network resource and expands no external entity.

#include <memory>

#include "qd_base/core_string.h"

struct _xmlDoc;
struct _xmlNode;

class ColorXmlNode {
public:
    ColorXmlNode() = default;
    explicit ColorXmlNode(_xmlNode* node) : m_node(node) {}

    bool is_empty() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    CoreString get_name() const;
    // Child elements only, in document order.
    unsigned int get_child_count() const;
    ColorXmlNode get_child(const unsigned int& index) const;
    unsigned int get_child_count(const char* name) const;
    ColorXmlNode get_child(const char* name, const unsigned int& occurrence = 0) const;
    CoreString get_text() const;
    unsigned int get_attribute_count() const;
    CoreString get_attribute_name(const unsigned int& index) const;
    CoreString get_attribute_value(const unsigned int& index) const;

    // Building (the node belongs to a ColorXmlWriter's document).
    ColorXmlNode add_child(const char* name);
    void add_attribute(const char* name, const CoreBasicString& value);
    // A default namespace declaration on this element.
    void add_namespace(const char* uri);
    void add_text(const CoreBasicString& text);

    _xmlNode* get_node() const { return m_node; }

private:
    _xmlNode* m_node = nullptr;
};

class ColorXmlDocument {
public:
    ColorXmlDocument();
    ~ColorXmlDocument();
    ColorXmlDocument(const ColorXmlDocument&) = delete;
    ColorXmlDocument& operator=(const ColorXmlDocument&) = delete;

    // Parses the file; false (with the parser's diagnostics logged) when it
    // cannot be read or parsed.
    bool read(const CoreString& path);
    // Parses text (for tests and fuzzing); name labels the diagnostics.
    bool read_text(const char* text, const unsigned int& length, const CoreString& name);
    // The root element; empty when nothing was read.
    ColorXmlNode get_root() const;

    // A new root element replacing any previous one.
    ColorXmlNode make_root(const char* name);
    // Writes the document formatted; false when the file cannot be written.
    bool write(const CoreString& path) const;
    // The bytes write() would store.
    CoreString get_text() const;

private:
    struct Deleter {
        void operator()(_xmlDoc* doc) const;
    };
    std::unique_ptr<_xmlDoc, Deleter> m_doc;
};
