/*
 * Keeps a text log file and feeds it from the main log handler. Until activation the setters only
 * store values; afterwards, switching logging on or changing a path acts on the file at once.
 * Starting chooses a path from the policy, opens it, writes a header and attaches the logger;
 * stopping undoes this in reverse. The messages arrive through output while the logger is
 * attached. One file object, owned by the logger, is reused for each opening.
 */
#include "qd_system/sys_logger_file.h"

#include <cerrno>
#include <ctime>

#include "qd_system/sys_file.h"
#include "qd_system/sys_file_tools.h"
#include "qd_system/sys_filesystem.h"
#include "qd_system/sys_logger.h"

namespace {

const char* const s_dashes = "-------------------------------------------\n";

}  // namespace

SysLoggerFile::SysLoggerFile()
    : m_activated(false),
      m_logging_enabled(false),
      m_policy(POLICY_APPEND),
      m_base_name("app_default"),
      m_header_text("Log session started."),
      m_memory_column(false),
      m_file(new SysFile())
{
}

SysLoggerFile::~SysLoggerFile()
{
    // Detached before the file object goes, because output writes through it.
    CoreLogHandler::s_main_log_handler.remove_logger(*this);
    if (m_file) m_file->close();
    delete m_file;
}

void SysLoggerFile::activate()
{
    if (m_activated) return;
    m_activated = true;
    // From now on the flag tells whether the file is open.
    const bool wanted = m_logging_enabled;
    // start_logging raises the flag again only on success, so a failed opening leaves it false and
    // a later request to enable tries again.
    m_logging_enabled = false;
    if (wanted) start_logging();
}

void SysLoggerFile::set_logging_is_enabled(const bool& on)
{
    if (!m_activated) {
        m_logging_enabled = on;
        return;
    }
    if (on == m_logging_enabled) return;
    if (on) start_logging();
    else stop_logging();
}

// If the new file cannot be opened, logging stays off.
void SysLoggerFile::restart_logging()
{
    if (!m_logging_enabled) return;
    stop_logging();
    start_logging();
}

void SysLoggerFile::change_file_setting(CoreString& setting, const CoreString& value)
{
    // An unchanged value must not reopen the file: under the overwrite policy that would empty the
    // log, and under the multiple policy it would begin another numbered file.
    if (m_activated && value == setting) return;
    setting = value;
    if (m_activated) restart_logging();
}

void SysLoggerFile::set_log_file_path(const CoreString& folder) { change_file_setting(m_log_folder, folder); }

void SysLoggerFile::set_specified_log_file(const CoreString& file) { change_file_setting(m_specified_file, file); }

void SysLoggerFile::set_log_file_policy(const unsigned int& policy)
{
    const LogFilePolicy previous = m_policy;
    m_policy = static_cast<LogFilePolicy>(policy);
    // Only a switch to or from the specified file reopens, and only if such a file is set. Going
    // from append to multiple keeps the current file until the next opening.
    if (m_policy != previous && (m_policy == POLICY_SPECIFY || previous == POLICY_SPECIFY) && m_logging_enabled &&
        m_activated && !m_specified_file.is_empty())
        restart_logging();
}

const char* SysLoggerFile::get_log_file_policy_ui_name(const LogFilePolicy& policy)
{
    switch (policy) {
    case POLICY_OVERWRITE: return "Overwrite log file";
    case POLICY_APPEND: return "Append log file";
    case POLICY_MULTIPLE: return "Use multiple log files";
    case POLICY_SPECIFY: return "Specify file";
    }
    // Reached for a number outside the enumeration, which set_log_file_policy stores without
    // checking.
    return "";
}

CoreString SysLoggerFile::get_log_full_filename() const { return m_file ? m_file->get_filename() : CoreString(); }

// Adds no line end after the text; start_logging puts one into its header.
void SysLoggerFile::print_header(const CoreString& text)
{
    m_file->write(CoreString(s_dashes));
    m_file->write(text);
}

void SysLoggerFile::get_current_time(CoreString& out)
{
    const time_t now = time(nullptr);
    struct tm local;
    char text[81];
    // localtime_r fills the caller's own struct, so threads don't share a result. If either call
    // fails, nothing is appended.
    if (localtime_r(&now, &local) && strftime(text, sizeof(text), "%Y-%m-%d %X", &local) > 0) out += text;
}

void SysLoggerFile::print_memory(CoreString& out) { SysLogger::print_memory(out); }

void SysLoggerFile::start_logging()
{
    // Log folders may be shared: a link planted under a log file's name is
    // never followed, so it can neither empty nor create the file it names.
    if (m_policy == POLICY_SPECIFY) {
        // This policy ignores the folder and the base name.
        if (!SysFileTools::open_no_follow(*m_file, m_specified_file, SysFile::FILE_MODE_APPEND,
                                          SysFile::FILE_TYPE_ASCII, false)) {
            CORE_LOG_ERROR("Error opening log file '" << m_specified_file << "'.\n");
            return;
        }
    } else {
        CoreString folder = m_log_folder;
        if (folder.is_empty()) {
            folder = ".";
        } else if (SysFilesystem::file_exists(folder)) {
            // A file names the folder that holds it.
            folder = SysFilesystem::get_folder(folder);
            // With an empty folder the path would begin with "/" and name a file in the root
            // directory.
            if (folder.is_empty()) folder = ".";
        } else if (!SysFilesystem::folder_exists(folder)) {
            CORE_LOG_WARNING("Specified log folder path '"
                             << folder << "' is unreachable, log will output in application executable folder.\n");
            folder = ".";
        }
        CoreString path = folder + "/" + m_base_name + ".log";
        bool opened = false;
        if (m_policy == POLICY_MULTIPLE) {
            // Each name is tried by creating it, so a name taken meanwhile (or
            // by a dangling link) moves on to the next one.
            for (unsigned int n = 1;; ++n) {
                // If app_default.log and app_default_1.log exist, the first two passes fail and
                // the third, with n at 3, creates app_default_2.log.
                opened = SysFileTools::open_no_follow(*m_file, path, SysFile::FILE_MODE_WRITE, SysFile::FILE_TYPE_ASCII,
                                                      true);
                // Only a taken name is worth another try. Any other error, such as a folder
                // without write permission, would repeat for every name and the loop would not
                // end. errno has to be read before another call can change it.
                if (opened || errno != EEXIST) break;
                path = folder + "/" + m_base_name + "_" + n + ".log";
            }
        } else {
            // Only overwriting empties a file; an unknown policy appends.
            const SysFile::Mode mode = m_policy == POLICY_OVERWRITE ? SysFile::FILE_MODE_WRITE : SysFile::FILE_MODE_APPEND;
            opened = SysFileTools::open_no_follow(*m_file, path, mode, SysFile::FILE_TYPE_ASCII, false);
        }
        if (!opened) {
            // The logger is not attached yet, so this message goes to the handler's other loggers.
            CORE_LOG_ERROR("Error opening log file '" << path << "'.\n");
            return;
        }
    }
    // The header goes first: once attached, messages of other threads write
    // to the file at any time.
    CoreString header;
    get_current_time(header);
    if (m_memory_column) {
        header += "  ";
        print_memory(header);
    }
    header += ": ";
    header += m_header_text;
    header += "\n";
    print_header(header);
    CoreLogHandler::s_main_log_handler.add_logger(*this);
    // Set last, so that each early return above leaves logging marked as off.
    m_logging_enabled = true;
}

void SysLoggerFile::stop_logging()
{
    if (!m_logging_enabled) return;
    // Detached first: the handler delivers under its lock, so no message is
    // being written when the file closes.
    CoreLogHandler::s_main_log_handler.remove_logger(*this);
    m_file->close();
    m_logging_enabled = false;
    // Sent after detaching, so this line is not written to the file just closed.
    CORE_LOG_INFO("File Logging disabled.\n");
}

void SysLoggerFile::output(const CoreLogMessage& message)
{
    CoreString line;
    get_current_time(line);
    if (m_memory_column) {
        line += "  ";
        print_memory(line);
    }
    line += ": ";
    const int32_t level = message.get_level();
    switch (level) {
    case 0: line += "Fatal"; break;
    case 1: line += "Error"; break;
    case 2: line += "Warning"; break;
    case 3: line += "Info"; break;
    default:
        line += "Debug";
        // Levels above 4 are numbered from 1: level 4 gives "Debug", level 6 gives "Debug2".
        if (level > 4) line += level - 4;
        break;
    }
    line += ": ";
    line += message.get_text();
    // The line is written in one call and ends as the message text ends; no newline is added here.
    m_file->write(line);
}
