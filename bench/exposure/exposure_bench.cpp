// One exposure step for the four sensors on the simulated board: statistics
// sync and conversion, measurement and control. The frame period is 16.7 ms;
// a step should take a small fraction of it.
#include <benchmark/benchmark.h>

#include <string>

#include "aaa-stats/aaa_stats.h"
#include "board/board.h"
#include "board/hwmon.h"
#include "board/sysroot_file.h"
#include "devops/devops.h"
#include "exposure_korvane/exposure_korvane.h"
#include "omvar_motor/omvar_motor.h"
#include "testsupport/sysroot_fixture.h"

namespace {

void BM_ExposureStep(benchmark::State& state)
{
    testsupport::TempSysroot root;
    board::Board board;
    for (int i = 0; i < 4; ++i)
        board::write_sysroot_file(std::string(board::Hwmon::DIRECTORY) + "/power_sb" + std::to_string(i + 1), "on\n");
    board.step(std::chrono::milliseconds(100));
    kv_devops_install(KV_DEVCLASS_STATS_BUFFER, board.statistics().ops());
    kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board.lens_motors().ops());
    scene::Scene scene;
    scene.background.radiance = 5;
    scene.regions.push_back(scene::patch(20, 0, 38, 20, 30));
    board.statistics().set_scene(scene);
    init_3a();
    board.step(std::chrono::milliseconds(200));
    exposureCreate();
    for (auto _ : state)
        exposureRun();
    exposureDestroy();
    exit_3a();
    kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
    kv_devops_install(KV_DEVCLASS_STATS_BUFFER, nullptr);
}
BENCHMARK(BM_ExposureStep)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
