// The limit on the number of tracked people: a faulty detector that reports
// a new face id in every batch must not grow the list without end.
#pragma once

#include <vector>

#include "director/Person.h"

namespace director::detail {

class PeopleCap {
public:
    // False, with a log line when the limit is first reached, once
    // maxTrackedPeople are tracked.
    bool admits(std::vector<Person> const& people);

private:
    bool logged_ = false;
};

} // namespace director::detail
