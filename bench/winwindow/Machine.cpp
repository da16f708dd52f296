#include "bench/winwindow/Machine.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace solvane::bench {

namespace fs = std::filesystem;

std::pair<long long, long long> CpuTimes()
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    in >> cpu;
    std::vector<long long> fields;
    std::string line;
    std::getline(in, line);
    std::istringstream values(line);
    for (long long v; values >> v;)
        fields.push_back(v);
    long long total = 0;
    for (long long v : fields)
        total += v;
    const long long idle = fields.size() > 4 ? fields[3] + fields[4] : 0;
    return {total - idle, total};
}

double BusySince(std::pair<long long, long long> before)
{
    const auto now = CpuTimes();
    return 100.0 * static_cast<double>(now.first - before.first) /
           static_cast<double>(std::max(1LL, now.second - before.second));
}

long long OthersShare::Ours() const
{
    std::set<long long> own = started_();
    own.insert(getpid());
    long long jiffies = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        const long long pid = std::stoll(name);
        if (!own.contains(pid)) {
            std::ifstream environ(entry.path() / "environ", std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(environ)), {});
            if (text.find(marker_) == std::string::npos)
                continue;
        }
        std::ifstream stat(entry.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;  // gone meanwhile
        std::istringstream rest(text.substr(close + 1));
        std::vector<std::string> f;
        for (std::string w; rest >> w;)
            f.push_back(w);
        if (f.size() < 15)
            continue;
        jiffies += std::stoll(f[11]) + std::stoll(f[12]);  // user and system time
        if (pid == getpid())
            jiffies += std::stoll(f[13]) + std::stoll(f[14]);  // of the children waited for
    }
    return jiffies;
}

}  // namespace solvane::bench
