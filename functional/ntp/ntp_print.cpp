// The peer table, in the layout of the NTP query tools.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "comcore/console_output.h"
#include "libkvc/llist.h"
#include "ntp_internal.h"

namespace {

constexpr double seconds_1900_to_1970 = 2208988800.0;

const char* value_or(const ntp_peer_info* peer, const char* name, const char* fallback)
{
    const ntp_var* var = ntp_internal::get_var(peer, name);
    return var ? var->value : fallback;
}

void print_vars_line(const ntp_peer_info* peer, console_output* out)
{
    const ntp_var* dstadr = ntp_internal::get_var(peer, "dstadr");
    const char type = dstadr ? "lub-"[ntp_internal::get_dstadr_type(dstadr->value, dstadr->value_len)] : '-';

    const ntp_var* stamp = ntp_internal::get_var(peer, "rec");
    if (!stamp)
        stamp = ntp_internal::get_var(peer, "reftime");
    double last = 0;
    if (stamp) {
        char* end = nullptr;
        last = std::strtod(stamp->value, &end);
        if (*end != '\0')
            con_out(out, "Failed to parse time of last NTP sync: '%s'\n", stamp->value);
    } else {
        con_out(out, "Failed to parse time of last NTP sync: '%s'\n", "");
    }
    char when[5];
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        con_out(out, "Failed to retrieve current system time: %s\n", std::strerror(errno));
    const double since = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 + seconds_1900_to_1970 - last;
    int n = std::snprintf(when, sizeof when, "%4.0f", since);
    if (n < 0 || n >= static_cast<int>(sizeof when))
        std::snprintf(when, sizeof when, "   -");

    unsigned long poll = 0;
    if (const ntp_var* ppoll = ntp_internal::get_var(peer, "ppoll")) {
        unsigned long exponent = std::strtoul(ppoll->value, nullptr, 0);
        poll = exponent < 32 ? 1ul << exponent : 0;
    }
    unsigned long reach = 0;
    if (const ntp_var* r = ntp_internal::get_var(peer, "reach"))
        reach = std::strtoul(r->value, nullptr, 0);

    con_out(out, "%c%-15.15s %-15.15s %2s %c %s %4lu %4lo %8s %8s %7s\n", " x.-+#*o"[peer->select & 7],
            value_or(peer, "srcadr", "???"), value_or(peer, "refid", "???"), value_or(peer, "stratum", "?"), type, when,
            poll, reach, value_or(peer, "delay", "???"), value_or(peer, "offset", "???"),
            value_or(peer, "jitter", "???"));
}

// Delay has no chronyd counterpart: the columns show the latest offset, its
// error bound and how far it moved from the original measurement, in
// milliseconds like the NTP lines.
void print_chrony_line(const ntp_peer_info* peer, console_output* out)
{
    const chrony_source* s = peer->chrony_source;
    con_out(out, "%c%-15.15s %-15.15s %2d u %4d %4u %4o %8.3f %8.3f %7.3f\n", ntp_internal::chrony_tally(s->state),
            s->address, "<unknown>", static_cast<int>(s->stratum), static_cast<int>(s->since_sample), s->poll, s->reach,
            s->latest_meas_err * 1e3, s->latest_meas * 1e3, s->orig_minus_latest * 1e3);
}

int ntp_print_info_helper(void* ctx, ntp_peer_info* peer)
{
    auto* out = static_cast<console_output*>(ctx);
    if (peer->chrony_source)
        print_chrony_line(peer, out);
    else
        print_vars_line(peer, out);
    return 1;
}

} // namespace

extern "C" void ntp_print_info(ntp_info* handle, console_output* out)
{
    con_out(out, "     remote           refid      st t when poll reach   delay   offset  jitter\n");
    con_out(out, "==============================================================================\n");
    ntp_foreach_peer(handle, out, ntp_print_info_helper);
    con_out(out, "\n\n");
    time_t now = 0;
    if (time(&now) == static_cast<time_t>(-1)) {
        con_out(out, "Failed to retrieve current system time: %s\n", std::strerror(errno));
        return;
    }
    tm utc{}, local{};
    char buf[64];
    gmtime_r(&now, &utc);
    con_out(out, "Current time in UTC is: %s", asctime_r(&utc, buf));
    localtime_r(&now, &local);
    tzset();
    con_out(out, "Current time in %s is: %s", tzname[local.tm_isdst > 0 ? 1 : 0], asctime_r(&local, buf));
}
