// A fixed framing stored for a place in the room. Whoever stands in its
// trigger zone is framed by it.
#pragma once

#include "director/Framing.h"
#include "director/SensorArea.h"

namespace director::detail {

class Person;

class Preset {
public:
    explicit Preset(Framing const& framing) : framing_(framing) {}

    // On the sensor of the preset's camera.
    virtual SensorArea triggerZone() const = 0;
    // Metres; nearer people do not trigger the preset.
    virtual float triggerDistance() const = 0;
    virtual Framing getFraming() const { return framing_; }
    virtual FramingType getType() const = 0;
    virtual bool includesPerson(Person const& person) const;
    virtual ~Preset() = default;

protected:
    Framing framing_;
};

class CloseupPreset : public Preset {
public:
    using Preset::Preset;

    SensorArea triggerZone() const override;
    float triggerDistance() const override { return 0.0f; }
    FramingType getType() const override { return FramingType::CloseupPreset; }
};

// Only people standing at the board, in the upper half of its crop, take it.
class WhiteboardPreset : public Preset {
public:
    using Preset::Preset;

    SensorArea triggerZone() const override;
    float triggerDistance() const override;
    FramingType getType() const override { return FramingType::WhiteboardPreset; }
};

} // namespace director::detail
