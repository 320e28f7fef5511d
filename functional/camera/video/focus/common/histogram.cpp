/*
 * Counts how often each non-negative integer occurs and lays the result out as text cells. The
 * cells hold a row of values, a line break and a row of counts, trimmed to the span from the first
 * to the last nonzero count. The values {1, 3, 3} give the counts {0, 1, 0, 2} and the cells 1 2
 * 3, then 1 0 2.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "focus_common/focus_logger.h"

std::vector<unsigned> makeHistogram(const std::vector<int>& values)
{
    std::vector<unsigned> counts;
    if (values.empty())
        return counts;
    counts.resize(static_cast<size_t>(std::max(0, *std::max_element(values.begin(), values.end()))) + 1);
    // A negative value is given the index one past the end, so at() throws std::out_of_range.
    for (int v : values)
        ++counts.at(v < 0 ? counts.size() : static_cast<size_t>(v));
    return counts;
}

void findNonzeroHistogramElements(const std::vector<unsigned>& histogram, std::vector<unsigned>::const_iterator& first,
                                  std::vector<unsigned>::const_iterator& last)
{
    auto nonzero = [](unsigned count) { return count != 0; };
    first = std::find_if(histogram.begin(), histogram.end(), nonzero);
    if (first == histogram.end()) {
        first = histogram.begin();
        last = histogram.end();
        return;
    }
    // base() of the reverse hit points just past the last nonzero count, so first and last form a
    // half-open range.
    last = std::find_if(histogram.rbegin(), histogram.rend(), nonzero).base();
}

std::vector<std::string> layoutHistogram(const std::vector<unsigned>& histogram)
{
    if (histogram.empty())
        return {"<Histogram is empty>"};
    std::vector<unsigned>::const_iterator first;
    std::vector<unsigned>::const_iterator last;
    findNonzeroHistogramElements(histogram, first, last);
    std::vector<std::string> texts;
    for (auto it = first; it != last; ++it)
        texts.push_back(std::to_string(it - histogram.begin()));
    texts.push_back("\n");
    for (auto it = first; it != last; ++it)
        texts.push_back(std::to_string(*it));
    return texts;
}
