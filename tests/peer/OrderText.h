/*
 * Supplies a complete order body of 23 lines as a base, from which a test departs by exchanging
 * the values of chosen keys.
 */
#pragma once
// Builds order texts as the send action writes them, for the tests.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace peer {

inline std::vector<std::pair<std::string, std::string>> DefaultOrder(const std::string& in, const std::string& out)
{
    return {{"PROCESS", ""},        {"PATHIN", in},         {"PATHOUT", out},       {"HUNITS", "inch"},
            {"VUNITS", "inch"},     {"TOP", "0.000000"},    {"LEFT", "0.000000"},   {"WIDTH", "2.000000"},
            {"HEIGHT", "1.500000"}, {"SCALEX", "1.000000"}, {"SCALEY", "1.000000"}, {"RESX", "100"},
            {"RESY", "100"},        {"ANGLE", "0.000000"},  {"PREFIX", "Warm"},     {"PROCESSOPT", "2"},
            {"FLIPGD", "0"},        {"FLIPHB", "0"},        {"SKEWH", "0.000000"},  {"OVERWRITE", "1"},
            {"PROFILE", "News"},    {"DOCROP", "1"},        {"DEL_SRC_IMAGE", "0"}};
}

// The order text, with some values replaced.
inline std::string OrderText(const std::string& in, const std::string& out,
                             const std::map<std::string, std::string>& change = {})
{
    std::string text;
    // Replacements are looked up by key, so the line order is kept and a key absent from the
    // default order has no effect.
    for (auto [key, value] : DefaultOrder(in, out)) {
        if (change.count(key))
            value = change.at(key);
        // The bare PROCESS line carries no value, even if one is given; RESX with 100 becomes
        // "RESX: 100".
        text += key == "PROCESS" ? key : key + ": " + value;
        text += '\n';
    }
    return text;
}

}  // namespace peer
