// vantrel_lv2ttl: corrects the dsp.ttl that JUCE's LV2 generator writes.
//
//   vantrel_lv2ttl DSP_TTL PLUGIN_URI CLASS
//
// - Scale points: the generator writes each point's rdf:value normalised (i / (n - 1)) while
//   lv2:minimum and lv2:maximum give the parameter's real range, which is the one hosts send and
//   receive. Each point is moved to minimum + value * (maximum - minimum).
// - Class: the generator declares a plain lv2:Plugin; CLASS (e.g. lv2:AnalyserPlugin) is added.
// - An empty maintainer e-mail (foaf:mbox <>) would resolve to the file's own address; it goes.
//
// The generator rewrites the file on every link, so this runs on a fresh file each time; a second
// run changes nothing.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

/** The number after the first `key` in `block`, if `key` is there. */
bool numberAfter (const std::string& block, const std::string& key, double& value)
{
    const auto at = block.find (key);

    if (at == std::string::npos)
        return false;

    value = std::strtod (block.c_str() + at + key.size(), nullptr);
    return true;
}

std::string formatNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof text, "%.9g", value);
    return text;
}

/** Rewrites the scale points of one statement (text up to and including its closing " ."). */
std::string fixScalePoints (std::string block)
{
    double minimum = 0.0, maximum = 0.0;

    if (block.find ("lv2:scalePoint") == std::string::npos
        || ! numberAfter (block, "lv2:minimum ", minimum)
        || ! numberAfter (block, "lv2:maximum ", maximum))
        return block;

    const std::string key = "rdf:value ";
    std::vector<std::pair<size_t, size_t>> spans;   // where each value's text starts and ends
    std::vector<double> values;

    for (auto at = block.find (key); at != std::string::npos; at = block.find (key, at + 1))
    {
        const char* start = block.c_str() + at + key.size();
        char* end = nullptr;
        values.push_back (std::strtod (start, &end));
        spans.emplace_back ((size_t) (start - block.c_str()), (size_t) (end - block.c_str()));
    }

    // Only the generator's normalised pattern is rewritten: 0, 1/(n-1), ..., 1.
    if (values.size() < 2)
        return block;

    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (values[i] - (double) i / (double) (values.size() - 1)) > 1.0e-5)
            return block;

    for (size_t i = values.size(); i-- > 0;)
    {
        const auto real = minimum + (double) i / (double) (values.size() - 1) * (maximum - minimum);
        block.replace (spans[i].first, spans[i].second - spans[i].first, formatNumber (real));
    }

    return block;
}

void removeAll (std::string& text, const std::string& what)
{
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at))
        text.erase (at, what.size());
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: vantrel_lv2ttl DSP_TTL PLUGIN_URI CLASS\n";
        return 2;
    }

    const std::string path = argv[1], uri = argv[2], pluginClass = argv[3];

    std::ifstream in (path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();

    if (! in)
    {
        std::cerr << "vantrel_lv2ttl: cannot read " << path << "\n";
        return 1;
    }

    const auto original = buffer.str();
    std::string result;

    // Statements end with " .\n"; the generator never writes that sequence inside a literal.
    for (size_t start = 0; start < original.size();)
    {
        const auto end = original.find (" .\n", start);
        const auto stop = end == std::string::npos ? original.size() : end + 3;
        result += fixScalePoints (original.substr (start, stop - start));
        start = stop;
    }

    removeAll (result, "\t\tfoaf:mbox <> ;\n");

    const auto classStatement = "<" + uri + "> a " + pluginClass + " .\n";

    if (result.find (classStatement) == std::string::npos)
        result += "\n" + classStatement;

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << result;
    return out ? 0 : 1;
}
