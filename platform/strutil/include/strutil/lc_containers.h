// Hash and equality for unordered containers keyed by names whose letter
// case carries no meaning (HTTP header names, for example).
#pragma once

#include <cctype>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kv::containers {

struct lc_hash {
    size_t operator()(std::string_view key) const
    {
        std::string lowered(key);
        for (char& c : lowered)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::hash<std::string>{}(lowered);
    }
};

struct lc_equals {
    bool operator()(std::string_view a, std::string_view b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
};

} // namespace kv::containers
