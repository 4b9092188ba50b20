#pragma once
// SysLoggerFile writes every message as one line of a text file, with the
// local date and time, optionally the memory in use, and the level. It is
// configured, then activated; from then on enabling logging opens the file
// and attaches the logger to the main log handler, disabling closes it.

#include "qd_base/core_log.h"
#include "qd_base/core_string.h"

class SysFile;

class SysLoggerFile : public CoreLogger {
public:
    enum LogFilePolicy : int32_t {
        POLICY_OVERWRITE = 0,  // folder/base.log, emptied when opened
        POLICY_APPEND,         // folder/base.log, appended to
        POLICY_MULTIPLE,       // the first of base.log, base_1.log, ... that does not exist
        POLICY_SPECIFY         // the specified file, appended to
    };

    SysLoggerFile();
    ~SysLoggerFile() override;
    // One logger owns one file; a copy would close and delete it twice.
    SysLoggerFile(const SysLoggerFile&) = delete;
    SysLoggerFile& operator=(const SysLoggerFile&) = delete;

    void activate();
    bool is_activated() const { return m_activated; }

    void set_logging_is_enabled(const bool& on);
    const bool& get_enable_file_logging() const { return m_logging_enabled; }

    void set_log_file_path(const CoreString& folder);
    const CoreString& get_log_file_path() const { return m_log_folder; }
    void set_specified_log_file(const CoreString& file);
    const CoreString& get_specified_log_file() const { return m_specified_file; }
    void set_log_file_policy(const unsigned int& policy);
    const LogFilePolicy& get_log_file_policy() const { return m_policy; }
    static const char* get_log_file_policy_ui_name(const LogFilePolicy& policy);

    void set_log_file_base_name(const CoreString& name) { m_base_name = name; }
    void set_log_start_header_text(const CoreString& text) { m_header_text = text; }
    void set_enable_memory(const bool& on) { m_memory_column = on; }

    // The open file's path; empty while closed.
    CoreString get_log_full_filename() const;
    void print_header(const CoreString& text);

    void output(const CoreLogMessage& message) override;

private:
    static void get_current_time(CoreString& out);
    static void print_memory(CoreString& out);
    void start_logging();
    void stop_logging();
    void restart_logging();
    // Stores a folder or file setting; once active, a change reopens the file.
    void change_file_setting(CoreString& setting, const CoreString& value);

    bool m_activated;
    bool m_logging_enabled;
    LogFilePolicy m_policy;
    CoreString m_log_folder;
    CoreString m_specified_file;
    CoreString m_base_name;
    CoreString m_header_text;
    bool m_memory_column;
    SysFile* m_file;
};
