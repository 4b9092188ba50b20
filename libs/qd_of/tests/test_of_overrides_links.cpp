// Override records name attributes they do not own: once such an attribute
// is gone the record reads no attribute, even when a new attribute took over
// its place in the attribute records.
#include <gtest/gtest.h>

#include <string>

#include "of_overrides_engine_fixture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_text_parser/parser_entry.h"

namespace {

using OfOverrideLinksTest = ReferenceContentFixture;

// The three record types that name an attribute are bound to the same one, and all of them must
// turn null when it goes. None of them keeps it alive.
TEST_F(OfOverrideLinksTest, ALinkReadsNoAttributeOnceItsAttributeIsGone)
{
    OfAttr* first = lamp_2->add_attribute("first", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                          OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(first);
    ReferenceLink link;
    link.m_attr = first;
    ObjectOverrideInfos::CustomAttrInfos custom;
    custom.m_attr = first;
    ObjectOverrideInfos::CamAttrInfos cam;
    cam.m_attr = first;
    EXPECT_EQ(link.m_attr.get(), first);
    // The address is kept untyped because it is only compared, never read through, once the
    // attribute is removed.
    const void* place = first;
    lamp_2->remove_attribute(*first);
    OfAttr* second = lamp_2->add_attribute("second", OfAttr::TYPE_LONG, OfAttr::CONTAINER_SINGLE,
                                           OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(second);
    // Reuse of the same address is a precondition. Without it, a link that compared bare addresses
    // would pass the checks below just as well.
    ASSERT_EQ(static_cast<const void*>(second), place);  // the record was reused
    EXPECT_EQ(link.m_attr.get(), nullptr);
    EXPECT_EQ(custom.m_attr.get(), nullptr);
    EXPECT_EQ(cam.m_attr.get(), nullptr);
    ReferenceLink other;
    other.m_attr = second;
    // Both links were bound to the same address, one to the old attribute and one to the new.
    // Unequal links show that the comparison does not go by address alone.
    EXPECT_FALSE(other == link);
}

TEST_F(OfOverrideLinksTest, ARenameRefreshesNoRecordThroughAnAttributeThatTookTheGoneOnesPlace)
{
    OfOverrides& overrides = store();
    OfAttr* aim = lamp->add_attribute("aim", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                      OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_TRUE(aim);
    aim->set_object(lamp_2);
    AttributeOverrideInfos edit(OverrideSource(), AttributeOverrideInfos::REASON_LOCALIZED);
    // The record is added by hand and bound to `aim`, which gives it the one reference link that
    // the rename below could follow.
    overrides.add_attribute_override("lamp", "aim", edit, aim);
    const ObjectOverrides* lamp_record = record("lamp");
    ASSERT_TRUE(lamp_record);
    const AttributeOverrides* aim_record = lamp_record->find_attribute_overrides("aim");
    ASSERT_TRUE(aim_record && !aim_record->m_stack.is_empty() && aim_record->m_reference_links.get_count() == 1);
    const std::string stored = text_of(aim_record->m_stack[0].m_entry.get());

    // The attribute goes without its record; another one pointing at the
    // same object takes its place.
    const void* place = aim;
    // The qualified call runs the `OfObject` version even if a derived class overrides it. The
    // attribute goes while its record stays, as the next assertion confirms.
    lamp->OfObject::remove_attribute(*aim);
    ASSERT_EQ(lamp_record->find_attribute_overrides("aim"), aim_record);
    OfAttr* other = bulb->add_attribute("other", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_SINGLE,
                                        OfAttr::VISUAL_HINT_DEFAULT, "general");
    ASSERT_EQ(static_cast<const void*>(other), place);
    other->set_object(lamp_2);

    // Both the old link and the new attribute `other` concern `lamp_2`. If the link resolved to
    // whatever now occupies the place, the record of "aim" would be rewritten from an attribute
    // that belongs to `bulb`.
    lamp_2->rename("lamp_two");
    EXPECT_EQ(text_of(aim_record->m_stack[0].m_entry.get()), stored);
}

} // namespace
