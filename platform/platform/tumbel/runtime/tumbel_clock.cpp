#include "tumbel_runtime/tumbel_clock.h"

#include <atomic>

#include "kvos/kvos_time.h"

namespace {

void real_now(void*, struct timespec* out)
{
    KVOS_currentTime(out);
}

void real_msleep(void*, unsigned ms)
{
    KVOS_msleep(ms);
}

const tumbel_clock real_clock = {real_now, real_msleep, nullptr};
std::atomic<const tumbel_clock*> current{&real_clock};

} // namespace

extern "C" {

void tumbel_clock_set(const struct tumbel_clock* clock)
{
    current = clock ? clock : &real_clock;
}

void tumbel_clock_now(struct timespec* out)
{
    const tumbel_clock* clock = current;
    clock->now(clock->ctx, out);
}

void tumbel_clock_msleep(unsigned ms)
{
    const tumbel_clock* clock = current;
    clock->msleep(clock->ctx, ms);
}
}
