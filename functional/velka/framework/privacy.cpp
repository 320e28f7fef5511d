#include "velka/privacy.h"

#include <atomic>

namespace velka {

namespace {
std::atomic<int> mode{1};
}

void setPrivacyMode(int value)
{
    mode = value;
}

int privacyMode()
{
    return mode;
}

} // namespace velka
