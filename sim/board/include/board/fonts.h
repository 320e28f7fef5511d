// The camera's font. Its typeface is not on a PC, so the font file's name
// is linked to DejaVu Sans (Debian package fonts-dejavu-core), whose metrics
// the text tests compare against.
// Seam: files under the system root.
#pragma once

#include "board/model.h"

namespace board {

class Fonts : public Model {
public:
    static constexpr const char* CAMERA_FONT = "/share/fonts/VelmoSansTTRegular.ttf";
    static constexpr const char* STAND_IN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    Fonts();
    void step(SimTime) override {}
};

} // namespace board
