#include <quorvel/messages/message_format.h>
#include <quorvel/messages/plural.h>

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

using quorvel::MessageCache;

constexpr int kThreads = 4;
constexpr int kRounds = 30;
constexpr int kPatternsPerRound = 12;

std::string pattern(int round, int k) {
    return "{n, plural, one {# file} other {# files}} r" + std::to_string(round % 5) + " p" +
           std::to_string(k);
}

std::string expected(bool german, int n, int round, int k) {
    std::string count = std::to_string(n);
    if (n >= 1000) {
        count.insert(count.size() - 3, german ? "." : ",");
    }
    return count + (n == 1 ? " file" : " files") + " r" + std::to_string(round % 5) + " p" +
           std::to_string(k);
}

// Threads format the same patterns in two locales round after round; in every round one
// of them drops the cache while the others format. Every result must be exact; the
// ThreadSanitizer build checks that no copy of an ICU object is shared.
TEST(MessageCacheThreads, FormatInParallelWhileTheCacheIsDropped) {
    MessageCache cache;
    std::barrier sync(kThreads);
    std::atomic<int> wrong{0};
    auto work = [&](int self) {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();
            if (round % kThreads == self) {
                cache.clear();
            }
            for (int k = 0; k < kPatternsPerRound; ++k) {
                int n = (self * 7 + k * 13 + round) % 3 == 0 ? 1 : 1000 + k + self;
                bool german = (k + self) % 2 == 0;
                std::string text =
                    cache.format(german ? "de_DE" : "en_US", pattern(round, k), {{"n", n}});
                if (text != expected(german, n, round, k)) {
                    ++wrong;
                }
            }
        }
    };
    std::vector<std::thread> threads;
    for (int self = 0; self < kThreads; ++self) {
        threads.emplace_back(work, self);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.size(), static_cast<std::size_t>(2 * 5 * kPatternsPerRound));
}

// Many patterns on one thread, with clears between: the thread's own copies of dropped
// patterns are swept, and a pattern parsed again (perhaps at a freed address) is copied
// anew, never served from a stale copy.
TEST(MessageCacheThreads, OneThreadAcrossManyClears) {
    MessageCache cache;
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 40; ++k) {
            std::string text = "{a} " + std::to_string(k) + "/" + std::to_string(round % 2);
            ASSERT_EQ(cache.format(round % 2 == 0 ? "en" : "de", text, {{"a", 1234}}),
                      (round % 2 == 0 ? "1,234 " : "1.234 ") + std::to_string(k) + "/" +
                          std::to_string(round % 2));
        }
        cache.clear();
    }
}

// PluralRules is shared by copies; every thread selects with the same object.
TEST(PluralRulesThreads, SelectFromManyThreads) {
    quorvel::PluralRules rules("ru_RU.UTF-8");
    std::barrier sync(kThreads);
    std::atomic<int> wrong{0};
    auto work = [&] {
        quorvel::PluralRules copy = rules;
        sync.arrive_and_wait();
        for (std::uint64_t n = 0; n < 3000; ++n) {
            auto category = copy.select(n);
            auto expected = n % 10 == 1 && n % 100 != 11 ? quorvel::PluralCategory::one
                            : n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14)
                                ? quorvel::PluralCategory::few
                                : quorvel::PluralCategory::many;
            wrong += category != expected;
        }
        wrong += copy.select(1.5) != quorvel::PluralCategory::other;
        wrong += copy.select_decimal("21.0") != quorvel::PluralCategory::other;
        wrong += copy.integer_categories().size() != 3;
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
