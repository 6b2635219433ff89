// The rates a day's solve measured, kept in the project database, become the priors of the same
// devices' rates on later days, against the same reference, never on the day they were measured.

#include "engine/clocks/clock_memory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/journal/project_journal.hpp"
#include "support/test_support.hpp"

namespace orvane {
namespace {

constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::uint64_t kDay20 = 20 * kDayMs;  // some day's midnight

const DeviceId kPhone = ClientId{2};
const DeviceId kCamera = CameraId{"Acme-X1"};

// The phone and the camera, each with readings on day 20 from 08:00.
TimeChains day_20() {
  TimeChains chains;
  for (const std::uint64_t hour : {8, 12}) {
    chains[kPhone].insert(kDay20 + hour * 3'600'000);
    chains[kCamera].insert(kDay20 + hour * 3'600'000 + 12'345);
  }
  return chains;
}

TEST(EarlierDayPriors, TakeTheLatestRateOfAnEarlierDayAgainstTheSameReference) {
  const std::string camera = time_chain_key(kCamera);
  const std::string phone = time_chain_key(kPhone);
  struct Case {
    std::string what;
    std::vector<store::ClockRate> kept;
    std::optional<double> rate;  // the prior's, none for no prior
  };
  const Case cases[] = {
      {"the day before", {{camera, phone, 19, 31.0, 3.0}}, 31.0},
      {"the latest of several earlier days", {{camera, phone, 12, 10.0, 3.0}, {camera, phone, 18, 28.0, 3.0}}, 28.0},
      {"measured the same day: no prior of itself", {{camera, phone, 20, 31.0, 3.0}}, std::nullopt},
      {"a later day", {{camera, phone, 21, 31.0, 3.0}}, std::nullopt},
      {"against another reference", {{camera, "ClientId:7", 19, 31.0, 3.0}}, std::nullopt},
      {"another device", {{"CameraId:Bolt-Z", phone, 19, 31.0, 3.0}}, std::nullopt},
  };
  for (const Case& test : cases) {
    const RatePriors priors = earlier_day_priors(test.kept, day_20());
    if (!test.rate) {
      EXPECT_TRUE(priors.empty()) << test.what;
      continue;
    }
    ASSERT_TRUE(priors.contains(kCamera)) << test.what;
    EXPECT_DOUBLE_EQ(priors.at(kCamera).rate_ppm, *test.rate) << test.what;
    // A day's doubt, and the clock's change since.
    EXPECT_DOUBLE_EQ(priors.at(kCamera).sigma_ppm, std::hypot(3.0, kRateChangeBetweenDaysPpm)) << test.what;
  }
}

TEST(ClockMemory, KeepsTheMeasuredRatesInTheProjectDatabaseForTheNextDay) {
  testing::IsolatedHome home;
  ClockSolution solution{{}, kDay20, {}};
  solution.reference = kPhone;
  solution.fits.emplace(kPhone, ClockFit{});
  solution.fits.emplace(kCamera, ClockFit{kDay20, 5.0, -31.5, 1.0, 4.0, 0.0, true, false});
  // A rate the readings did not tell is not kept: it is only its prior.
  solution.fits.emplace(CameraId{"Bolt-Z"}, ClockFit{kDay20, 5.0, 0.0, 1.0, 2500.0, 0.0, false, false});
  TimeChains chains = day_20();
  chains[CameraId{"Bolt-Z"}].insert(kDay20);

  EXPECT_EQ(measured_rates(solution, chains),
            (std::vector<store::ClockRate>{{time_chain_key(kCamera), time_chain_key(kPhone), 20, -31.5, 2.0}}));
  ASSERT_TRUE(remember_measured_rates(solution, chains));
  // Again the same day: replaced, not added.
  ASSERT_TRUE(remember_measured_rates(solution, chains));
  auto journal = open_project_journal();
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->clock_rates()->size(), 1u);

  // The next day, a timeline of one code: the camera's rate is the first day's.
  Timeline next_day;
  next_day.entries.insert(TimelineEntry{DeviceTime{kDay20 + kDayMs + 3'600'000, kPhone},
                                        ClockOffset{DeviceTime{kDay20 + kDayMs + 3'612'345, kCamera}}});
  const RatePriors priors = remembered_rate_priors(next_day);
  ASSERT_TRUE(priors.contains(kCamera));
  EXPECT_DOUBLE_EQ(priors.at(kCamera).rate_ppm, -31.5);
  next_day.absorb_clock_links();
  const auto solved =
      solve_clock_drift_multipliers(next_day.time_chains, next_day.chain_connections, {}, priors);
  ASSERT_TRUE(solved);
  EXPECT_TRUE(solved->fits.at(kCamera).rate_from_earlier_day);
  EXPECT_NEAR(solved->fits.at(kCamera).rate_ppm, -31.5, 1e-6);
}

}  // namespace
}  // namespace orvane
