#pragma once
// A serial file on disk with its tree: reads plain or enciphered text with
// its includes (searched over the lookup folders) into the root group, and
// writes the root as text, binary data or enciphered text.

#include <cstdint>
#include <memory>

#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_text_parser/parser_group.h"

class AppProgressBar;

class ParserFile {
public:
    enum Mode : int32_t { MODE_TEXT = 0, MODE_BINARY = 1 };
    // Includes nested deeper than this fail the read.
    static constexpr unsigned int s_max_include_depth = 64;

    explicit ParserFile(const CoreString& filename = CoreString());
    // Takes the group over as its root (allocated on its own).
    explicit ParserFile(ParserGroup& root);
    ParserFile(const ParserFile& other);
    ParserFile& operator=(const ParserFile& other);
    virtual ~ParserFile();

    const CoreString& get_filename() const { return m_filename; }
    void set_filename(const CoreString& filename) { m_filename = filename; }
    ParserGroup& get_root() { return *m_root; }
    const ParserGroup& get_root() const { return *m_root; }
    const CoreVector<CoreString>& get_lookup_paths() const { return m_lookup_paths; }
    void set_lookup_paths(const CoreVector<CoreString>& paths) { m_lookup_paths = paths; }
    const CoreSet<CoreString>& get_dependencies() const { return m_dependencies; }
    const CoreVersion& get_serial_version() const { return m_serial_version; }
    bool is_encrypted() const { return m_form == 2; }

    // Empties the root; the rest stays.
    void clear();
    // The root's text without header line.
    void get_text(CoreString& out) const;

    // Reads a file (the filename when given, else this file's), appending to
    // the root. key deciphers an enciphered file. bar may be null.
    bool read(const CoreString& filename, const CoreString& key, AppProgressBar* bar);
    // Writes the root; a non-empty key writes enciphered text. The file is
    // written beside the target and renamed over it once complete, so a
    // failed write leaves the previous file as it was.
    bool write(const ParserFile::Mode& mode, const CoreString& filename, const CoreString& key);

    // A text file written entry by entry while its entries are made, for a
    // save too large to hold as text: the file's root holds the entries
    // written first, each further top-level entry's text is appended to the
    // string begin_entry() gives; the file's bytes, their checks and
    // messages are write()'s for a root holding all those entries. A failed
    // check keeps its message until finish(), so that what is made after it
    // is made as it would be before a write.
    class TextStream {
    public:
        TextStream(ParserFile& file, const CoreString& filename);
        ~TextStream();
        TextStream(const TextStream&) = delete;
        TextStream& operator=(const TextStream&) = delete;

        // The string to append the next entry's text to (level 1), its
        // line end written; end_entry() once it is there.
        CoreString& begin_entry();
        void end_entry();
        void add_entry(const ParserEntry& entry);
        // The rest written and the file renamed over the target; false
        // (with write()'s error, the target as it was) when any of it failed.
        bool finish();

    private:
        struct State;
        ParserFile& m_file;
        std::unique_ptr<State> m_state;
    };

    // Empty, with a warning, for a tree that the binary form cannot keep
    // (entry kinds, templates, array marks, empty values, strings holding a
    // zero byte, integers beyond 32 bits): no lossy file is made.
    CoreVector<char> get_binary() const;
    bool set_binary(const CoreVector<char>& data);

    // The preprocessing of one text (includes, header lines, comments), as
    // the reader applies it after loading; exposed for tests and fuzzing.
    double preprocess_text(CoreString& out, const char* text, const unsigned int& length, const CoreString& key,
                           CoreSet<CoreString>& dependencies, AppProgressBar* bar);

private:
    double preprocess_file(CoreString& out, const CoreString& name, const CoreString& key,
                           CoreSet<CoreString>& dependencies, AppProgressBar* bar);
    bool write_file(const CoreString& filename, const char* data, const unsigned long long& size);
    // Makes the written text read back as the tree: false (with an error)
    // when a part of it would be taken for a header line or a comment.
    bool check_written_text(CoreString& text) const;
    struct WrittenCheck;
    bool check_written_piece(CoreString& text, WrittenCheck& check) const;
    // Writes head (the header line or nothing) and the multi-line root's
    // entries into the file, checked as check_written_text does.
    bool write_text_pieces(CoreString& head);
    // Deletes the entries from position on (a failed read's), keeping the
    // slots and indexes before them.
    static void drop_entries_after(ParserGroup& group, const unsigned int& position);

    CoreString m_filename;
    ParserGroup* m_root;
    CoreVector<CoreString> m_lookup_paths;
    uint8_t m_form;
    CoreVersion m_serial_version;
    CoreSet<CoreString> m_dependencies;
    // Full paths of the files being read, outermost first (cycle check).
    CoreVector<CoreString> m_reading;
};
