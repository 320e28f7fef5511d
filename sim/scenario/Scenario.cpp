/*
 * Turns a scenario's text into checked data and answers where each person is, and whether present
 * or talking, at a given time. The parser works line by line, and statements about a person apply
 * to the latest one named. What depends on later lines, such as open-ended presence, is settled
 * when the next person starts or the text ends. The queries rely on the order and ranges the
 * parser has enforced.
 */
#include "scenario/Scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "director/Position.h"

namespace scenario {

namespace {

constexpr double radiansToDegrees = 57.29577951308232;
constexpr double maxRoomSize = 100;
constexpr double maxDuration = 86400;
constexpr std::size_t maxPeople = 99;

// The words are views into the given line, so its text must outlive them. A carriage return counts
// as a blank, which lets files with Windows line ends parse.
std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t const start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Reads one scenario file; every fault names the line it was found on.
class Parser {
public:
    explicit Parser(std::string const& source) : source_(source) {}

    // Good for one call only, as the result is moved out of the parser.
    Scenario parse(std::string_view text)
    {
        std::size_t begin = 0;
        while (begin <= text.size()) {
            std::size_t end = text.find('\n', begin);
            if (end == std::string_view::npos)
                end = text.size();
            ++line_;
            std::string_view content = text.substr(begin, end - begin);
            // A '#' starts a comment even inside a word, so no name can contain one.
            if (auto const hash = content.find('#'); hash != std::string_view::npos)
                content = content.substr(0, hash);
            auto const words = splitWords(content);
            if (!words.empty())
                statement(words);
            begin = end + 1;
        }
        finish();
        return std::move(scenario_);
    }

private:
    // Names the line being read. closePerson() throws by itself because its fault belongs to an
    // earlier line.
    [[noreturn]] void fail(std::string const& message) const { throw ScenarioError(source_, line_, message); }

    double number(std::string_view word) const
    {
        double value = 0;
        auto const [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be used up, so "1.5m" is refused. from_chars does accept "inf" and
        // "nan", which the last test turns away.
        if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
            fail("'" + std::string(word) + "' is not a number");
        return value;
    }

    std::vector<double> numbers(std::vector<std::string_view> const& words, std::size_t count, char const* usage) const
    {
        // The keyword is itself one of the words, hence the extra one.
        if (words.size() != count + 1)
            fail("'" + std::string(words[0]) + "' takes " + usage);
        std::vector<double> values;
        for (std::size_t i = 1; i < words.size(); ++i)
            values.push_back(number(words[i]));
        return values;
    }

    double share(std::vector<std::string_view> const& words) const
    {
        double const value = numbers(words, 1, "a share from 0 to 1")[0];
        if (value < 0 || value > 1)
            fail("'" + std::string(words[0]) + "' takes a share from 0 to 1");
        return value;
    }

    double time(double value) const
    {
        if (value < 0)
            fail("a time cannot be negative");
        // The duration may be given after the times that depend on it. While it is unknown this
        // test is skipped, and the 'duration' statement makes up for it by comparing with latest_.
        if (scenario_.duration > 0 && value > scenario_.duration)
            fail("time " + format(value) + " lies after the end of the scenario");
        return value;
    }

    static std::string format(double value)
    {
        // A stream prints 12.5 as "12.5", where std::to_string would give "12.500000".
        std::ostringstream out;
        out << value;
        return out.str();
    }

    Point point(double x, double y, double height) const
    {
        Room const& room = scenario_.room;
        // The camera stands at x = 0 and y = 0, with x running to both sides: a room 6 wide allows
        // x from -3 to 3. A y of 0 is refused, the full depth is allowed.
        if (std::fabs(x) > room.width / 2 || y <= 0 || y > room.depth || height <= 0 || height > 2.5)
            fail("the point (" + format(x) + ", " + format(y) + ", " + format(height) + ") lies outside the room");
        return Point{x, y, height};
    }

    // The reference points into the vector of people and is invalid once another person is added.
    Person& person(std::string_view keyword)
    {
        if (scenario_.people.empty())
            fail("'" + std::string(keyword) + "' needs a 'person' before it");
        return scenario_.people.back();
    }

    void statement(std::vector<std::string_view> const& words)
    {
        std::string_view const keyword = words[0];
        if (keyword == "room") {
            // Points are checked against the room as they are read, so a later change of size
            // could leave earlier ones outside it.
            if (!scenario_.people.empty())
                fail("'room' must come before the first person");
            auto const v = numbers(words, 3, "3 numbers: width, depth and camera height");
            if (v[0] <= 0 || v[1] <= 0 || v[2] <= 0 || v[0] > maxRoomSize || v[1] > maxRoomSize || v[2] > 10)
                fail("the room's sizes must be above 0, at most 100 m across and the camera at most 10 m high");
            scenario_.room = Room{v[0], v[1], v[2]};
        } else if (keyword == "duration") {
            if (scenario_.duration > 0)
                fail("'duration' is given twice");
            double const value = numbers(words, 1, "one number of seconds")[0];
            if (value <= 0 || value > maxDuration)
                fail("'duration' must be above 0 and at most a day");
            // After "talk 5 20", a "duration 15" fails here because latest_ is 20.
            if (value < latest_)
                fail("'duration' ends before time " + format(latest_) + " that was used above");
            scenario_.duration = value;
        } else if (keyword == "face_noise" || keyword == "audio_noise") {
            double const value = numbers(words, 1, "one number of degrees")[0];
            if (value < 0)
                fail("'" + std::string(keyword) + "' cannot be negative");
            (keyword == "face_noise" ? scenario_.noise.faceJitter : scenario_.noise.audioJitter) = value;
        } else if (keyword == "face_miss") {
            scenario_.noise.faceMiss = share(words);
        } else if (keyword == "audio_miss") {
            scenario_.noise.audioMiss = share(words);
        } else if (keyword == "motion_noise") {
            scenario_.noise.motionCells = share(words);
        } else if (keyword == "person") {
            personStatement(words);
        } else if (keyword == "seat") {
            Person& p = person(keyword);
            auto const v = numbers(words, 3, "3 numbers: x, y and face height");
            if (!p.path.empty())
                fail("'" + p.name + "' already has a seat or a path");
            // A seat is a path with a single waypoint, which positionAt() returns for every time.
            p.path.push_back(Waypoint{0, point(v[0], v[1], v[2])});
            seated_ = true;
        } else if (keyword == "at") {
            Person& p = person(keyword);
            auto const v = numbers(words, 4, "4 numbers: time, x, y and face height");
            // The path alone cannot tell a seat from a first 'at', as both leave one waypoint; the
            // flag can.
            if (seated_)
                fail("'" + p.name + "' already has a seat");
            // Strictly growing times keep the divisor above zero in positionAt() and speedAt().
            if (!p.path.empty() && v[0] <= p.path.back().time)
                fail("'at' times must grow along the path");
            p.path.push_back(Waypoint{used(time(v[0])), point(v[1], v[2], v[3])});
        } else if (keyword == "enter" || keyword == "leave") {
            presenceStatement(words);
        } else if (keyword == "talk") {
            Person& p = person(keyword);
            auto const v = numbers(words, 2, "2 times: from and to");
            // The start is checked but not recorded, since the end must be later and covers it for
            // latest_.
            time(v[0]);
            used(time(v[1]));
            if (v[1] <= v[0])
                fail("'talk' ends before it starts");
            // Touching spans are allowed: 3 to 5 may be followed by 5 to 8.
            if (!p.talks.empty() && v[0] < p.talks.back().to)
                fail("'talk' spans must follow one another");
            p.talks.push_back(Span{v[0], v[1]});
        } else {
            fail("unknown statement '" + std::string(keyword) + "'");
        }
    }

    void personStatement(std::vector<std::string_view> const& words)
    {
        if (words.size() != 2)
            fail("'person' takes one name");
        // The previous person must be closed first, while presence_ and personLine_ still describe
        // that person.
        closePerson();
        std::string const name(words[1]);
        for (Person const& p : scenario_.people)
            if (p.name == name)
                fail("person '" + name + "' is described twice");
        // Face ids count people in their ones and tens.
        if (scenario_.people.size() == maxPeople)
            fail("a scenario holds at most 99 people");
        scenario_.people.push_back(Person{name, {}, {}, {}});
        // Kept because a missing seat or path is noticed only at the next 'person' or at the end
        // of the text.
        personLine_ = line_;
        seated_ = false;
        presence_.clear();
    }

    void presenceStatement(std::vector<std::string_view> const& words)
    {
        std::string_view const keyword = words[0];
        person(keyword);
        double const t = used(time(numbers(words, 1, "one time")[0]));
        bool const entering = keyword == "enter";
        if (!presence_.empty()) {
            // Enter and leave must alternate; closePerson() depends on it. The first statement may
            // be either one.
            if (presence_.back().second == entering)
                fail(entering ? "'enter' while already in the room" : "'leave' while not in the room");
            if (t <= presence_.back().first)
                fail("'" + std::string(keyword) + "' must come after the previous enter or leave");
        }
        presence_.emplace_back(t, entering);
    }

    // Hands the time back so that a call can be wrapped around the value being stored.
    double used(double t)
    {
        latest_ = std::max(latest_, t);
        return t;
    }

    // Turns the person's enter and leave statements into spans of presence.
    void closePerson()
    {
        // The first 'person' has nobody before it to close.
        if (scenario_.people.empty())
            return;
        Person& p = scenario_.people.back();
        if (p.path.empty())
            throw ScenarioError(source_, personLine_, "person '" + p.name + "' has no seat and no path");
        std::optional<double> since;
        // Someone with no statements, or whose first one is 'leave', is in the room from time 0.
        if (presence_.empty() || !presence_.front().second)
            since = 0.0;
        for (auto const& [t, entering] : presence_) {
            if (entering) {
                since = t;
            } else {
                // The value is set here: a first 'leave' starts from 0, and any other follows an
                // 'enter'. With "leave 10" and "enter 20" the spans are 0 to 10 and 20 to -1.
                p.present.push_back(Span{*since, t});
                since.reset();
            }
        }
        if (since)
            p.present.push_back(Span{*since, -1}); // to the end, known once the duration is
    }

    void finish()
    {
        // No further 'person' follows the last one, so that person is closed here, before the open
        // spans are filled in.
        closePerson();
        if (scenario_.duration <= 0)
            fail("'duration' is missing");
        for (Person& p : scenario_.people)
            for (Span& s : p.present)
                if (s.to < 0)
                    s.to = scenario_.duration;
    }

    // Held by reference, so the name must outlive the parser.
    std::string const& source_;
    Scenario scenario_;
    int line_ = 0;
    int personLine_ = 0;
    bool seated_ = false;
    double latest_ = 0;
    // The current person's enter (true) and leave (false) times.
    std::vector<std::pair<double, bool>> presence_;
};

} // namespace

// The text reads like "room.txt:7: message", and the line number is also kept on its own.
ScenarioError::ScenarioError(std::string const& source, int line, std::string const& message)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + message), line_(line)
{
}

// The path must not be empty, which closePerson() ensures for parsed people. Before the first
// waypoint and after the last the person stands still.
Point Person::positionAt(double t) const
{
    if (t <= path.front().time)
        return path.front().at;
    for (std::size_t i = 1; i < path.size(); ++i) {
        Waypoint const& a = path[i - 1];
        Waypoint const& b = path[i];
        if (t < b.time) {
            // Earlier segments have been passed over, so t is not before a.time and k runs from 0
            // up to, but not including, 1. From x = 0 at 0 s to x = 4 at 10 s, a time of 2.5 s
            // gives k = 0.25 and x = 1.
            double const k = (t - a.time) / (b.time - a.time);
            return Point{a.at.x + k * (b.at.x - a.at.x), a.at.y + k * (b.at.y - a.at.y),
                         a.at.height + k * (b.at.height - a.at.height)};
        }
    }
    return path.back().at;
}

// Speed over the floor, without changes of face height: 3 across and 4 ahead in 5 s gives 1 per
// second. It is 0 outside the path's times and for a seat.
double Person::speedAt(double t) const
{
    for (std::size_t i = 1; i < path.size(); ++i) {
        Waypoint const& a = path[i - 1];
        Waypoint const& b = path[i];
        if (t >= a.time && t < b.time)
            return std::hypot(b.at.x - a.at.x, b.at.y - a.at.y) / (b.time - a.time);
    }
    return 0;
}

bool Person::presentAt(double t) const
{
    return presenceAt(t) >= 0;
}

// Returns the index of the stay, so that a caller can tell a second visit from the first, or -1
// when the person is away.
int Person::presenceAt(double t) const
{
    for (std::size_t i = 0; i < present.size(); ++i)
        if (present[i].contains(t))
            return static_cast<int>(i);
    return -1;
}

bool Person::talkingAt(double t) const
{
    return std::any_of(talks.begin(), talks.end(), [t](Span const& s) { return s.contains(t); });
}

// Converts a place in the room to angles in degrees and a distance, as seen from the camera.
// Azimuth is 0 straight ahead and positive towards negative x: x = -2, y = 2 gives 45. The
// distance includes the height difference: x = 3, y = 4 with the face 12 above the camera would
// give 13.
director::StandardCoordinate Scenario::facePosition(Person const& person, double t) const
{
    Point const p = person.positionAt(t);
    double const floorDistance = std::hypot(p.x, p.y);
    double const rise = p.height - room.cameraHeight;
    return director::StandardCoordinate(static_cast<float>(std::atan2(-p.x, p.y) * radiansToDegrees),
                                        static_cast<float>(std::atan2(rise, floorDistance) * radiansToDegrees),
                                        static_cast<float>(std::hypot(floorDistance, rise)));
}

Scenario parseScenario(std::string_view text, std::string const& source)
{
    return Parser(source).parse(text);
}

Scenario loadScenario(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScenarioError(path, 0, "cannot be read");
    std::ostringstream content;
    content << in.rdbuf();
    return parseScenario(content.str(), path);
}

} // namespace scenario
