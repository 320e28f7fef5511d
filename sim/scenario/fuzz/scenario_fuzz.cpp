// The scenario file parser: the files are written by hand, and a bad one
// must end in a clear error, never in a crash of the simulator.
#include <cstdint>
#include <string_view>

#include "director/Position.h"
#include "scenario/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto parsed =
            scenario::parseScenario(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz input");
        for (const auto& person : parsed.people)
            (void)parsed.facePosition(person, parsed.duration / 2);
    } catch (const scenario::ScenarioError&) {
    }
    return 0;
}
