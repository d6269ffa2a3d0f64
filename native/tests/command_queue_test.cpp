// Invocations run one at a time in arrival order, even when one answers later.
#include <gtest/gtest.h>

#include "app/command_queue.hpp"
#include "fake_platform.hpp"

namespace norvane {
namespace {

TEST(CommandQueue, StartsTheNextOnlyAfterTheCurrentAnswered) {
  testing::FakePlatform platform;
  CommandQueue queue(platform);
  std::vector<std::string> log;
  JsonDone slow_done;

  queue.submit([&](JsonDone done) { log.push_back("start slow"); slow_done = done; },
               [&](JsonResult r) { log.push_back("reply " + r->get<std::string>()); });
  queue.submit([&](JsonDone done) { log.push_back("start quick"); done(nlohmann::json("quick")); },
               [&](JsonResult r) { log.push_back("reply " + r->get<std::string>()); });
  EXPECT_EQ(log, std::vector<std::string>{"start slow"});
  EXPECT_EQ(queue.waiting(), 1u);

  slow_done(nlohmann::json("slow"));
  slow_done(nlohmann::json("again"));  // a second answer is ignored
  platform.run_posted();
  platform.run_posted();
  EXPECT_EQ(log, (std::vector<std::string>{"start slow", "reply slow", "start quick", "reply quick"}));
  EXPECT_FALSE(queue.busy());
}

}  // namespace
}  // namespace norvane
