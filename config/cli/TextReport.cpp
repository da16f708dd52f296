/*
 * Writes a report as lines for people, with errors and results on separate streams. WriteText puts
 * out the errors first and stops there if it had one; otherwise it writes either the details of
 * the one requested device, through WriteDevice, or the list of devices. Text taken from the
 * document, and the source name, pass through Printable on the way out.
 */
#include "config/cli/TextReport.h"

#include "platform/NumberText.h"
#include "platform/PrintableText.h"

#include <iomanip>
#include <string>

namespace solvane::config::cli {

using platform::NumberText;
// What the document says is shown as text: its names and the parser's
// messages quoting it may hold anything.
using platform::Printable;

namespace {

void WriteDevice(const DeviceDetails& details, std::ostream& out)
{
    out << "device " << details.device.id << ": " << Printable(details.device.name) << '\n';
    // The width applies to the label alone, so values line up in one column: "kind" gets 9 spaces
    // after it, "SpacerWidth" 2.
    const auto line = [&out](const char* label, const std::string& value) {
        out << "  " << std::left << std::setw(13) << label << value << '\n';
    };
    line("kind", KindName(details.device.kind));
    if (const auto& g = details.geometry) {
        line("Length", NumberText(g->Length) + " mm");
        line("InLength", NumberText(g->InLength) + " mm");
        line("OutLength", NumberText(g->OutLength) + " mm");
        line("SpacerWidth", NumberText(g->SpacerWidth) + " mm");
        line("OutWidth", NumberText(g->OutWidth) + " mm");
        line("area", NumberText(GetArea(*g)) + " mm\xC2\xB2");
    } else {
        line("geometry", "none: a parameter it needs is missing");
    }
    // A negative position stands for no position on the device and is shown as "none", while 0 is
    // printed as a real position.
    for (const FocusPosition& focus : details.focusPositions) {
        out << "  focus position at flow ratio " << NumberText(focus.ratio) << " %: "
            << (focus.position < 0 ? "none" : NumberText(focus.position) + " % of the length") << '\n';
    }
}

}  // namespace

void WriteText(const ConfigReport& report, std::ostream& out, std::ostream& errors)
{
    for (const DocumentError& error : report.errors) {
        errors << Printable(report.source) << ':';
        if (error.line != 0)
            errors << error.line << ':' << error.column << ':';
        errors << ' ' << Printable(error.message) << '\n';
    }
    if (!report.errors.empty())
        return;
    if (report.device) {
        WriteDevice(*report.device, out);
        return;
    }
    out << Printable(report.source) << ": " << report.devices.size() << " devices\n";
    for (const DeviceSummary& device : report.devices) {
        // std::left stays set on the stream after the names, so std::right must be set again on
        // each row for the ids to align; an id longer than 7 characters is not cut.
        out << std::right << std::setw(7) << device.id << "  " << std::left << std::setw(16)
            << KindName(device.kind) << ' ' << Printable(device.name) << '\n';
    }
}

}  // namespace solvane::config::cli
