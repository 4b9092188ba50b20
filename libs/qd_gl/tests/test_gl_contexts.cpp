// The drawing context, the display-list queue and the error report.
#include <dlfcn.h>

#include <deque>
#include <type_traits>

#include "gl_fixture.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_gl/gl_utils_gl_ctx.h"

namespace {

// The driver keeps a single error flag, so queues of several errors are
// scripted: the library's glGetError calls come here first.
std::deque<GLenum> s_scripted_errors;

}  // namespace

// Defined in the test program, this takes the place of the GL library's function for callers that
// resolve the symbol dynamically. Scripted codes are handed out first, in order; once they run
// out, the call goes to the driver. The fixture's own checks come through here too.
extern "C" GLenum glGetError()
{
    if (!s_scripted_errors.empty()) {
        const GLenum e = s_scripted_errors.front();
        s_scripted_errors.pop_front();
        return e;
    }
    using Real = GLenum (*)();
    // RTLD_NEXT looks for the definition after this one in the search order. Finding this function
    // again would recurse without end. The lookup runs once.
    static const Real s_real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glGetError"));
    return s_real ? s_real() : GL_NO_ERROR;
}

namespace {

class GlErrorTest : public GlTest {
protected:
    void TearDown() override
    {
        // The base TearDown calls glGetError, so a scripted code left over would count as an error
        // of the test.
        s_scripted_errors.clear();
        GlTest::TearDown();
    }
};

// Builds the exact line that print_errors is expected to log, final newline included.
std::string error_line(const char* name, const int& line)
{
    return std::string("OpenGL error ") + name + " from file test.cpp(" + std::to_string(line) +
           ") in function 'draw'\n";
}

// The limit of ten is checked from three sides: the value returned, the lines logged and what is
// left in the scripted queue.
TEST_F(GlErrorTest, ReportsAtMostTenErrorsAndLeavesTheRestQueued)
{
    const GLenum codes[] = {GL_INVALID_ENUM, GL_INVALID_VALUE, GL_INVALID_OPERATION, GL_STACK_OVERFLOW,
                            GL_STACK_UNDERFLOW, GL_OUT_OF_MEMORY};
    const char* names[] = {"GL_INVALID_ENUM", "GL_INVALID_VALUE", "GL_INVALID_OPERATION", "GL_STACK_OVERFLOW",
                           "GL_STACK_UNDERFLOW", "GL_OUT_OF_MEMORY"};
    struct Case {
        unsigned queued, returned, lines;
        bool warning;
    };
    // An empty queue, one under the limit and one above it. With 12 queued, ten are reported, the
    // eleventh is taken to find out that there are more, and one stays.
    for (const Case& c : {Case{0, 0, 0, false}, Case{3, 3, 3, false}, Case{12, 10, 10, true}}) {
        SCOPED_TRACE(c.queued);
        // The six codes repeat, so entry 7 is GL_INVALID_VALUE again; the expected names use the
        // same i % 6.
        for (unsigned i = 0; i < c.queued; ++i) s_scripted_errors.push_back(codes[i % 6]);
        CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
        EXPECT_EQ(GlUtils::print_errors("test.cpp", 42, "draw"), c.returned);
        const std::vector<CoreString> errors = log.get_texts(1);
        // Fatal on a mismatch, because the loop below indexes errors up to c.lines.
        ASSERT_EQ(errors.size(), c.lines);
        for (unsigned i = 0; i < c.lines; ++i) EXPECT_EQ(std::string(errors[i].get_data()), error_line(names[i % 6], 42));
        const std::vector<CoreString> warnings = log.get_texts(2);
        ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(std::string(warnings[0].get_data()),
                      "GlUtils::print_errors: stopped after unstacking 10 errors. Check for invalid usages of "
                      "CHECKGLERRORS/glGetError or narrow the check interval.\n");
        }
        // The total rules out messages at levels other than the two read above.
        EXPECT_EQ(log.get_count(), c.lines + (c.warning ? 1u : 0u));
        // The eleventh was taken without a report; the twelfth stays.
        EXPECT_EQ(s_scripted_errors.size(), c.queued > 11 ? c.queued - 11 : 0u);
        s_scripted_errors.clear();
    }
}

TEST_F(GlErrorTest, ARealErrorAndUnknownCodesAreNamed)
{
    // The scripted queue is empty here, so print_errors gets this error from the driver through
    // the fallback to the real function.
    glEnable(0x1234);  // not a capability: GL_INVALID_ENUM from the driver
    {
        // The scope ends this capture before the next one starts, so each sees only its own
        // message.
        CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
        EXPECT_EQ(GlUtils::print_errors("test.cpp", 7, "draw"), 1u);
        EXPECT_EQ(log.get_all_text(), CoreString(error_line("GL_INVALID_ENUM", 7).c_str()));
    }
    s_scripted_errors = {0x9999};
    CoreLogCapture log(CoreLogHandler::LEVEL_INFO);
    EXPECT_EQ(GlUtils::print_errors("test.cpp", 8, "draw"), 1u);
    EXPECT_EQ(log.get_all_text(), CoreString(error_line("GetErrorString : Unknown constant", 8).c_str()));
    EXPECT_STREQ(GlUtils::get_error_string(0), "GL_NO_ERROR");
    // 1286 is one above GL_OUT_OF_MEMORY (1285), the last code with a name in this test, and gets
    // the same text as any unknown value.
    EXPECT_STREQ(GlUtils::get_error_string(1286), "GetErrorString : Unknown constant");
}

// The log level may silence the text but must not change the count returned, nor leave errors
// queued for a later check to find.
TEST_F(GlErrorTest, NothingIsLoggedBelowTheLevelButErrorsAreStillTaken)
{
    s_scripted_errors = {GL_INVALID_ENUM, GL_INVALID_VALUE};
    CoreLogCapture log(CoreLogHandler::LEVEL_FATAL);
    EXPECT_EQ(GlUtils::print_errors("test.cpp", 1, "draw"), 2u);
    EXPECT_EQ(log.get_count(), 0u);
    EXPECT_TRUE(s_scripted_errors.empty());
}

TEST(GlUtilsCtxTest, Constructors)
{
    const GlUtilsCtx d;
    EXPECT_EQ(d.m_color[0], 0.0f);
    EXPECT_EQ(d.m_color[1], 0.0f);
    EXPECT_EQ(d.m_color[2], 0.0f);
    EXPECT_EQ(d.m_color[3], 1.0f);
    EXPECT_EQ(d.m_drawn_count, 0u);
    EXPECT_EQ(d.m_max_count, 10000000u);
    EXPECT_EQ(d.m_scale, 1.0);
    // A min above the max is how bounds without a single point are stored.
    EXPECT_EQ(d.m_bounds.min, RUzuzVec3<double>(1e308, 1e308, 1e308));
    EXPECT_EQ(d.m_bounds.max, RUzuzVec3<double>(-1e308, -1e308, -1e308));
    EXPECT_FALSE(d.m_alt_mode || d.m_use_color || d.m_filled || d.m_show_extent);
    EXPECT_EQ(d.m_style, 3);
    EXPECT_FALSE(d.check_must_stop_drawing());

    const GlUtilsCtx c(true, 2, 500, RUzuzVec3<unsigned char>(255, 128, 0));
    EXPECT_EQ(c.m_color[0], 1.0f);
    // 128 * (1/255) is computed in double and then rounded to float. The next line pins the
    // resulting float exactly, so a change in the order of rounding shows up.
    EXPECT_EQ(c.m_color[1], static_cast<float>(128 * 0.00392156862745098));
    EXPECT_EQ(c.m_color[1], 0.501960813999176025390625f);
    EXPECT_EQ(c.m_color[2], 0.0f);
    EXPECT_EQ(c.m_color[3], 1.0f);
    EXPECT_EQ(c.m_scale, 2.0);
    EXPECT_EQ(c.m_max_count, 500u);
    EXPECT_EQ(c.m_drawn_count, 0u);
    EXPECT_TRUE(c.m_alt_mode);
    EXPECT_FALSE(c.m_use_color || c.m_filled || c.m_show_extent);
    EXPECT_TRUE(c.m_bounds.is_empty());
    EXPECT_EQ(c.m_style, 3);

    // The count is changed after copying, so the assignment below must carry over the current
    // value and not a fresh default.
    GlUtilsCtx copy(c);
    copy.m_drawn_count = 9;
    GlUtilsCtx assigned;
    assigned = copy;
    EXPECT_EQ(assigned.m_drawn_count, 9u);
    EXPECT_EQ(assigned.m_color[1], c.m_color[1]);
    EXPECT_TRUE(assigned.m_alt_mode);
}

static_assert(!std::is_copy_constructible_v<GlUtilsGlCtx> && !std::is_copy_assignable_v<GlUtilsGlCtx>,
              "two copies of the queue would delete the same lists");
static_assert(std::is_nothrow_move_constructible_v<GlUtilsGlCtx> && std::is_nothrow_move_assignable_v<GlUtilsGlCtx>);

using GlListQueueTest = GlTest;

TEST_F(GlListQueueTest, FlushDeletesQueuedRangesInOrderAndSkipsNonLists)
{
    const GLuint a = glGenLists(2), b = glGenLists(3), c = glGenLists(1);
    for (const GLuint first : {a, b, c}) {
        glNewList(first, GL_COMPILE);
        glEndList();
    }
    // The loop above compiled only the first name of each range; the rest are compiled here so
    // that every queued name is a real list.
    glNewList(a + 1, GL_COMPILE);
    glEndList();
    for (GLuint i = 1; i < 3; ++i) {
        glNewList(b + i, GL_COMPILE);
        glEndList();
    }
    GlUtilsGlCtx queue;
    // Capacity goes 0, 1, 2, 4: the third range doubles the room, and the fourth fits without
    // growing it.
    EXPECT_EQ(queue.get_capacity(), 0u);
    queue.delete_lists(b, 3);
    EXPECT_EQ(queue.get_capacity(), 1u);
    queue.delete_lists(a, 2);
    EXPECT_EQ(queue.get_capacity(), 2u);
    queue.delete_lists(c, 1);
    EXPECT_EQ(queue.get_capacity(), 4u);
    const GLuint gone = c + 1000;  // never a list
    queue.delete_lists(gone, 1);
    // Four ranges are queued, not seven lists: the count is of delete_lists calls, whatever their
    // length.
    EXPECT_EQ(queue.get_count(), 4u);
    EXPECT_TRUE(glIsList(a) && glIsList(b + 2) && glIsList(c));  // queued, not deleted
    queue.flush_gl_commands();
    for (GLuint i = 0; i < 2; ++i) EXPECT_FALSE(glIsList(a + i));
    for (GLuint i = 0; i < 3; ++i) EXPECT_FALSE(glIsList(b + i));
    EXPECT_FALSE(glIsList(c));
    EXPECT_EQ(queue.get_count(), 0u);
    // A flush empties the queue but keeps its storage for later use.
    EXPECT_EQ(queue.get_capacity(), 4u);

    // A second flush deletes nothing, even a list that took a freed name.
    const GLuint reused = glGenLists(1);
    // GL may hand out a name that was just freed. If the flush had kept its old ranges, the next
    // one would delete this new list.
    glNewList(reused, GL_COMPILE);
    glEndList();
    queue.flush_gl_commands();
    EXPECT_TRUE(glIsList(reused));
    glDeleteLists(reused, 1);
}

TEST_F(GlListQueueTest, QueueOrderAndClearAndMove)
{
    // A range queued first is deleted before a later one names a list
    // again: queue order matters when ranges overlap.
    const GLuint first = glGenLists(2);
    for (GLuint i = 0; i < 2; ++i) {
        glNewList(first + i, GL_COMPILE);
        glEndList();
    }
    GlUtilsGlCtx queue;
    // The two ranges overlap on first. Deleting in queue order removes first, and the second range
    // then starts at a name that is no list, so first + 1 survives. In the opposite order both
    // would go.
    queue.delete_lists(first, 1);
    queue.delete_lists(first, 2);  // first is gone by now: skipped whole
    queue.flush_gl_commands();
    EXPECT_FALSE(glIsList(first));
    EXPECT_TRUE(glIsList(first + 1));

    queue.delete_lists(first + 1, 1);
    // Clearing drops the request without carrying it out, so the list outlives the flush.
    queue.clear_pending_commands();
    queue.flush_gl_commands();
    EXPECT_TRUE(glIsList(first + 1));

    queue.delete_lists(first + 1, 1);
    GlUtilsGlCtx moved(std::move(queue));
    EXPECT_EQ(queue.get_count(), 0u);
    // The source of a move must be left empty. Had it kept the range, this flush would delete the
    // list that the new owner still has queued.
    queue.flush_gl_commands();
    EXPECT_TRUE(glIsList(first + 1));
    GlUtilsGlCtx assigned;
    // The request passes through a move construction and a move assignment, and only the last
    // owner's flush carries it out.
    assigned = std::move(moved);
    assigned.flush_gl_commands();
    EXPECT_FALSE(glIsList(first + 1));
}

}  // namespace
