#pragma once
// The text editor's line model and its undo actions. A line info travels
// with each line (its log level and its coloured runs); an action applies
// one change to the lines and knows how to revert it. Actions reach line i
// through the editor's index of line handles when they have one, so that no
// edit walks the lists from their start.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qd_base/core_list.h"
#include "qd_base/core_log.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class GuiTextEditLineInfo {
public:
    enum SyntaxType : int32_t {
        SYNTAX_TYPE_NONE = 0,
        SYNTAX_TYPE_LINE_COMMENT = 1,
        SYNTAX_TYPE_BLOCK_COMMENT = 2,
        SYNTAX_TYPE_NUMBER = 3,
        SYNTAX_TYPE_STRING = 4,
        SYNTAX_TYPE_KEYWORD = 5,
        SYNTAX_TYPE_PREPROCESSOR = 6,
        SYNTAX_TYPE_RESERVED_KEYWORD = 7,
        SYNTAX_TYPE_OPERATOR = 8
    };
    static const char* get_syntax_type_name(const SyntaxType& type);

    // One coloured run: bytes [start, start + length) of the line. 32-bit,
    // so that runs of lines longer than 65535 bytes keep their place.
    struct SyntaxColor {
        uint32_t start = 0;
        uint32_t length = 0;
        SyntaxType type = SYNTAX_TYPE_NONE;
        bool operator==(const SyntaxColor& o) const
        {
            return start == o.start && length == o.length && type == o.type;
        }
    };

    CoreLogHandler::Level log_level = CoreLogHandler::LEVEL_INFO;
    CoreVector<SyntaxColor> syntax_colors;
    CoreVector<SyntaxColor> comment_colors;
    bool dirty = true;
    // The editor's marking of all lines dirty that the last scan saw; a
    // newer one makes the line dirty too (marking every line is one step).
    uint32_t scanned_generation = 0;

    // Back to a fresh record (a default-made one), writing only what differs.
    void reset()
    {
        if (log_level != CoreLogHandler::LEVEL_INFO) log_level = CoreLogHandler::LEVEL_INFO;
        if (!syntax_colors.is_empty()) syntax_colors = CoreVector<SyntaxColor>();
        if (!comment_colors.is_empty()) comment_colors = CoreVector<SyntaxColor>();
        if (!dirty) dirty = true;
        if (scanned_generation) scanned_generation = 0;
    }
};

// The editor's lines and infos with an index of their handles: line i in
// constant time. Every line insertion and removal goes through it.
class GuiTextEditLineIndex {
public:
    GuiTextEditLineIndex(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos)
        : m_lines(lines), m_infos(infos)
    {
    }
    GuiTextEditLineIndex(const GuiTextEditLineIndex&) = delete;
    GuiTextEditLineIndex& operator=(const GuiTextEditLineIndex&) = delete;

    int count() const { return static_cast<int>(m_line_nodes.size()); }
    CoreString& line(const int& i) { return m_line_nodes[static_cast<size_t>(i)]->get_item(); }
    const CoreString& line(const int& i) const { return m_line_nodes[static_cast<size_t>(i)]->get_item(); }
    GuiTextEditLineInfo& info(const int& i) { return m_info_nodes[static_cast<size_t>(i)]->get_item(); }
    const GuiTextEditLineInfo& info(const int& i) const { return m_info_nodes[static_cast<size_t>(i)]->get_item(); }
    // Before line i; i at the count appends.
    void insert(const int& i, const CoreString& text, const GuiTextEditLineInfo& info);
    void append(const CoreString& text, const GuiTextEditLineInfo& info) { insert(count(), text, info); }
    void remove(const int& i);
    // The first n lines (all of them when there are fewer), in one pass.
    void remove_first(const int& n);
    void remove_all();
    // Line i and every line after it.
    void remove_from(const int& i);
    // After the lists were changed behind the index's back.
    void rebuild();
    // The line's width in pixels as the layout measured it, -1 = unknown;
    // every change of the line's text resets it. Kept beside the handles,
    // so the widest line is found over one array.
    int& width(const int& i) { return m_widths[static_cast<size_t>(i)]; }
    const std::vector<int>& widths() const { return m_widths; }
    void forget_widths() { std::fill(m_widths.begin(), m_widths.end(), -1); }
    CoreList<CoreString>& lines() { return m_lines; }
    CoreList<GuiTextEditLineInfo>& infos() { return m_infos; }

private:
    CoreList<CoreString>& m_lines;
    CoreList<GuiTextEditLineInfo>& m_infos;
    std::vector<CoreList<CoreString>::Node*> m_line_nodes;
    std::vector<CoreList<GuiTextEditLineInfo>::Node*> m_info_nodes;
    std::vector<int> m_widths;
};

class GuiTextEditAction {
public:
    explicit GuiTextEditAction(const int& line) : m_line(line) {}
    GuiTextEditAction(const GuiTextEditAction&) = delete;
    GuiTextEditAction& operator=(const GuiTextEditAction&) = delete;
    virtual ~GuiTextEditAction() = default;
    virtual int get_type() const { return 0; }
    virtual void redo(CoreList<CoreString>&, CoreList<GuiTextEditLineInfo>&, int&, int&) {}
    virtual void undo(CoreList<CoreString>&, CoreList<GuiTextEditLineInfo>&, int&, int&) {}

    const int& get_line() const { return m_line; }
    // The editor's index over the lists it hands to redo and undo; without
    // one an action finds its line by walking the lists.
    void set_index(GuiTextEditLineIndex* index) { m_index = index; }

protected:
    CoreString* line_text(CoreList<CoreString>& lines, const int& i) const;
    GuiTextEditLineInfo* line_info(CoreList<GuiTextEditLineInfo>& infos, const int& i) const;
    void insert_at(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, const int& i,
                   const CoreString& text, const GuiTextEditLineInfo& info) const;
    void remove_at(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, const int& i) const;
    // Line i's text changed: scan it again and measure it again.
    void touched(CoreList<GuiTextEditLineInfo>& infos, const int& i) const;

    int m_line;
    GuiTextEditLineIndex* m_index = nullptr;
};

class GuiTextEditActionRemoveText : public GuiTextEditAction {
public:
    GuiTextEditActionRemoveText(const int& line, const int& position, const int& count)
        : GuiTextEditAction(line), m_position(position), m_count(count)
    {
    }
    int get_type() const override { return 1; }
    void redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;
    void undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;

private:
    CoreString m_text;
    int m_position;
    int m_count;
};

class GuiTextEditActionInsertText : public GuiTextEditAction {
public:
    GuiTextEditActionInsertText(const int& line, const int& position, const CoreString& text)
        : GuiTextEditAction(line), m_text(text), m_position(position)
    {
    }
    int get_type() const override { return 2; }
    void redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;
    void undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;

private:
    CoreString m_text;
    int m_position;
};

class GuiTextEditActionSetLine : public GuiTextEditAction {
public:
    GuiTextEditActionSetLine(const int& line, const CoreString& text) : GuiTextEditAction(line), m_text(text) {}
    int get_type() const override { return 3; }
    void redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;
    void undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override
    {
        redo(lines, infos, cl, cc);
    }

private:
    CoreString m_text;
};

class GuiTextEditActionInsertLine : public GuiTextEditAction {
public:
    GuiTextEditActionInsertLine(const int& line, const CoreString& text, const GuiTextEditLineInfo* info)
        : GuiTextEditAction(line), m_text(text), m_line_info(info ? *info : GuiTextEditLineInfo())
    {
    }
    int get_type() const override { return 4; }
    void redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;
    void undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;

private:
    CoreString m_text;
    GuiTextEditLineInfo m_line_info;
};

class GuiTextEditActionRemoveLine : public GuiTextEditAction {
public:
    explicit GuiTextEditActionRemoveLine(const int& line) : GuiTextEditAction(line) {}
    int get_type() const override { return 5; }
    void redo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;
    void undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override;

private:
    CoreString m_text;
    GuiTextEditLineInfo m_line_info;
};

class GuiTextEditActionSetCursorPosition : public GuiTextEditAction {
public:
    GuiTextEditActionSetCursorPosition(const int& line, const int& column) : GuiTextEditAction(line), m_column(column)
    {
    }
    int get_type() const override { return 6; }
    void redo(CoreList<CoreString>&, CoreList<GuiTextEditLineInfo>&, int& cl, int& cc) override
    {
        cl = m_line;
        cc = m_column;
    }
    void undo(CoreList<CoreString>& lines, CoreList<GuiTextEditLineInfo>& infos, int& cl, int& cc) override
    {
        redo(lines, infos, cl, cc);
    }

private:
    int m_column;
};
