// solvane-config: checks a configuration document and computes from it what
// the instrument would (see HelpText). Needs no display: it uses no Qt.

#include "config/DriverConfigurationLoader.h"
#include "config/cli/CommandLine.h"
#include "config/cli/ConfigReport.h"
#include "config/cli/DocumentFile.h"
#include "config/cli/JsonReport.h"
#include "config/cli/TextReport.h"

#include <iostream>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace solvane::config;
using namespace solvane::config::cli;

// The exit statuses. Help and version end with kLoaded too, without loading a document.
constexpr int kLoaded = 0;
constexpr int kDocumentErrors = 1;
// Also the status when the file cannot be read, the document lacks the device asked for, or the
// output cannot be written.
constexpr int kBadArguments = 2;

int BadArguments(const std::string& problem)
{
    std::cerr << "solvane-config: " << problem << "\nTry 'solvane-config --help' for more information.\n";
    return kBadArguments;
}

// Picks the document, loads it, fills the report and gives it to one writer. An unreadable file or
// an unknown device leaves through BadArguments before any report is written; errors in the
// document are part of the report.
int Run(const ToolOptions& options)
{
    ConfigReport report;
    report.strict = options.strict;
    // Declared out here because document is only a view: the bytes must live until Load has read
    // them.
    std::vector<std::uint8_t> file;
    std::span<const std::uint8_t> document = DriverConfigurationLoader::EmbeddedDocument();
    if (options.file) {
        std::string error;
        if (!ReadDocumentFile(*options.file, file, error))
            return BadArguments(error);
        document = file;
        report.source = *options.file;
    } else {
        report.source = "<built-in>";
    }

    DriverConfiguration configuration;
    const auto validation = options.strict ? DriverConfigurationLoader::Validation::Strict
                                           : DriverConfigurationLoader::Validation::Lenient;
    report.errors = DriverConfigurationLoader(validation).Load(document, configuration);
    report.devices = ListDevices(configuration);
    // The device is looked up only in a document without errors, so a faulty one reports its
    // errors and not a missing device.
    if (report.errors.empty() && options.device) {
        report.device = DescribeDevice(configuration, *options.device, options.ratios);
        if (!report.device)
            return BadArguments(report.source + " holds no device " + std::to_string(*options.device));
    }

    if (options.json)
        WriteJson(report, std::cout);
    else
        WriteText(report, std::cout, std::cerr);
    // Buffered output may fail only when flushed, on a full disk for instance, so the stream is
    // tested after this.
    std::cout.flush();
    if (!std::cout)
        return BadArguments("cannot write the result");
    return report.errors.empty() ? kLoaded : kDocumentErrors;
}

}  // namespace

int main(int argc, char** argv)
{
    // Leaves out the program name. With argc 0 there is none, and the range from argv to argv is
    // empty.
    const std::vector<std::string> arguments(argc > 0 ? argv + 1 : argv, argv + argc);
    std::string error;
    const auto options = ParseCommandLine(arguments, error);
    if (!options)
        return BadArguments(error);
    switch (options->action) {
    case ToolOptions::Action::Help:
        std::cout << HelpText();
        return kLoaded;
    case ToolOptions::Action::Version:
        std::cout << VersionText() << '\n';
        return kLoaded;
    case ToolOptions::Action::Report:
        break;
    }
    return Run(*options);
}
