#pragma once
// SysFile: a thin object around a C stream that remembers its path, mode,
// type, position and size. SysFileBuffer reads through a large block.

#include <cstdint>
#include <cstdio>

#include "qd_base/core_string.h"

class SysFileTools;

class SysFile {
public:
    enum Mode : int32_t { FILE_MODE_READ = 0, FILE_MODE_WRITE, FILE_MODE_READWRITE, FILE_MODE_APPEND, FILE_MODE_COUNT };
    enum Type : int32_t { FILE_TYPE_ASCII = 0, FILE_TYPE_BINARY, FILE_TYPE_COUNT };

    SysFile();
    SysFile(const CoreString& path, const Mode& mode, const Type& type);
    virtual ~SysFile();

    // One object owns one stream: copies would close it twice.
    SysFile(const SysFile&) = delete;
    SysFile& operator=(const SysFile&) = delete;

    // Closes any open stream first; false leaves the file closed.
    bool open(const CoreString& path, const Mode& mode, const Type& type);
    void close();
    bool is_opened() const { return m_stream != nullptr; }
    // Flushes the stream and commits it to the disk.
    bool flush();

    const CoreString& get_filename() const { return m_filename; }
    const Mode& get_mode() const { return m_mode; }
    const Type& get_type() const { return m_type; }
    const long long& get_position() const { return m_position; }
    // The size when the file was opened (writes do not change it).
    const long long& get_size() const { return m_size; }

    static CoreString get_mode_name(const Mode& mode);
    static CoreString get_type_name(const Type& type);

    // Moves by offset from the current position; on failure the position
    // goes to the start (offset below 1) or the end, and the result is false.
    virtual bool skip(const long long& offset);
    // Whole elements read.
    virtual long long read(void* buffer, const long long& element_size, const long long& count) const;
    // Up to size bytes; text ends at the first zero byte. Returns the bytes read.
    virtual long long read(CoreString& text, const long long& size) const;
    // From the start; nothing changes on failure.
    virtual void set_position(const long long& position);
    virtual bool is_eof() const;
    // Flushes, cuts the file to length bytes and moves the position there;
    // the size becomes length. False (nothing cut) while closed, opened for
    // reading only, or when the system refuses.
    bool truncate(const long long& length);

    // Writes return 0 while closed or opened for reading. Only the text
    // write flushes.
    long long write(const CoreString& text) const;
    long long write(void* data, const long long& element_size, const long long& count) const;
    long long write(const char* data, const long long& size) const;
    long long write_fmt(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Text files only: the bytes and one "\n"; the result counts the line's
    // own bytes.
    long long write_line(const CoreString& line);
    long long write_line(const char* data, const long long& size);

protected:
    // size bytes and a zero byte after them when any came (size + 1 bytes).
    virtual long long read(char* buffer, const long long& size) const;
    FILE* get_stream() const { return m_stream; }
    void read_back_position() const;

private:
    friend class SysFileTools;
    bool can_write() const { return m_stream && m_mode != FILE_MODE_READ; }
    // Takes over an open stream (a newly created file).
    void adopt(FILE* stream, const CoreString& path, const Mode& mode, const Type& type);
    void reset();

    FILE* m_stream;
    mutable long long m_position;
    CoreString m_filename;
    Type m_type;
    Mode m_mode;
    long long m_size;
};

class SysFileBuffer : public SysFile {
public:
    static constexpr int DEFAULT_FILE_BUFFER_SIZE = 1048576;

    explicit SysFileBuffer(const long long& capacity = DEFAULT_FILE_BUFFER_SIZE);
    SysFileBuffer(const CoreString& path, const SysFile::Mode& mode, const SysFile::Type& type,
                  const long long& capacity);
    ~SysFileBuffer() override;

    // Bytes copied (not elements). A request of a block or more, met with
    // no bytes buffered, is read straight into buffer in one call.
    long long read(void* buffer, const long long& element_size, const long long& count) const override;
    long long read(CoreString& text, const long long& size) const override { return SysFile::read(text, size); }
    bool skip(const long long& offset) override;
    void set_position(const long long& position) override;
    bool is_eof() const override;

    const long long& get_capacity() const { return m_capacity; }

protected:
    long long read(char* buffer, const long long& size) const override { return SysFile::read(buffer, size); }

private:
    void drop_block() const { m_cursor = m_capacity; }
    bool block_empty() const { return m_cursor >= m_filled; }

    mutable char* m_buffer;
    mutable long long m_capacity;
    mutable long long m_filled;
    mutable long long m_cursor;
};
