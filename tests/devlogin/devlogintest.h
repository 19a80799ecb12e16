// A dev login service started in-process on a free loopback port, with the
// tests' accounts, servers and characters.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "config.h"
#include "loginpeer.h"
#include "service.h"

namespace qvn::test {

// Two servers; "demo" (password "secret") with Aldric in slot 0 and Lyra in
// slot 1; "empty" (password "pw") without characters; "full" (password
// "pw") with all six slots taken.
extern const char kTestData[];

std::unique_ptr<devlogin::service> startService(const devlogin::devloginConfig& config);

class devloginTest : public ::testing::Test {
 protected:
  // Starts the service; tests that turn knobs set config first.
  void start();
  loginPeer& peer();

  devlogin::devloginConfig config;
  std::unique_ptr<devlogin::service> service;

 private:
  std::unique_ptr<loginPeer> peer_;
};

}  // namespace qvn::test
