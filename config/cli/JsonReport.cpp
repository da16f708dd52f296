/*
 * Streams the report as one JSON object in a fixed order, with small helpers that return the text
 * of its parts. Separators are written before items rather than after them, so no array ends in a
 * comma.
 */
#include "config/cli/JsonReport.h"

#include "config/cli/JsonText.h"

#include <string>

namespace solvane::config::cli {

namespace {

// Places count from 1, so 0 is free to mean unknown: 12 gives "12" and 0 gives "null".
std::string Place(std::uint64_t lineOrColumn)
{
    return lineOrColumn == 0 ? "null" : std::to_string(lineOrColumn);
}

// Returns members without braces, so the device list can close the object at once while the
// "device" object goes on with geometry and positions.
std::string Summary(const DeviceSummary& device)
{
    return "\"id\": " + std::to_string(device.id) + ", \"name\": " + JsonString(device.name)
        + ", \"kind\": " + JsonString(KindName(device.kind));
}

std::string Geometry(const std::optional<ChannelGeometry>& g)
{
    if (!g)
        return "null";
    return "{\"Length\": " + JsonNumber(g->Length) + ", \"InLength\": " + JsonNumber(g->InLength)
        + ", \"OutLength\": " + JsonNumber(g->OutLength) + ", \"SpacerWidth\": " + JsonNumber(g->SpacerWidth)
        + ", \"OutWidth\": " + JsonNumber(g->OutWidth) + ", \"area\": " + JsonNumber(GetArea(*g)) + "}";
}

}  // namespace

void WriteJson(const ConfigReport& report, std::ostream& out)
{
    out << "{\n  \"source\": " << JsonString(report.source) << ",\n  \"strict\": "
        << (report.strict ? "true" : "false") << ",\n  \"loaded\": " << (report.errors.empty() ? "true" : "false")
        << ",\n  \"errors\": [";
    // The first item gets only a line break; each later one gets a comma as well.
    const char* separator = "\n    ";
    for (const DocumentError& error : report.errors) {
        out << separator << "{\"line\": " << Place(error.line) << ", \"column\": " << Place(error.column)
            << ", \"message\": " << JsonString(error.message) << '}';
        separator = ",\n    ";
    }
    // An empty array closes on the same line as "[]".
    out << (report.errors.empty() ? "]" : "\n  ]") << ",\n  \"devices\": [";
    separator = "\n    ";
    for (const DeviceSummary& device : report.devices) {
        out << separator << '{' << Summary(device) << '}';
        separator = ",\n    ";
    }
    out << (report.devices.empty() ? "]" : "\n  ]");
    if (const auto& details = report.device) {
        out << ",\n  \"device\": {" << Summary(details->device) << ",\n    \"geometry\": "
            << Geometry(details->geometry) << ",\n    \"focusPositions\": [";
        // Positions share one line, so the first needs nothing before it.
        separator = "";
        for (const FocusPosition& focus : details->focusPositions) {
            // Any negative position becomes null; NaN is not below 0, but JsonNumber turns it into
            // null.
            out << separator << "{\"ratio\": " << JsonNumber(focus.ratio)
                << ", \"position\": " << (focus.position < 0 ? "null" : JsonNumber(focus.position)) << '}';
            separator = ", ";
        }
        out << "]}";
    }
    out << "\n}\n";
}

}  // namespace solvane::config::cli
