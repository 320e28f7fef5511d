// The closeup presets of the room, read from a file at every start, and the
// whiteboard preset that the codec sets.
#pragma once

#include <memory>
#include <vector>

#include "director/Framing.h"
#include "director/Preset.h"

namespace director {
class Logger;
}

namespace director::detail {

class Person;

class PresetHolder {
public:
    explicit PresetHolder(Logger& logger);

    // An invalid framing is dropped.
    void add(Framing const& framing);
    static std::unique_ptr<Preset> createPreset(Framing const& framing);
    void clear(FramingType type);
    bool isInsidePreset(Person const& person) const;
    // The framing of the first preset that includes the person, or the
    // undefined framing.
    Framing getPreset(Person const& person) const;
    void loadCloseupPresetsFromFile();

    std::vector<std::unique_ptr<Preset>> const& presets() const { return presets_; }

private:
    std::vector<std::unique_ptr<Preset>> presets_;
    Logger& logger_;
};

} // namespace director::detail
