#include "director/PeopleCap.h"

#include "director/TrackingParameters.h"
#include "eventlog/jn_eventlog.h"

namespace director::detail {

bool PeopleCap::admits(std::vector<Person> const& people)
{
    if (people.size() < maxTrackedPeople) {
        logged_ = false;
        return true;
    }
    if (!logged_) {
        jn::eventlog("Tracker: {} people tracked, no more are added", people.size());
        logged_ = true;
    }
    return false;
}

} // namespace director::detail
