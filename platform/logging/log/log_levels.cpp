// Debug levels per module of the codec's software for the extended-logging
// and PII-logging settings.
#include <map>
#include <string>

#include "logging/pii.h"

namespace {

// No name in this table occurs in the next one, so extendedLoggingLevels can join the two by plain
// inserts without one level hiding another.
const std::map<std::string, int> extended_log_levels_no_pii = {
    {"CallControl", 1},       {"MediaChannels", 1},    {"Conference", 1},     {"SignallingTransport", 3},
    {"MediaNegotiation", 3},  {"AudioPipeline", 3},    {"VideoPipeline", 3},  {"ContentShare", 3},
    {"ConferenceRoster", 3},  {"RecordingControl", 3}, {"NetworkQuality", 3}, {"CallStatistics", 3},
    {"PeripheralMetrics", 9},
};

const std::map<std::string, int> extended_log_levels_with_pii = {
    {"Directory", 1},     {"Provisioning", 3}, {"CloudConnector", 3}, {"UserSession", 3},   {"CalendarSync", 3},
    {"ContactSearch", 3}, {"WebApi", 9},       {"PairingService", 9}, {"RemoteSupport", 9}, {"WebhookClient", 9},
};

// UserSession, CalendarSync and ContactSearch also stand in the table above with level 3. Here
// they have 1, 1 and 2, and these levels win in the merged map.
const std::map<std::string, int> pii_log_levels = {
    {"UserSession", 1},   {"CalendarSync", 1},   {"CallHistory", 1},  {"Phonebook", 1},
    {"MeetingJoin", 1},   {"DisplayNames", 1},   {"Voicemail", 1},    {"UsageAnalytics", 1},
    {"ContactSearch", 2}, {"PresenceStatus", 2}, {"BookingAgent", 2},
};

std::map<std::string, int> extended_log_levels;
std::map<std::string, int> extended_and_pii_log_levels_merged;

} // namespace

namespace logging {

const std::map<std::string, int>& extendedLoggingLevels()
{
    // An empty map means not built yet. Later calls skip the inserts and return the same object
    // with its 13 + 10 = 23 modules, so a caller may keep the reference.
    if (extended_log_levels.empty()) {
        extended_log_levels.insert(extended_log_levels_no_pii.begin(), extended_log_levels_no_pii.end());
        extended_log_levels.insert(extended_log_levels_with_pii.begin(), extended_log_levels_with_pii.end());
    }
    return extended_log_levels;
}

const std::map<std::string, int>& piiLoggingLevels()
{
    if (extended_and_pii_log_levels_merged.empty()) {
        // Names that pii_log_levels also holds are left to the second loop, so UserSession ends at
        // 1, not 3. The result has 7 + 11 = 18 modules.
        for (const auto& [name, level] : extended_log_levels_with_pii)
            if (!pii_log_levels.count(name))
                extended_and_pii_log_levels_merged.emplace(name, level);
        for (const auto& [name, level] : pii_log_levels)
            extended_and_pii_log_levels_merged[name] = level;
    }
    return extended_and_pii_log_levels_merged;
}

} // namespace logging
