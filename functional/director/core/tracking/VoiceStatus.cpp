/*
 * Provides three shared constant statuses, each built on the first call and returned by reference,
 * so callers need not copy them.
 */
#include "director/VoiceStatus.h"

namespace director::detail {

VoiceStatus const& VoiceStatus::SPEAKING()
{
    static VoiceStatus const status(1.0f, false);
    return status;
}

VoiceStatus const& VoiceStatus::LISTENING()
{
    static VoiceStatus const status(-1.0f, false);
    return status;
}

VoiceStatus const& VoiceStatus::SILENT()
{
    static VoiceStatus const status(0.0f, false);
    return status;
}

} // namespace director::detail
