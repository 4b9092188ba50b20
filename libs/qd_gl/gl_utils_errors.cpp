/*
 * Turns queued GL errors into log lines tagged with the caller's file, line and function. The loop
 * takes one error a call until GL reports none or the limit is reached.
 */
#include <GL/gl.h>

#include "qd_base/core_log.h"
#include "qd_gl/gl_utils.h"

// Returns string literals, so callers may keep the pointer and must not free it.
const char* GlUtils::get_error_string(const unsigned& code)
{
    switch (code) {
    case GL_NO_ERROR: return "GL_NO_ERROR";
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "GetErrorString : Unknown constant";
    }
}

unsigned GlUtils::print_errors(const char* file, int line, const char* function)
{
    static constexpr unsigned s_max_reported = 10;
    unsigned count = 0;
    for (;;) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) return count;
        // The limit also ends the loop when glGetError never returns GL_NO_ERROR, as can happen
        // without a current context.
        if (count == s_max_reported) {
            // The eleventh is taken without a report; the rest stay queued.
            CORE_LOG_WARNING("GlUtils::print_errors"
                             << ": stopped after unstacking " << s_max_reported
                             << " errors. Check for invalid usages of CHECKGLERRORS/glGetError or narrow the check "
                                "interval.\n");
            return count;
        }
        ++count;
        // A null file or function is logged as empty text.
        CORE_LOG_ERROR("OpenGL error " << get_error_string(error) << " from file " << (file ? file : "") << "("
                                       << line << ") in function '" << (function ? function : "") << "'\n");
    }
}
