// The overlay in the FPGA's overlay framebuffer. Every update paints all
// layers into a back buffer and copies it over the drawing area, which
// starts one row into the framebuffer; the OSD manager's windows share that
// framebuffer and are overwritten.
//
// Text is rendered with FreeType from the camera's font; faces (one per
// pixel size) and rendered glyphs are cached for the life of the renderer,
// so repeated text loads nothing. Reactor thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "camcore/KorvaneOverlay.h"

class ScreenBufferOverlay : public KorvaneOverlay {
public:
    static constexpr const char* FONT_FILE = "/share/fonts/VelmoSansTTRegular.ttf";

    // A FreeType that cannot be initialised stops the program.
    ScreenBufferOverlay();
    ~ScreenBufferOverlay() override;
    ScreenBufferOverlay(const ScreenBufferOverlay&) = delete;
    ScreenBufferOverlay& operator=(const ScreenBufferOverlay&) = delete;

    // Layers keep their creation order, which is the drawing order.
    overlay::Layer& createLayer();
    void update() override;
    // Empties every layer and blanks the screen; updates without shapes then
    // cost nothing until something is drawn again.
    void clear() override;
    bool needs_update() const;
    bool any_shapes() const;

private:
    uint32_t* area_ = nullptr;
    std::unique_ptr<uint32_t[]> back_buffer_;
    std::list<overlay::Layer> layers_;
    bool cleared_ = true;
};
