// Output written by a thread of its own: whoever hands text over never waits
// for a reader that takes nothing; the text arrives whole and in order once
// the reader takes it again, but for progress overtaken on the way.

#include "platform/Output.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace solvane::platform;
using namespace std::chrono_literals;

namespace {

// A reader that takes nothing until it is let go, and records what it took.
class StalledReader {
public:
    QueuedOutput::Writer Writer()
    {
        return [this](const QueuedOutput::Piece& piece) {
            std::unique_lock lock(mutex_);
            ++arrived_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            taken_.push_back((piece.stream == 1 ? "err:" : "") + piece.text);
        };
    }
    void Open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until the writer is held inside the reader; false on time-out.
    bool Holding()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [this] { return arrived_ > 0; });
    }
    std::vector<std::string> Taken()
    {
        std::lock_guard lock(mutex_);
        return taken_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
    std::vector<std::string> taken_;
};

TEST(QueuedOutputTest, AReaderThatTakesNothingHoldsNobodyAndLaterGetsEverythingInOrder)
{
    StalledReader reader;
    std::vector<std::string> expected;
    {
        QueuedOutput queue(reader.Writer());
        queue.Hand({0, "first line\n", false});
        ASSERT_TRUE(reader.Holding()) << "the writer never reached the reader";
        expected.push_back("first line\n");
        // Far more than any pipe or terminal holds, all handed over while the
        // reader takes nothing: none of it waits for the reader.
        auto handed = std::async(std::launch::async, [&] {
            for (int i = 0; i < 2000; ++i) {
                queue.Hand({0, "\r[" + std::to_string(i) + "]", true});
                if (i % 500 == 499)
                    queue.Hand({1, "notice " + std::to_string(i) + "\n", false});
            }
            queue.Hand({0, "\r[done]", true});
            queue.Hand({0, "result\n", false});
        });
        ASSERT_EQ(handed.wait_for(60s), std::future_status::ready) << "handing over waited for the reader";
        for (int i = 499; i < 2000; i += 500) {
            expected.push_back("\r[" + std::to_string(i) + "]");
            expected.push_back("err:notice " + std::to_string(i) + "\n");
        }
        expected.push_back("\r[done]");
        expected.push_back("result\n");
        reader.Open();
    }
    // Each progress overtaken by a newer one before it was written is gone;
    // the last before each line, the lines and their order are there.
    EXPECT_EQ(reader.Taken(), expected);
}

TEST(QueuedOutputTest, OnlyAProgressOfTheSameStreamThatStillWaitsLastIsOvertaken)
{
    struct Case {
        const char* what;
        std::vector<QueuedOutput::Piece> handed;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {"progress after progress", {{0, "a", true}, {0, "b", true}}, {"b"}},
        {"a line between them", {{0, "a", true}, {0, "line\n", false}, {0, "b", true}}, {"a", "line\n", "b"}},
        {"progress on the other stream", {{0, "a", true}, {1, "b", true}}, {"a", "err:b"}},
        {"a line is never overtaken", {{0, "line\n", false}, {0, "b", true}}, {"line\n", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StalledReader reader;
        {
            QueuedOutput queue(reader.Writer());
            queue.Hand({0, "held\n", false});
            ASSERT_TRUE(reader.Holding());
            for (const auto& piece : c.handed)
                queue.Hand(piece);
            reader.Open();
        }
        std::vector<std::string> written{"held\n"};
        written.insert(written.end(), c.written.begin(), c.written.end());
        EXPECT_EQ(reader.Taken(), written);
    }
}

TEST(QueuedOutputTest, AFlushReturnsOnceEverythingHandedOverIsWritten)
{
    StalledReader reader;
    QueuedOutput queue(reader.Writer());
    queue.Hand({0, "one\n", false});
    ASSERT_TRUE(reader.Holding());
    queue.Hand({0, "two\n", false});
    // A signal handler's text goes behind what was handed over before it,
    // though the writer learns of it only once the reader has let it go.
    queue.HandFromSignalHandler(1, "held notice\n");
    queue.Hand({0, "three\n", false});
    auto flushed = std::async(std::launch::async, [&] {
        queue.Flush();
        return reader.Taken();
    });
    reader.Open();
    ASSERT_EQ(flushed.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(flushed.get(), (std::vector<std::string>{"one\n", "two\n", "err:held notice\n", "three\n"}));
}

// A stream on the queue hands over a line at a time and at each flush; a
// progress through it first takes what the stream holds along.
TEST(QueuedOutputTest, AStreamHandsOverLinesFlushesAndProgress)
{
    StalledReader reader;
    {
        QueuedOutput queue(reader.Writer());
        QueuedBuffer buffer(queue, 0);
        std::ostream out(&buffer);
        out << "Connecting ...\npartial";
        WriteProgress(out, "\r[1]");
        WriteProgress(out, "\r[2]");
        out << "Confirmed? ";
        reader.Open();
        WaitUntilWritten(out);
        EXPECT_EQ(reader.Taken(), (std::vector<std::string>{"Connecting ...\n", "partial", "\r[2]", "Confirmed? "}));
    }
    // A stream of no queue takes the progress as text.
    std::ostringstream plain;
    WriteProgress(plain, "\r[3]");
    WaitUntilWritten(plain);
    EXPECT_EQ(plain.str(), "\r[3]");
}

}  // namespace
