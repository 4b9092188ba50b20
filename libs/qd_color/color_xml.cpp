/*
 * Reads, builds and writes XML trees through libxml2. ColorXmlDocument owns the tree, while
 * ColorXmlNode is a plain pointer into it, so nodes must not be used after the document is
 * destroyed, read again or given a new root. Reading goes from read to read_text, which parses and
 * reports errors to the log; building starts at make_root and adds to the node it returns, and
 * write turns the tree into text before it touches the disk. Methods called on an empty node do
 * nothing or return an empty result.
 */
#include "qd_color/private/color_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <mutex>

#include "qd_base/core_log.h"
#include "qd_color/private/color_support.h"
#include "qd_system/sys_file.h"

namespace {

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* text_of(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

void init_library()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

bool is_element(const xmlNode* node) { return node && node->type == XML_ELEMENT_NODE; }

bool has_name(const xmlNode* node, const char* name)
{
    // Element names match without regard to case, and a namespace prefix is not part of
    // node->name.
    return is_element(node) && node->name && xmlStrcasecmp(node->name, xml(name)) == 0;
}

// The parser reports through this while a document is read.
struct ParseReport {
    const CoreString* name;
};

void report_error(void* data, xmlErrorPtr error)
{
    if (!error || !error->message) return;
    const ParseReport* report = static_cast<const ParseReport*>(data);
    const int level = error->level == XML_ERR_WARNING ? CoreLogHandler::LEVEL_WARNING : CoreLogHandler::LEVEL_ERROR;
    CoreString message(error->message);
    if (message.is_empty() || message[message.get_length() - 1] != '\n') message += '\n';
    CORE_LOG(level, "Color Management: XML parser: '" << *report->name << "' line " << error->line << ": " << message);
}

// Serialises with one tab per level; the indent string is the calling
// thread's own setting in libxml2, restored afterwards.
CoreString dump(xmlDoc* doc)
{
    const char* previous_indent = xmlTreeIndentString;
    const int previous_output = xmlIndentTreeOutput;
    xmlTreeIndentString = "\t";
    xmlIndentTreeOutput = 1;
    xmlChar* buffer = nullptr;
    int size = 0;
    // The library allocates the buffer and leaves it null on failure; the text then stays empty,
    // which write takes as an error.
    xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
    xmlTreeIndentString = previous_indent;
    xmlIndentTreeOutput = previous_output;
    CoreString text;
    if (buffer && size > 0) {
        // The byte-order mark comes first.
        text = "\xEF\xBB\xBF";
        text.append(text_of(buffer), static_cast<unsigned int>(size));
    }
    xmlFree(buffer);
    return text;
}

}  // namespace

// ---- Nodes -------------------------------------------------------------------------

CoreString ColorXmlNode::get_name() const
{
    return m_node && m_node->name ? CoreString(text_of(m_node->name)) : CoreString();
}

// White space between elements is a text node of its own and is not counted: two child elements on
// separate lines make five child nodes but a count of 2.
unsigned int ColorXmlNode::get_child_count() const
{
    unsigned int count = 0;
    if (m_node)
        for (xmlNode* child = m_node->children; child; child = child->next)
            if (is_element(child)) ++count;
    return count;
}

// seen advances on elements alone, because && tests the kind first, so the index agrees with
// get_child_count. Each call scans from the first child.
ColorXmlNode ColorXmlNode::get_child(const unsigned int& index) const
{
    unsigned int seen = 0;
    if (m_node)
        for (xmlNode* child = m_node->children; child; child = child->next)
            if (is_element(child) && seen++ == index) return ColorXmlNode(child);
    return ColorXmlNode();
}

unsigned int ColorXmlNode::get_child_count(const char* name) const
{
    unsigned int count = 0;
    if (m_node)
        for (xmlNode* child = m_node->children; child; child = child->next)
            if (has_name(child, name)) ++count;
    return count;
}

// Occurrences are counted from 0 among the matching children: with children a, b, A, occurrence 1
// of "a" is the third child.
ColorXmlNode ColorXmlNode::get_child(const char* name, const unsigned int& occurrence) const
{
    unsigned int seen = 0;
    if (m_node)
        for (xmlNode* child = m_node->children; child; child = child->next)
            if (has_name(child, name) && seen++ == occurrence) return ColorXmlNode(child);
    return ColorXmlNode();
}

CoreString ColorXmlNode::get_text() const
{
    if (!m_node) return CoreString();
    // Collects the text of nested elements too. The library returns a copy that has to be freed
    // here.
    xmlChar* content = xmlNodeGetContent(m_node);
    CoreString text(content ? text_of(content) : "");
    xmlFree(content);
    return text;
}

unsigned int ColorXmlNode::get_attribute_count() const
{
    unsigned int count = 0;
    // The properties list belongs to element nodes, so the kind is checked, not just the pointer.
    if (is_element(m_node))
        for (xmlAttr* a = m_node->properties; a; a = a->next) ++count;
    return count;
}

CoreString ColorXmlNode::get_attribute_name(const unsigned int& index) const
{
    unsigned int seen = 0;
    if (is_element(m_node))
        for (xmlAttr* a = m_node->properties; a; a = a->next)
            if (seen++ == index) return CoreString(a->name ? text_of(a->name) : "");
    return CoreString();
}

CoreString ColorXmlNode::get_attribute_value(const unsigned int& index) const
{
    unsigned int seen = 0;
    if (is_element(m_node))
        for (xmlAttr* a = m_node->properties; a; a = a->next)
            if (seen++ == index) {
                // An attribute value is a list of nodes, joined here into one string; an empty one
                // may come as null.
                xmlChar* value = xmlNodeListGetString(m_node->doc, a->children, 1);
                CoreString text(value ? text_of(value) : "");
                xmlFree(value);
                return text;
            }
    return CoreString();
}

ColorXmlNode ColorXmlNode::add_child(const char* name)
{
    if (!m_node) return ColorXmlNode();
    // The child takes its parent's namespace, so add_namespace has to be called on a node before
    // its children are added for them to share it.
    return ColorXmlNode(xmlNewChild(m_node, m_node->ns, xml(name), nullptr));
}

// xmlNewProp appends without looking for an existing attribute, so a name may be added only once
// per node.
void ColorXmlNode::add_attribute(const char* name, const CoreBasicString& value)
{
    if (m_node) xmlNewProp(m_node, xml(name), xml(value.get_data()));
}

void ColorXmlNode::add_namespace(const char* uri)
{
    if (!m_node) return;
    // A null prefix makes this the default namespace. The library returns null if the node already
    // declares one, and the node then keeps what it has.
    xmlNs* ns = xmlNewNs(m_node, xml(uri), nullptr);
    if (ns) xmlSetNs(m_node, ns);
}

void ColorXmlNode::add_text(const CoreBasicString& text)
{
    // The text is escaped when written.
    if (m_node) xmlNodeAddContentLen(m_node, xml(text.get_data()), static_cast<int>(text.get_length()));
}

// ---- Documents -----------------------------------------------------------------------

void ColorXmlDocument::Deleter::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

ColorXmlDocument::ColorXmlDocument() { init_library(); }
ColorXmlDocument::~ColorXmlDocument() = default;

bool ColorXmlDocument::read(const CoreString& path)
{
    // Cleared first, so after a failed read the document is empty and does not show the earlier
    // tree.
    m_doc.reset();
    SysFile file;
    if (!file.open(path, SysFile::FILE_MODE_READ, SysFile::FILE_TYPE_BINARY)) return false;
    const long long size = file.get_size();
    if (size <= 0 || size > 0x7FFFFFFF) return false;
    CoreString bytes;
    bytes.set_length(static_cast<unsigned int>(size));
    const long long count = file.read(bytes.get_data_ptr(), 1, size);
    file.close();
    if (count != size) return false;
    return read_text(bytes.get_data(), bytes.get_length(), path);
}

bool ColorXmlDocument::read_text(const char* text, const unsigned int& length, const CoreString& name)
{
    m_doc.reset();
    if (!text || length == 0 || length > 0x7FFFFFFFu) return false;
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return false;
    ParseReport report{&name};
    // No network access, no DTD loading, no entity substitution.
    xmlSetStructuredErrorFunc(&report, &report_error);
    xmlDoc* doc = xmlCtxtReadMemory(context, text, static_cast<int>(length), name.get_data(), nullptr, XML_PARSE_NONET);
    // report lives on this stack frame, so the handler has to be removed before returning.
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    xmlFreeParserCtxt(context);
    // The tree does not belong to the context and outlives it. Ill-formed text gives null here,
    // since recovery is not requested.
    m_doc.reset(doc);
    return get_root().get_node() != nullptr;
}

ColorXmlNode ColorXmlDocument::get_root() const
{
    return m_doc ? ColorXmlNode(xmlDocGetRootElement(m_doc.get())) : ColorXmlNode();
}

ColorXmlNode ColorXmlDocument::make_root(const char* name)
{
    if (!m_doc) m_doc.reset(xmlNewDoc(xml("1.0")));
    if (!m_doc) return ColorXmlNode();
    xmlNode* root = xmlNewDocNode(m_doc.get(), nullptr, xml(name), nullptr);
    xmlNode* previous = xmlDocSetRootElement(m_doc.get(), root);
    if (previous) {
        // The old root no longer belongs to the document, so it is freed here; nodes that point
        // into it become invalid.
        xmlUnlinkNode(previous);
        xmlFreeNode(previous);
    }
    return ColorXmlNode(root);
}

CoreString ColorXmlDocument::get_text() const
{
    return m_doc ? dump(m_doc.get()) : CoreString();
}

bool ColorXmlDocument::write(const CoreString& path) const
{
    const CoreString text = get_text();
    // No document or a failed serialisation ends here, before the file at path is touched.
    if (text.is_empty()) return false;
    return color_support::write_file_replacing(path, text.get_data(), text.get_length());
}
