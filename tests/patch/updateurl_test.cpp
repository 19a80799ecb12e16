/*
 * Checks that effectiveUpdateURL returns the configured address without its one or two trailing
 * slashes, falls back to the built-in default when nothing is configured, and that this default
 * ends in no slash itself.
 */
#include <gtest/gtest.h>

#include "patch/updateurl.h"
#include "qvn_settings.h"

namespace qvn {
namespace {

TEST(EffectiveUpdateURL, ConfiguredOrBuiltInWithoutTrailingSlashes) {
  const struct {
    std::string configured, expected;
  } cases[] = {
      {"", settings::kDefaultUpdateURL},
      {"http://127.0.0.1:8000", "http://127.0.0.1:8000"},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8000"},
      {"https://example.test/game//", "https://example.test/game"},
  };
  for (const auto& c : cases) EXPECT_EQ(effectiveUpdateURL(c.configured), c.expected) << c.configured;
  EXPECT_NE(std::string(settings::kDefaultUpdateURL).back(), '/');
}

}  // namespace
}  // namespace qvn
