// A recording fake of the editor window's side of the item editors: every
// item action of the panel's inputs logs its call, with its arguments, as one
// line ("onUpdateSpeedRangeSpeed(A, 1.5)"), and keeps the numbers it carried.
// Item ids print as the short names the test gives them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "Inspector/InspectorPanelInputs.h"

class RecordingCallbacks {
public:
    struct Call {
        std::string line;
        std::vector<double> numbers;
    };

    void name(const Uuid& id, std::string shortName) { m_names[id] = std::move(shortName); }
    // Fills every item-editor action of `inputs` (the others stay as they are).
    void install(InspectorPanelInputs& inputs);

    const std::vector<Call>& calls() const { return m_calls; }
    std::vector<std::string> lines() const;
    // The calls whose line starts with `action` + "(".
    std::vector<Call> callsOf(const std::string& action) const;
    void clear() { m_calls.clear(); }

private:
    std::string arg(const Uuid& id) const;
    std::string arg(TrackID track) const;
    std::string arg(double value) const;
    std::string arg(bool value) const;
    std::string arg(const std::string& text) const;
    std::string arg(const AnnotationColor& color) const;
    std::string arg(const EasingCurve& curve) const;
    std::string arg(const Point& point) const;
    std::string arg(AnnotationTextAlignment alignment) const;
    std::string arg(AnnotationVerticalAlignment alignment) const;
    template <typename T> std::string arg(const std::optional<T>& value) const
    {
        return value ? arg(*value) : std::string("nil");
    }
    template <typename... Args> auto recorder(const char* action)
    {
        return [this, action](Args... args) {
            m_pending.clear();
            std::string line = std::string(action) + "(";
            bool first = true;
            ((line += (first ? "" : ", ") + arg(args), first = false), ...);
            m_calls.push_back({ line + ")", m_pending });
        };
    }

    std::map<Uuid, std::string> m_names;
    std::vector<Call> m_calls;
    mutable std::vector<double> m_pending; // the numbers of the call being logged
};
