/*
 * Turns the benchmark's JSON results into one aligned text table. Figures from the starts, the
 * updates and the file sizes are first gathered as rows of text cells; column widths are measured
 * only after the last row is in, so a new row has to be added before that step. Figures with a
 * goal also get a verdict, and a sentence on the machine's load closes the text. The JSON is read
 * through const lookups, which do not create absent keys, so the keys used here must exist.
 */
#include "bench/winwindow/Table.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace solvane::bench {

namespace {

using Json = nlohmann::ordered_json;

// Takes a copy, so sorting leaves the caller's run order alone. Needs at least one value. {4, 1,
// 3} gives 3; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The format must consume exactly one double; text beyond 63 characters is cut off.
std::string Format(const char* fmt, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, v);
    return buffer;
}

}  // namespace

std::string Table(const Json& results)
{
    using Cells = std::vector<std::string>;
    std::vector<Cells> rows;
    // The verdict is taken on the unrounded median, not on the printed text: 200.4 against a limit
    // of 200 prints as "200" and still says MISSED. Without a test function the verdict stays
    // blank.
    const auto row = [&](const std::string& what, const std::vector<double>& values, const char* fmt,
                         const std::string& goal = "", const std::function<bool(double)>& ok = nullptr) {
        // Median and the dereferenced minimum and maximum need a value. A figure that has a goal
        // but no measurements counts as missed.
        if (values.empty()) {
            rows.push_back({what, "n/a", "n/a", goal, ok ? "MISSED" : ""});
            return;
        }
        const double med = Median(values);
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        rows.push_back({what, Format(fmt, med), Format(fmt, *lo) + "-" + Format(fmt, *hi), goal,
                        !ok ? "" : (ok(med) ? "ok" : "MISSED")});
    };
    const auto numbers = [](const Json& list) { return list.get<std::vector<double>>(); };

    const Json& starts = results["starts"];
    const auto wizardMs = numbers(starts["wizard_ms"]), bareMs = numbers(starts["bare_ms"]);
    row("Window start under Wine to shown window (ms)", wizardMs, "%.0f");
    row("Bare Win32 dialog start, same server (ms)", bareMs, "%.0f");
    // The ratio of the medians; its spread that of the pairs' own ratios.
    const double ratio = Median(wizardMs) / Median(bareMs);
    // Start i of one list is set against start i of the other. With window starts 300, 500, 400
    // and bare starts 200, 250, 400 the medians give 400 / 250 = 1.60, while the pairs give 1.5,
    // 2.0 and 1.0, so the spread reads 1.00-2.00.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < wizardMs.size() && i < bareMs.size(); ++i)
        pairs.push_back(wizardMs[i] / bareMs[i]);
    const auto [plo, phi] = std::minmax_element(pairs.begin(), pairs.end());
    rows.push_back({"  ratio window / bare dialog", Format("%.2f", ratio),
                    Format("%.2f", *plo) + "-" + Format("%.2f", *phi), "<= 1.5", ratio <= 1.5 ? "ok" : "MISSED"});

    const Json& updates = results["updates"];
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"normal", "a normal update"},
        {"restore-write-unanswered", "a restore write unanswered"},
        {"pings-before-ads",
         "pings answered before ADS is up (" + Format("%.0f", results["ping_boot_ms"].get<double>() / 1000) + " s)"},
        {"silent-after-restart",
         "TCP taken, no ADS answer for " + Format("%.0f", results["silent_ms"].get<double>() / 1000) + " s"},
        {"silent-after-stop", "silent after the stop, connects unanswered, for " +
                                  Format("%.0f", results["silent_after_stop_ms"].get<double>() / 1000) + " s"}};
    // An empty name matches every row of that kind. Values keep the order of the updates list,
    // which the run-by-run ratio below depends on.
    const auto of = [&](const std::string& kind, const std::string& name, const char* key) {
        std::vector<double> v;
        for (const auto& u : updates)
            if (u["kind"] == kind && (name.empty() || u["row"] == name))
                v.push_back(u[key].get<double>());
        return v;
    };
    for (const auto& [name, label] : labels)
        row("Longest unanswered WM_NULL, " + label + " (ms)", of("windows", name, "longest_ms"), "%.0f", "<= 200",
            [](double v) { return v <= 200; });
    const auto win = of("windows", "normal", "update_s"), lin = of("linux", "", "update_s");
    row("Whole update, Windows window under Wine (s)", win, "%.2f");
    row("Whole update, Linux Qt window (s)", lin, "%.2f");
    // Here the median is taken over the ratios themselves, unlike the start ratio: 12/10, 10/10
    // and 11/10 give 1.100, which misses the goal.
    std::vector<double> byRun;
    for (std::size_t i = 0; i < win.size() && i < lin.size(); ++i)
        byRun.push_back(win[i] / lin[i]);
    row("  ratio Windows / Linux, run by run", byRun, "%.3f", "<= 1.05", [](double v) { return v <= 1.05; });
    // A single value is its own median, minimum and maximum, so the spread repeats it.
    for (const auto& [name, size] : results["sizes"].items())
        row(name + " (bytes)", {size.get<double>()}, "%.0f");

    // Any title other than green is listed, amber included, as kind and row, such as "windows
    // normal".
    std::string failed;
    for (const auto& u : updates)
        if (u["title"] != "green")
            failed += (failed.empty() ? "" : ", ") + u["kind"].get<std::string>() + " " + u["row"].get<std::string>();
    if (!failed.empty())
        rows.push_back({"(updates that did not end installed: " + failed + ")", "", "", "", ""});

    // Each row must have at least as many cells as this header, since the width loop indexes them
    // unchecked.
    const Cells header = {"Figure", "Median", "Spread", "Goal", ""};
    std::vector<std::size_t> widths(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        widths[i] = header[i].size();
        for (const Cells& r : rows)
            widths[i] = std::max(widths[i], r[i].size());
    }
    // Widths are the maximum over the header and all rows, so the unsigned subtraction cannot wrap
    // for any of them.
    const auto line = [&](const Cells& cells) {
        std::string out;
        for (std::size_t i = 0; i < cells.size(); ++i)
            out += (i ? " | " : "") + cells[i] + std::string(widths[i] - cells[i].size(), ' ');
        return out;
    };
    std::string out = line(header) + "\n";
    // The joint is three characters wide like the " | " between cells, which keeps the rule
    // aligned with the columns.
    for (std::size_t i = 0; i < widths.size(); ++i)
        out += (i ? "-+-" : "") + std::string(widths[i], '-');
    out += "\n";
    for (const Cells& r : rows)
        out += line(r) + "\n";
    // What the machine did besides.
    const auto othersPct = numbers(starts["others_pct"]);
    // Takes the worst pair rather than a median, so others_pct must not be empty.
    out += "(other programs took at most " + Format("%.0f", *std::max_element(othersPct.begin(), othersPct.end())) +
           " % of the machine during a pair of starts, " + std::to_string(starts["retaken"].get<int>()) +
           " pairs taken again for more; the two cores were busy " +
           Format("%.0f", results["updates_busy_pct"].get<double>()) +
           " % of their time during the updates, this run's own programs included)";
    // The last line has no newline; the caller's printf adds it.
    return out;
}

}  // namespace solvane::bench
