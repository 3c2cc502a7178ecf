// The allocator setting: which freed blocks stay in the process and which go
// back to the system, seen through glibc's own statistics and the resident
// set. Each case fixes the thresholds it needs; as they are process-wide and
// what the heap gives depends on all that came before, each case runs in a
// fresh process of its own, also when the binary runs every case.

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/memory.h"

#include "sanitized.h"

namespace {

constexpr size_t MiB = size_t(1) << 20;


// A block of `bytes` with every page written, so that it is resident.
void* touched(size_t bytes) {
    void* p = std::malloc(bytes);
    if (p) std::memset(p, 0x5a, bytes);
    return p;
}

#ifdef KX_TEST_SANITIZED
#define KX_SKIP_SANITIZED() GTEST_SKIP() << "the sanitizer's allocator takes no thresholds"
#else
#define KX_SKIP_SANITIZED() (void)0
#endif

// Runs `body` in a fresh run of this binary for the current case alone (the
// child's own report, failures and all, comes out with this one's).
template <class Body>
void inFreshProcess(Body body) {
    if (std::getenv("KX_FRESH_PROCESS")) {
        body();
        return;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("KX_FRESH_PROCESS", "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the case failed in its own process (its report is above)";
}

TEST(KeepFreedMemory, BlocksBelowTheLimitComeFromTheHeapAndStayWhenFreed) {
    KX_SKIP_SANITIZED();
    inFreshProcess([] {
        ASSERT_TRUE(Platform::keepFreedMemory());
        // 8 MiB: glibc's default would map it alone (above 128 KiB) and unmap it
        // on free.
        const struct mallinfo2 before = mallinfo2();
        void* p = touched(8 * MiB);
        ASSERT_NE(p, nullptr);
        const struct mallinfo2 held = mallinfo2();
        EXPECT_EQ(held.hblkhd, before.hblkhd);
        EXPECT_GE(held.arena, before.arena + 8 * MiB);
        const size_t residentHeld = Platform::residentBytes();
        std::free(p);
        // Freed, it is still the heap's, and its pages are still mapped.
        EXPECT_GE(mallinfo2().arena, held.arena);
        EXPECT_GE(mallinfo2().fordblks, 8 * MiB);
        EXPECT_GE(Platform::residentBytes(), residentHeld - MiB);
        // malloc_trim gives every free page back regardless of the thresholds.
        malloc_trim(0);
        EXPECT_LE(Platform::residentBytes(), residentHeld - 7 * MiB);
    });
}

TEST(KeepFreedMemory, BlocksAtTheLimitGetTheirOwnMappingAndGoBackWhenFreed) {
    KX_SKIP_SANITIZED();
    inFreshProcess([] {
        ASSERT_TRUE(Platform::keepFreedMemory());
        const struct mallinfo2 before = mallinfo2();
        void* p = touched(Platform::kKeptBlockLimit + MiB);
        ASSERT_NE(p, nullptr);
        EXPECT_GE(mallinfo2().hblkhd, before.hblkhd + Platform::kKeptBlockLimit + MiB);
        const size_t residentHeld = Platform::residentBytes();
        std::free(p);
        EXPECT_EQ(mallinfo2().hblkhd, before.hblkhd);
        EXPECT_LE(Platform::residentBytes(), residentHeld - Platform::kKeptBlockLimit);
    });
}

// Allocates `count` touched blocks of `bytes` from the heap's top, frees them
// all and gives the heap's size before and after the frees.
struct TopRun {
    size_t held, freed;
};
TopRun allocateAndFree(size_t count, size_t bytes) {
    void* parts[16] = {};
    for (size_t i = 0; i < count; ++i) parts[i] = touched(bytes);
    const size_t held = mallinfo2().arena;
    for (size_t i = 0; i < count; ++i) std::free(parts[i]);
    return {held, mallinfo2().arena};
}

TEST(KeepFreedMemory, TakesOtherLimits) {
    KX_SKIP_SANITIZED();
    inFreshProcess([] {
        // A 2 MiB block limit and a 16 MiB top, values glibc's own sliding
        // thresholds would not reach here.
        ASSERT_TRUE(Platform::keepFreedMemory(2 * MiB, 16 * MiB));
        const size_t part = 3 * MiB / 2;
        const struct mallinfo2 before = mallinfo2();
        void* below = touched(part);
        ASSERT_NE(below, nullptr);
        EXPECT_EQ(mallinfo2().hblkhd, before.hblkhd);
        void* above = touched(4 * MiB);
        ASSERT_NE(above, nullptr);
        EXPECT_GE(mallinfo2().hblkhd, before.hblkhd + 4 * MiB);
        std::free(above);
        std::free(below);
        // 9 MiB freed at the top stay; 18 MiB go back.
        const TopRun kept = allocateAndFree(6, part);
        EXPECT_EQ(kept.freed, kept.held);
        const TopRun returned = allocateAndFree(12, part);
        EXPECT_LE(returned.freed, returned.held - 16 * MiB);
    });
}

} // namespace
