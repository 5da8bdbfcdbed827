#include "platform/diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "support/diagnostic_capture.h"

namespace nalvoro {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::SizeIs;
using testing::DiagnosticCapture;

TEST(Diagnostics, AnInnerCaptureTakesLinesUntilItEndsThenTheOuterOneResumes) {
    DiagnosticCapture outer;
    print_diagnostic("before");
    {
        DiagnosticCapture inner;
        print_diagnostic("during");
        EXPECT_THAT(inner.lines(), ElementsAre("during"));
    }
    print_diagnostic("after");
    EXPECT_THAT(outer.lines(), ElementsAre("before", "after"));
    EXPECT_EQ(outer.text(), "before\nafter\n");
}

TEST(Diagnostics, LinesFromManyThreadsArriveWhole) {
    DiagnosticCapture capture;
    const std::string line(200, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                print_diagnostic(line);
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_THAT(capture.lines(), SizeIs(400));
    EXPECT_THAT(capture.lines(), Each(line));
}

// Device names reach diagnostic lines as the system reports them.
TEST(Diagnostics, ControlCharactersInALineAreWrittenAsVisibleEscapes) {
    struct Case {
        std::string line;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"başladı: Mic \"Pro\" \\ x -> CABLE", "başladı: Mic \"Pro\" \\ x -> CABLE"},
        {"başladı: Line one\nLine two\r -> CABLE", "başladı: Line one\\nLine two\\r -> CABLE"},
        {"Mic\t\x01\x1b[31mred\x7f", "Mic\\t\\x01\\x1b[31mred\\x7f"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"", ""},
    };
    for (const Case& c : cases) {
        DiagnosticCapture capture;
        print_diagnostic(c.line);
        EXPECT_THAT(capture.lines(), ElementsAre(c.written)) << c.written;
    }
}

TEST(Diagnostics, AThreadThatFailsSaysSoUnderItsName) {
    DiagnosticCapture capture;
    auto thread = NamedThread::spawn("test-failing", [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_THAT(capture.lines(), ElementsAre("test-failing: boom"));
}

}  // namespace
}  // namespace nalvoro
