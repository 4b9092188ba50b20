/*
 * Keeps a table of colours by role and group, fills the two built-in schemes from constant tables
 * and tells an owner when an entry changes. Access by group and role passes through index_of,
 * which turns the pair into one array position or -1. set_color marks the entry as set and then
 * runs update_owner, while set and update work on the whole table without a notification. The
 * application is reached through a shared link, so copies see it go null when the scheme that
 * holds it is destroyed or is assigned a different link.
 */
#include "qd_gui/core/gui_color_scheme.h"

#include <mutex>

#include "qd_base/core_log.h"
#include "qd_gui/core/gui_app_services.h"
#include "qd_gui/core/gui_widget.h"

namespace {
// What an out-of-range request reads.
const RUzuzVec3<unsigned char> s_fallback(0, 0, 0);

// One constant table cell. Cells with set false are skipped when the built-in schemes are filled,
// so their colour values are not used.
struct Rgb {
    unsigned char r, g, b;
    bool set;
};
constexpr Rgb U = {0, 0, 0, false};
// Marks the cell as set, which keeps an intended black, C(0, 0, 0), distinct from U with the same
// three values.
#define C(r, g, b) Rgb{r, g, b, true}

// Per role: normal, disabled, highlighted.
const Rgb s_dark[GuiColorScheme::ROLE_COUNT][3] = {
    {C(30, 30, 30), C(45, 45, 45), C(55, 55, 55)},
    {C(60, 60, 60), C(60, 60, 60), C(80, 80, 80)},
    {C(70, 70, 70), C(70, 70, 70), C(80, 80, 80)},
    {C(30, 30, 30), C(30, 30, 30), C(37, 37, 37)},
    {C(90, 80, 80), C(80, 80, 80), C(80, 80, 80)},
    {C(10, 10, 10), C(10, 10, 10), C(10, 10, 10)},
    {C(100, 100, 100), C(100, 100, 100), C(100, 100, 100)},
    {C(45, 45, 45), C(90, 90, 90), C(35, 35, 35)},
    {C(160, 160, 160), C(100, 100, 100), C(200, 200, 200)},
    {C(152, 177, 222), C(100, 100, 100), C(162, 232, 187)},
    {C(60, 187, 108), C(100, 100, 100), U},
    {C(190, 190, 190), C(160, 160, 160), C(190, 190, 190)},
    {C(160, 160, 160), C(100, 100, 100), C(200, 200, 200)},
    {C(255, 0, 0), C(180, 150, 150), C(255, 0, 0)},
    {C(0, 255, 0), C(150, 180, 150), C(0, 255, 0)},
    {C(20, 150, 255), C(150, 150, 180), C(20, 150, 255)},
    {C(210, 210, 210), C(120, 120, 120), C(210, 210, 210)},
    {C(255, 255, 255), C(150, 150, 150), C(255, 255, 255)},
    {C(240, 150, 10), C(100, 100, 100), C(250, 190, 40)},
    {C(0, 0, 0), C(20, 20, 20), C(50, 50, 50)},
    {C(110, 130, 145), C(110, 130, 145), C(130, 150, 165)},
    {C(160, 160, 160), C(160, 160, 160), C(200, 200, 200)},
    {C(20, 20, 20), C(20, 20, 20), C(20, 20, 20)},
    {C(98, 106, 117), C(122, 132, 146), C(122, 132, 146)},
    {C(83, 90, 99), C(104, 113, 124), C(104, 113, 124)},
    {C(70, 73, 78), C(87, 91, 97), C(87, 91, 97)},
    {C(42, 47, 50), C(53, 59, 63), C(53, 59, 63)},
    {C(74, 80, 87), C(92, 100, 109), C(92, 100, 109)},
    {C(190, 205, 235), C(190, 205, 235), C(190, 205, 235)},
    {C(32, 35, 40), C(32, 35, 40), C(32, 35, 40)},
    {C(64, 86, 255), C(150, 165, 195), C(64, 86, 255)},
    {C(64, 86, 255), C(150, 165, 195), C(64, 86, 255)},
    {C(64, 86, 255), C(150, 165, 195), C(64, 86, 255)},
    {C(97, 97, 97), C(60, 60, 60), C(107, 107, 107)},
    {C(97, 97, 97), C(60, 60, 60), C(107, 107, 107)},
    {C(234, 105, 238), C(200, 150, 200), C(234, 105, 238)},
    {C(90, 120, 255), C(176, 180, 130), C(90, 120, 255)},
    {C(255, 110, 110), C(207, 158, 158), C(255, 110, 110)},
    {C(65, 65, 65), C(65, 65, 65), C(75, 75, 75)},
    {C(93, 93, 93), C(93, 93, 93), C(103, 103, 103)},
    {C(73, 73, 73), C(73, 73, 73), C(83, 83, 83)},
    {C(113, 113, 113), C(113, 113, 113), C(123, 123, 123)},
    {C(140, 140, 140), C(50, 50, 50), C(180, 180, 180)},
    {C(190, 190, 190), C(150, 150, 150), C(214, 214, 214)},
    {C(40, 40, 40), C(40, 40, 40), C(45, 45, 45)},
};

// Same layout as s_dark. Rows are matched to the Role enum by position alone, so a role inserted
// in the middle of the enum needs a row at the same place in both tables. A row left out at the
// end would be zero-filled and so count as not set.
const Rgb s_light[GuiColorScheme::ROLE_COUNT][3] = {
    {C(100, 100, 100), C(100, 100, 100), C(100, 100, 100)},
    {C(214, 214, 214), C(214, 214, 214), C(214, 214, 214)},
    {C(221, 221, 221), C(221, 221, 221), C(221, 221, 221)},
    {C(144, 144, 144), C(144, 144, 144), C(160, 160, 160)},
    {C(228, 228, 228), C(228, 228, 228), C(250, 250, 250)},
    {C(73, 73, 73), C(73, 73, 73), C(120, 120, 120)},
    {C(235, 235, 235), C(235, 235, 235), C(255, 255, 255)},
    {C(255, 255, 255), C(190, 190, 190), C(255, 255, 255)},
    {C(20, 20, 20), C(100, 100, 100), C(30, 30, 30)},
    {C(20, 40, 30), C(100, 100, 100), C(30, 50, 40)},
    {U, C(100, 100, 100), U},
    {C(0, 0, 0), C(0, 0, 0), C(0, 0, 0)},
    {C(0, 0, 0), C(80, 80, 80), C(0, 0, 0)},
    {C(255, 0, 0), C(180, 150, 150), C(255, 0, 0)},
    {C(0, 200, 0), C(150, 180, 150), C(0, 255, 0)},
    {C(20, 150, 255), C(150, 150, 180), C(20, 150, 255)},
    {C(157, 157, 157), C(120, 120, 120), C(157, 157, 157)},
    {C(180, 180, 180), C(150, 150, 150), C(180, 180, 180)},
    {C(51, 153, 255), C(85, 142, 200), C(51, 153, 255)},
    {C(255, 255, 255), C(255, 255, 255), C(255, 255, 255)},
    {C(85, 142, 200), C(85, 142, 200), C(85, 142, 200)},
    {C(250, 250, 250), C(250, 250, 250), C(250, 250, 250)},
    {C(120, 120, 120), C(120, 120, 120), C(120, 120, 120)},
    {C(229, 223, 213), C(229, 223, 213), C(229, 223, 213)},
    {C(199, 194, 185), C(199, 194, 185), C(199, 194, 185)},
    {C(164, 156, 142), C(164, 156, 142), C(164, 156, 142)},
    {C(109, 98, 75), C(109, 98, 75), C(109, 98, 75)},
    {C(177, 171, 159), C(177, 171, 159), C(177, 171, 159)},
    {C(223, 220, 215), C(223, 220, 215), C(223, 220, 215)},
    {C(65, 50, 20), C(65, 50, 20), C(65, 50, 20)},
    {C(0, 0, 145), C(78, 86, 145), C(0, 0, 145)},
    {C(0, 0, 145), C(78, 86, 145), C(0, 0, 145)},
    {C(0, 0, 145), C(78, 86, 145), C(0, 0, 145)},
    {C(170, 170, 170), C(185, 185, 185), C(170, 170, 170)},
    {C(170, 170, 170), C(185, 185, 185), C(170, 170, 170)},
    {C(217, 0, 237), C(227, 119, 220), C(208, 0, 227)},
    {C(0, 0, 200), C(223, 193, 121), C(0, 0, 200)},
    {C(227, 61, 61), C(227, 122, 122), C(227, 61, 61)},
    {C(200, 200, 200), C(200, 200, 200), C(210, 210, 210)},
    {C(221, 221, 221), C(221, 221, 221), C(231, 231, 231)},
    {C(201, 201, 201), C(201, 201, 201), C(211, 211, 211)},
    {C(241, 241, 241), C(241, 241, 241), C(251, 251, 251)},
    {C(20, 20, 20), C(80, 80, 80), C(30, 30, 30)},
    {C(0, 0, 0), C(50, 50, 50), C(10, 10, 10)},
    {C(154, 154, 154), C(154, 154, 154), C(170, 170, 170)},
};
#undef C

// Holds the built-in schemes. They are default-constructed without an owner, so the set_color
// calls below notify nobody.
struct BuiltIn {
    GuiColorScheme schemes[GuiColorScheme::SCHEME_COUNT];
    BuiltIn()
    {
        // The order must match the Scheme enum, since the loop uses the scheme number as index: 0
        // is dark, 1 is light. A further scheme needs a further table here.
        const Rgb(*tables[2])[3] = {s_dark, s_light};
        for (int s = 0; s < GuiColorScheme::SCHEME_COUNT; ++s)
            for (int role = 0; role < GuiColorScheme::ROLE_COUNT; ++role)
                for (int group = 0; group < GuiColorScheme::GROUP_COUNT; ++group) {
                    const Rgb& c = tables[s][role][group];
                    // Skipping leaves the entry black with is_set false. In the light scheme this
                    // happens for ROLE_REFERENCED in the normal and highlighted groups.
                    if (c.set)
                        schemes[s].set_color(GuiColorScheme::Group(group), GuiColorScheme::Role(role), c.r, c.g, c.b);
                }
    }
};

// The function-local static is constructed on the first call, and the language makes concurrent
// first calls wait for it. The pointers that get_scheme returns point into this object.
const BuiltIn& built_in()
{
    static const BuiltIn schemes;
    return schemes;
}
}  // namespace

GuiColorScheme::GuiColorScheme() = default;

// Creates the link that copies will share. The flag marks this object as the one that must null
// the link, and it is true only while m_owner_application is non-null.
GuiColorScheme::GuiColorScheme(GuiApp& app)
    : m_owner_application(std::make_shared<GuiApp*>(&app)), m_holds_application_link(true)
{
}

// Only colours are copied, so each is_set stays false and a later update can still replace them
// with the parent's.
GuiColorScheme::GuiColorScheme(GuiWidget& widget) : m_owner_widget(std::make_shared<const GuiWidgetHandle>(widget))
{
    const GuiColorScheme& effective = widget.get_color_scheme();
    // When the widget already hands back this very object there is no other table to copy from.
    if (&effective == this) return;
    for (int i = 0; i < s_entry_count; ++i) m_entries[i].color = effective.m_entries[i].color;
}

// m_holds_application_link keeps its default false, so destroying a copy leaves the link intact
// for the others.
GuiColorScheme::GuiColorScheme(const GuiColorScheme& other)
    : m_owner_widget(other.m_owner_widget), m_owner_application(other.m_owner_application)
{
    set(other);
}

// Takes over the colours, flags and owners of the other scheme. To copy the entries and keep the
// present owner, use set instead.
GuiColorScheme& GuiColorScheme::operator=(const GuiColorScheme& other)
{
    if (this == &other) return *this;
    set(other);
    // Must run before m_owner_application is replaced, because it writes through the old link.
    // Copies that still share that link then read no application.
    if (m_holds_application_link && m_owner_application != other.m_owner_application) *m_owner_application = nullptr;
    // The holder role survives only if both sides already share one link; a link taken from
    // another scheme is never this object's to null.
    m_holds_application_link = m_holds_application_link && m_owner_application == other.m_owner_application;
    m_owner_widget = other.m_owner_widget;
    m_owner_application = other.m_owner_application;
    return *this;
}

GuiColorScheme::~GuiColorScheme()
{
    // The application's own scheme goes with the application.
    if (m_holds_application_link && m_owner_application) *m_owner_application = nullptr;
}

GuiWidget* GuiColorScheme::get_owner_widget() const { return m_owner_widget ? m_owner_widget->get() : nullptr; }

// Example: ROLE_BUTTON (2) with GROUP_DISABLED (1) gives 2 * 3 + 1 = 7. The enums are checked as
// ints because a caller can cast any number to them.
int GuiColorScheme::index_of(const Group& group, const Role& role)
{
    if (int(group) < 0 || int(group) >= GROUP_COUNT || int(role) < 0 || int(role) >= ROLE_COUNT) return -1;
    return int(role) * int(GROUP_COUNT) + int(group);
}

// The result refers to the live entry, so a later set_color on that entry changes what the caller
// sees, and it must not outlive the scheme.
const RUzuzVec3<unsigned char>& GuiColorScheme::get_color(const Group& group, const Role& role) const
{
    const int i = index_of(group, role);
    return i < 0 ? s_fallback : m_entries[i].color;
}

void GuiColorScheme::get_color(const Group& group, const Role& role, unsigned char& r, unsigned char& g,
                               unsigned char& b) const
{
    const RUzuzVec3<unsigned char>& c = get_color(group, role);
    r = c.x, g = c.y, b = c.z;
}

// Each successful call notifies the owner, even when the colour is unchanged.
void GuiColorScheme::set_color(const Group& group, const Role& role, const unsigned char& r, const unsigned char& g,
                               const unsigned char& b)
{
    const int i = index_of(group, role);
    if (i < 0) {
        CORE_LOG_WARNING("GuiColorScheme::set_color: no entry for group " << int(group) << " and role " << int(role)
                                                                          << "\n");
        return;
    }
    // The new colour is built as a temporary first, so r, g and b may refer to this same entry, as
    // they do when a get_color result is passed back in.
    m_entries[i].color = RUzuzVec3<unsigned char>(r, g, b);
    m_entries[i].is_set = true;
    update_owner();
}

void GuiColorScheme::set_color(const Group& group, const Role& role, const RUzuzVec3<unsigned char>& color)
{
    set_color(group, role, color.x, color.y, color.z);
}

// False for a group or role outside the table as well as for an entry that only follows its
// parent.
bool GuiColorScheme::is_set(const Group& group, const Role& role) const
{
    const int i = index_of(group, role);
    return i >= 0 && m_entries[i].is_set;
}

void GuiColorScheme::set(const GuiColorScheme& other)
{
    for (int i = 0; i < s_entry_count; ++i) m_entries[i] = other.m_entries[i];
}

// The flag stays false on the entries taken over, so they follow the parent again at the next
// update. Entries set here are left untouched.
void GuiColorScheme::update(const GuiColorScheme& parent)
{
    for (int i = 0; i < s_entry_count; ++i) {
        if (!m_entries[i].is_set) m_entries[i].color = parent.m_entries[i].color;
    }
}

// The application goes first; the widget is asked only when there is no live application. With
// neither, nothing happens.
void GuiColorScheme::update_owner()
{
    // The links are read at use: a copy may outlive the owner it names.
    if (GuiApp* app = get_owner_application()) gui_app_services(*app).update_color_scheme(*this);
    else if (GuiWidget* widget = get_owner_widget()) widget->update_color_scheme(*this);
}

const GuiColorScheme* GuiColorScheme::get_scheme(const Scheme& scheme)
{
    if (int(scheme) < 0 || int(scheme) >= SCHEME_COUNT) return nullptr;
    return &built_in().schemes[int(scheme)];
}

// The prefix is always added, so "dark" or "Dark" finds SCHEME_DARK, while "SCHEME_DARK" becomes
// "SCHEME_SCHEME_DARK" and yields null.
const GuiColorScheme* GuiColorScheme::get_scheme(const CoreString& name)
{
    CoreString full = "SCHEME_";
    full += name;
    full = full.get_upper_case();
    for (int s = 0; s < SCHEME_COUNT; ++s) {
        if (full == get_scheme_name(Scheme(s))) return get_scheme(Scheme(s));
    }
    return nullptr;
}

// get_scheme by name compares against these strings in upper case, so a name added here must be
// all upper case to be found.
CoreString GuiColorScheme::get_scheme_name(const Scheme& scheme)
{
    switch (scheme) {
    case SCHEME_DARK: return "SCHEME_DARK";
    case SCHEME_LIGHT: return "SCHEME_LIGHT";
    default: break;
    }
    return CoreString();
}
