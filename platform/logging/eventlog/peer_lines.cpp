#include "eventlog/peer_lines.h"

#include "eventlog/peer_text.h"

#include <algorithm>

namespace evlog {

namespace {

// The most of a line that names its kind in the count.
constexpr size_t kLabelBytes = 60;

thread_local PeerLines* current = nullptr;
thread_local int admitted = 0;

// What the count of a kind's held-back lines begins with: the start of its
// first line, so that a reader finds the line it counts.
std::string label(std::string_view text)
{
    std::string_view name = text.substr(0, std::min(text.find('\n'), kLabelBytes));
    while (!name.empty() && std::string_view(" \t:,;").find(name.back()) != std::string_view::npos)
        name.remove_suffix(1);
    return name.empty() ? std::string("Lines") : peerText(name, kLabelBytes);
}

} // namespace

PeerLines::PeerLines(Clock::duration interval, std::function<Clock::time_point()> now)
    : interval_(interval), now_(std::move(now))
{
}

PeerLines::~PeerLines()
{
    for (auto& limiter : limiters_)
        limiter.reset();
}

bool PeerLines::admit(std::string_view format, std::string_view text, std::size_t prefix)
{
    std::string key(format);
    key += '\x1f';
    key += textKind(text.substr(std::min(prefix, text.size())));
    LineLimiter* limiter = nullptr;
    {
        std::lock_guard hold(lock_);
        auto found = kinds_.find(key);
        if (found == kinds_.end()) {
            const auto counted = formats_.find(format);
            // The format's further kinds are one, under a key that none of
            // its first ones has.
            if (counted != formats_.end() && counted->second >= kMaxKindsOfAFormat)
                key.resize(format.size());
            found = kinds_.find(key);
            if (found == kinds_.end() && kinds_.size() < kMaxKinds) {
                found = kinds_.emplace(std::move(key), newLimiter(label(text))).first;
                ++formats_[std::string(format)];
            }
        }
        if (found != kinds_.end()) {
            limiter = found->second;
        } else {
            if (!others_)
                others_ = newLimiter("Lines of other kinds");
            limiter = others_;
        }
    }
    // Limiters are never removed before the table goes.
    return limiter->admit();
}

LineLimiter* PeerLines::newLimiter(std::string label)
{
    return limiters_.emplace_back(std::make_unique<LineLimiter>(std::move(label), interval_, now_)).get();
}

PeerCall::PeerCall(PeerLines& lines) : outer_(current)
{
    current = &lines;
}

PeerCall::~PeerCall()
{
    current = outer_;
}

bool limitingLines()
{
    return current != nullptr && admitted == 0;
}

bool admitLine(std::string_view format, std::string_view text, std::size_t prefix)
{
    if (!limitingLines())
        return true;
    // The count a limiter writes is a line of its own, never held back.
    AdmittedLine counting;
    return current->admit(format, text, prefix);
}

AdmittedLine::AdmittedLine()
{
    ++admitted;
}

AdmittedLine::~AdmittedLine()
{
    --admitted;
}

std::string_view textKind(std::string_view text)
{
    size_t end = 0;
    while (end < text.size() && end < 48 && !(text[end] >= '0' && text[end] <= '9') && text[end] != '\n')
        ++end;
    return text.substr(0, end);
}

} // namespace evlog
