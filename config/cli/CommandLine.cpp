/*
 * Reads the arguments in one pass from left to right into a ToolOptions, checking each value as it
 * is met. The first bad argument ends the pass with a reason in error and no options. The one rule
 * that spans two options is checked after the loop, and --help and --version return before it, so
 * "--ratio 5 --help" succeeds without a device.
 */
#include "config/cli/CommandLine.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace solvane::config::cli {

namespace {

// The limits and device rules told here repeat what the code does, such as the 65535 of
// ParseDevice, so a change to one needs the same change in the other.
const char kHelp[] = R"(Usage: solvane-config [OPTION]... [FILE]
Check a Solvane separation-device configuration document, list its devices,
and compute a device's channel geometry and focus positions from it.

Reads FILE, or without FILE the document built into the program. Each error
in the document is reported with its line and column, as
FILE:LINE:COLUMN: MESSAGE on standard error; without errors the devices are
listed on standard output, one a line: id, kind and name.

Options:
  --strict            also validate the document against the schema built into
                      the program; without it only the structure the device
                      model needs is checked (the built-in document does not
                      pass: its CalibrationData follows the parameters, where
                      the schema expects it first)
  --device=ID         print the geometry of device ID (a whole number from 0 to
                      65535) instead of the device list: lengths and widths in
                      millimetres and the plan area in square millimetres
  --ratio=PERCENT     also print the focus position for a flow ratio of PERCENT
                      (a decimal number with a point); give it once for each
                      ratio; needs --device
  --json              write the result as one JSON object on standard output,
                      errors included, instead of text
  --help              display this help and exit
  --version           output version information and exit

An option's value may also follow as the next argument (--device 300); "--"
ends the options, for a FILE whose name starts with "-".

The focus position is given in percent of the device's length, as the
instrument computes it: 100 for a column whatever the ratio, 0 for a device
without geometry (a parameter it needs is missing) and none where the ratio
has no position on the device.

The JSON object holds "source", "strict", "loaded", "errors" (each with
"line", "column" and "message"), "devices" (each with "id", "name" and
"kind") and, with --device, "device" (its "id", "name", "kind", "geometry"
with the five sizes and "area", and "focusPositions", each with "ratio" and
"position"). A position that is none, a line or column that is unknown and a
size that is not a finite number are null.

Exit status:
  0   the document loaded
  1   the document has errors
  2   bad arguments, a FILE that cannot be read, or a device the document
      does not hold

Examples:
  solvane-config      list the devices of the built-in document
  solvane-config --strict devices.xml
                      check devices.xml, against the schema as well
  solvane-config --device 300 --ratio 10 --ratio 50 --json
                      the geometry of device 300 and its focus positions for
                      flow ratios of 10 and 50 percent, as JSON
)";

// Options that take a value.
const std::string_view kDevice = "--device";
const std::string_view kRatio = "--ratio";

// Takes the whole text as decimal digits and writes id only on success. "300" gives 300; "300x"
// fails because reading stops before the end, and "65536" because it is above 0xFFFF.
bool ParseDevice(std::string_view text, std::int32_t& id)
{
    // With an unsigned target from_chars accepts no minus sign, so "-1" fails without a lower
    // bound check. A number too large for the type is reported in ec.
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
        return false;
    id = static_cast<std::int32_t>(value);
    return true;
}

// Read with a decimal point whatever the locale; the whole text must be a
// finite number.
bool ParseRatio(std::string_view text, float& ratio)
{
    // from_chars also reads "inf" and "nan", which is why isfinite is needed; "1e50" does not fit
    // a float and fails through ec. Negative numbers are accepted.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ratio);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && std::isfinite(ratio);
}

}  // namespace

// Repeats differ by option: a later --device replaces the earlier one, each --ratio adds to the
// list, and a second FILE is an error.
std::optional<ToolOptions> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error)
{
    ToolOptions options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Only two dashes mark an option, so "-", "-x" and an empty argument are taken as FILE.
        // After "--" everything is, even "--json".
        if (optionsEnded || !argument.starts_with("--")) {
            if (options.file) {
                error = "more than one FILE: '" + *options.file + "' and '" + std::string(argument) + "'";
                return std::nullopt;
            }
            options.file = std::string(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "--version") {
            // A bad argument that stands before this one has already ended the reading with its
            // error.
            options.action = argument == "--help" ? ToolOptions::Action::Help : ToolOptions::Action::Version;
            return options;
        }
        const std::size_t equals = argument.find('=');
        // Without "=" find returns npos and substr then gives the whole argument, so name is right
        // in both spellings: "--device=300" and "--device" both give "--device".
        const std::string_view name = argument.substr(0, equals);
        if (name == kDevice || name == kRatio) {
            std::string_view value;
            // "--device=" has an empty value, which is refused as an invalid id; it does not fall
            // back to the next argument.
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like: "--ratio -5" works, and
                // "--device --json" fails as an invalid id. Advancing i keeps the value from being
                // read again as a FILE.
                value = arguments[++i];
            } else {
                error = "option '" + std::string(name) + "' needs a value";
                return std::nullopt;
            }
            if (name == kDevice) {
                std::int32_t id = 0;
                if (!ParseDevice(value, id)) {
                    error = "invalid device id '" + std::string(value) + "': a whole number from 0 to 65535";
                    return std::nullopt;
                }
                options.device = id;
            } else {
                float ratio = 0;
                if (!ParseRatio(value, ratio)) {
                    error = "invalid flow ratio '" + std::string(value) + "': a finite decimal number such as 12.5";
                    return std::nullopt;
                }
                options.ratios.push_back(ratio);
            }
            continue;
        }
        // This comes before the exact comparisons so that "--json=1" gets a fitting message;
        // otherwise it would end as an unknown option, as "--help=1" does.
        if (equals != std::string_view::npos && (name == "--strict" || name == "--json")) {
            error = "option '" + std::string(name) + "' takes no value";
            return std::nullopt;
        }
        if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--json") {
            options.json = true;
        } else {
            error = "unknown option '" + std::string(argument) + "'";
            return std::nullopt;
        }
    }
    // Only now are all options known, since --ratio may stand before its --device.
    if (!options.ratios.empty() && !options.device) {
        error = "--ratio needs --device";
        return std::nullopt;
    }
    return options;
}

const char* HelpText()
{
    return kHelp;
}

std::string VersionText()
{
    return std::string("solvane-config ") + SOLVANE_VERSION;
}

}  // namespace solvane::config::cli
