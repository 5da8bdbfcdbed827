// Real-time requests through RealtimeKit, against a stand-in service on a private bus.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/realtime_kit.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/scoped_env.h"

namespace nalvoro {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateBus;
using testing::ScopedEnv;

class RealtimeKit : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateBus::available() || std::system("test -x /usr/bin/python3") != 0) {
            GTEST_SKIP() << "needs dbus-daemon and /usr/bin/python3";
        }
        ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &saved_limit), 0);
        bus.emplace();
        // The client opens the system bus; this test's bus stands in for it.
        system_bus.emplace("DBUS_SYSTEM_BUS_ADDRESS", bus->address());
    }
    void TearDown() override {
        kit.reset();
        system_bus.reset();
        bus.reset();
        setrlimit(RLIMIT_RTTIME, &saved_limit);
    }

    void start_kit(int max_priority, int min_nice, long rttime, const char* mode) {
        kit = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", "-B", NALVORO_FAKE_REALTIME_KIT, std::to_string(max_priority),
            std::to_string(min_nice), std::to_string(rttime), mode});
        ASSERT_EQ(kit->read_line(10s).value_or("<nothing>"), "ready");
    }

    std::string next_request() { return kit->read_line(5s).value_or("<nothing>"); }

    std::optional<PrivateBus> bus;
    std::unique_ptr<ChildProcess> kit;
    std::optional<ScopedEnv> system_bus;
    rlimit saved_limit{};
};

struct PriorityCase {
    const char* name;
    int service_limit;  // MaxRealtimePriority or MinNiceLevel
    int asked;
    int granted;
};

TEST_F(RealtimeKit, AsksForRealtimeWithinTheServicesLimits) {
    const PriorityCase cases[] = {
        {"below the service's highest", 20, 4, 4},
        {"lowered to the service's highest", 3, 4, 3},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_kit(c.service_limit, -15, 200000, "accept");
        const auto answer = realtime_kit::make_thread_realtime(gettid(), c.asked, 2000ms);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(next_request(), "realtime\t" + std::to_string(gettid()) + "\t" +
                                      std::to_string(c.granted));
        // The service serves only processes whose real-time CPU time is limited to its own.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
        EXPECT_EQ(limit.rlim_max, 200000u);
        EXPECT_LE(limit.rlim_cur, 200000u);
        kit.reset();
    }
}

TEST_F(RealtimeKit, KeepsALowerRealtimeLimitThatIsAlreadySet) {
    const rlimit lower{.rlim_cur = 50000, .rlim_max = 100000};
    ASSERT_EQ(setrlimit(RLIMIT_RTTIME, &lower), 0);
    start_kit(10, -15, 200000, "accept");
    ASSERT_TRUE(realtime_kit::make_thread_realtime(gettid(), 4, 2000ms));
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
    EXPECT_EQ(limit.rlim_max, 100000u);
    EXPECT_EQ(limit.rlim_cur, 50000u);
}

TEST_F(RealtimeKit, AsksForANiceLevelWithinTheServicesLimits) {
    const PriorityCase cases[] = {
        {"allowed", -15, -11, -11},
        {"raised to the service's lowest", -5, -11, -5},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        start_kit(10, c.service_limit, 200000, "accept");
        const auto answer = realtime_kit::make_thread_high_priority(gettid(), c.asked, 2000ms);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(next_request(),
                  "nice\t" + std::to_string(gettid()) + "\t" + std::to_string(c.granted));
        kit.reset();
    }
}

TEST_F(RealtimeKit, ARefusalOrAMissingServiceIsAnErrorWithItsReason) {
    start_kit(10, -15, 200000, "refuse");
    const auto refused = realtime_kit::make_thread_realtime(gettid(), 4, 2000ms);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not permitted for this test"), std::string::npos)
        << refused.error();
    const auto refused_nice = realtime_kit::make_thread_high_priority(gettid(), -11, 2000ms);
    ASSERT_FALSE(refused_nice);
    EXPECT_NE(refused_nice.error().find("not permitted for this test"), std::string::npos);
    kit.reset();

    // Nobody owns the name now: the bus answers at once, no waiting for the time limit.
    const auto missing = realtime_kit::make_thread_realtime(gettid(), 4, 2000ms);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("RealtimeKit"), std::string::npos) << missing.error();

    system_bus.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/nalvoro-system-bus");
    const auto no_bus = realtime_kit::make_thread_realtime(gettid(), 4, 2000ms);
    ASSERT_FALSE(no_bus);
    EXPECT_NE(no_bus.error().find("no system bus"), std::string::npos) << no_bus.error();
}

}  // namespace
}  // namespace nalvoro
