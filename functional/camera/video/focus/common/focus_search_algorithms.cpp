#include <cstring>
#include <iterator>

#include "focus_common/FocusSearcher.h"
#include "focus_common/FocusSearcherDepthMap.h"

namespace {

// Searchers join the table here, one line each, in the order the console
// lists them.
const FocusSearchAlgorithm availableAlgorithms[] = {
    {FocusSearcherSweepCreate, "SWEEP"},
    {FocusSearcherDirCreate, "DIR"},
    {FocusSearcherDepthMapCreate, "DEPTHMAP"},
};

} // namespace

const FocusSearchAlgorithm* focusSearchAlgorithmsGetList(unsigned* count)
{
    *count = static_cast<unsigned>(std::size(availableAlgorithms));
    return availableAlgorithms;
}

const FocusSearchAlgorithm* focusSearchAlgorithmGet(const char* name)
{
    for (const FocusSearchAlgorithm& algorithm : availableAlgorithms)
        if (std::strcmp(algorithm.name, name) == 0)
            return &algorithm;
    return nullptr;
}
