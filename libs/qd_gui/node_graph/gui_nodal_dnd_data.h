#pragma once
// The payload of a drag that starts from anchors: one upstream plug (an
// output dragged) or a list of plugs (inputs dragged). It refers to the
// anchors, never owns them.

#include "qd_base/core_base_object.h"
#include "qd_base/core_vector.h"

class GuiNodalNodeZoneAnchor;

class GuiNodalDndData : public CoreBaseObject {
public:
    GuiNodalDndData(GuiNodalNodeZoneAnchor* plug, bool upstream);
    GuiNodalDndData(const GuiNodalDndData&) = default;
    GuiNodalDndData(GuiNodalDndData&&) = default;
    GuiNodalDndData& operator=(const GuiNodalDndData&) = default;
    GuiNodalDndData& operator=(GuiNodalDndData&&) = default;
    ~GuiNodalDndData() override = default;
    CORE_DECLARE_CLASS(GuiNodalDndData, CoreBaseObject)
    unsigned long long get_memory_size() const override;

    void add_plug(GuiNodalNodeZoneAnchor* plug) { m_plugs.add(plug); }
    bool is_upstream() const { return m_upstream_plug != nullptr && m_plugs.get_count() == 0; }
    unsigned get_count() const { return is_upstream() ? 1u : m_plugs.get_count(); }
    // The upstream plug, else the first listed one; null when there is none.
    GuiNodalNodeZoneAnchor* get_plug() const;
    // Null at or past the count.
    GuiNodalNodeZoneAnchor* get_plug(const unsigned& i) const;
    GuiNodalNodeZoneAnchor* get_upstream_plug() const { return m_upstream_plug; }
    const CoreVector<GuiNodalNodeZoneAnchor*>& get_plugs() const { return m_plugs; }

private:
    GuiNodalNodeZoneAnchor* m_upstream_plug = nullptr;
    CoreVector<GuiNodalNodeZoneAnchor*> m_plugs;
};
