// The listener the player and the stand-ins open: the port it got, and a refusal that names its
// call and its reason and leaves nothing open.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "core/platform/LoopbackLink.h"
#include "core/platform/LoopbackListener.h"

namespace kova {
namespace {

std::ptrdiff_t openDescriptors() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
}

TEST(LoopbackListener, TakesAFreePortAndATakenOneIsRefusedByBind) {
    const LoopbackListener first = listenOnLoopback(0, 1);
    ASSERT_TRUE(first.fd) << first.failedCall << ": " << first.error.message();
    ASSERT_GT(first.port, 0);
    EXPECT_EQ(first.failedCall, nullptr);

    LoopbackLink link(static_cast<unsigned short>(first.port));
    EXPECT_TRUE(link.connect(10000)) << link.lastFailure().message();

    const std::ptrdiff_t before = openDescriptors();
    const LoopbackListener second = listenOnLoopback(first.port, 1);
    EXPECT_FALSE(second.fd);
    EXPECT_STREQ(second.failedCall, "bind");
    EXPECT_EQ(second.error, std::errc::address_in_use);
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace kova
