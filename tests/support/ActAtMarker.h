#pragma once
// A stream buffer that keeps what is written to it and, the first time a
// given text has been written, runs an action: a test's way to interrupt a
// program at exactly the moment it reports something.

#include <functional>
#include <streambuf>
#include <string>
#include <utility>

namespace solvane::test {

class ActAtMarker final : public std::streambuf {
public:
    ActAtMarker(std::string marker, std::string& into, std::function<void()> act)
        : marker_(std::move(marker)), into_(into), act_(std::move(act))
    {
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize n) override
    {
        into_.append(data, static_cast<std::size_t>(n));
        if (!acted_ && into_.find(marker_) != std::string::npos) {
            acted_ = true;
            act_();
        }
        return n;
    }

private:
    std::string marker_;
    std::string& into_;
    std::function<void()> act_;
    bool acted_ = false;
};

}  // namespace solvane::test
