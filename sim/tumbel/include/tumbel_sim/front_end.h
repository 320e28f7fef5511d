// The FPGA's sensor front end as the sensor's PLL drives it: the lock bit
// follows the PLL, and the lock-changed flag reports a change within the
// last step. Seam: the front end's status register in the register window.
#pragma once

#include "board/model.h"
#include "tumbel_sim/uio_window.h"

namespace tumbel_sim {

class FrontEnd : public board::Model {
public:
    static constexpr uint32_t BLOCK = 0x0500000;

    explicit FrontEnd(UioWindow& window) : window_(window) {}
    void step(board::SimTime now) override;

    // A PLL that is locked at every step, and that (when flapping) also lost
    // and regained its lock since the step before.
    void set_pll(bool locked, bool flapping = false);

private:
    UioWindow& window_;
    bool locked_ = false;
    bool flapping_ = false;
    bool was_locked_ = false;
};

} // namespace tumbel_sim
