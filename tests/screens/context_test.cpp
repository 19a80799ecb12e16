// Each screen against a stand-in for the window: what it asks of its context
// (tasks, the login client and service, screen changes, errors), and that it
// needs nothing else of the window. The same screens on the real window, with
// the dev login service, are the window tests' (tests/window/screens_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakecontext.h"
#include "screens/chars.h"
#include "screens/create.h"
#include "screens/login.h"
#include "screens/servers.h"
#include "testsupport.h"
#include "ui/messages.h"

namespace qvn::test {
namespace {

using strings = std::vector<std::string>;

// Draws the screen once, so that its buttons are placed.
void draw(screen& s, const screenContext& ctx) {
  compositeBuffer buf = newCompositeBuffer(nullptr, 720, 500);
  s.render(buf, ctx);
}

TEST(LoginScreenContext, ALoginRunsOnATaskWithTheContextsClientAndService) {
  fakeScreenContext ctx;
  TempDir data;
  ctx.dataDir = data.str();
  ctx.service = {"127.0.0.1", 7777, {}};
  auto s = newLoginScreen({});
  s->username.setText("demo");
  s->password.setText("secret");
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  EXPECT_TRUE(s->loading);
  ASSERT_EQ(ctx.tasks.size(), 1u);
  EXPECT_TRUE(ctx.dialed.empty());  // nothing on the window's thread
  ctx.runTasks();
  EXPECT_EQ(ctx.dialed, strings{"127.0.0.1:7777"});
  EXPECT_FALSE(s->loading);
  EXPECT_EQ(s->errorMsg.rfind("Cannot connect: ", 0), 0u) << s->errorMsg;
  EXPECT_EQ(ctx.transitions, 0);
  EXPECT_TRUE(ctx.moves.empty());
}

TEST(LoginScreenContext, EscapeAsksTheContextToCloseAndTheFocusedFieldBlinks) {
  fakeScreenContext ctx;
  auto s = newLoginScreen({});
  EXPECT_EQ(s->animatedField(), &s->username);
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_ESCAPE_KEY, false, false));
  EXPECT_EQ(ctx.closeRequests, 1);
  EXPECT_TRUE(ctx.tasks.empty());
}

TEST(ServerScreenContext, ConnectAsksInTheBackgroundAndMovesOnlyWhileShown) {
  fakeScreenContext ctx;
  auto s = newServerScreen({{.ID = 4, .Name = "Aurora"}, {.ID = 9, .Name = "Borealis"}});
  ctx.shown = s.get();
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_DOWN_KEY, false, false));
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  EXPECT_TRUE(s->loading);
  EXPECT_FALSE(s->handleKeyDown(ctx, VK_ESCAPE_KEY, false, false));  // no input meanwhile
  ASSERT_EQ(ctx.tasks.size(), 1u);
  ctx.runTasks();
  EXPECT_FALSE(s->loading);
  // The client is not connected: the context hears of the failed list, for server 9.
  ASSERT_EQ(ctx.moves.size(), 1u);
  EXPECT_EQ(ctx.moves[0].rfind("chars of server 9: ", 0), 0u) << ctx.moves[0];

  // A list that comes once the screen is gone changes nothing.
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  ctx.shown = nullptr;
  ctx.runTasks();
  EXPECT_EQ(ctx.moves.size(), 1u);
  EXPECT_FALSE(s->loading);

  EXPECT_TRUE(s->handleKeyDown(ctx, VK_ESCAPE_KEY, false, false));
  draw(*s, ctx);
  EXPECT_TRUE(s->handleClick(ctx, 252, 335));  // Back
  EXPECT_EQ(ctx.moves, (strings{ctx.moves[0], "login", "login"}));
  EXPECT_EQ(s->animatedField(), nullptr);
}

TEST(CharScreenContext, ScreenChangesErrorsAndTheGameGoThroughTheContext) {
  fakeScreenContext ctx;
  TempDir data;
  ctx.dataDir = data.str();
  auto s = newCharScreen({{.Slot = 0, .Name = "Aldric"}}, 4, {});
  draw(*s, ctx);
  EXPECT_TRUE(s->handleClick(ctx, 135 + 165, 151));  // slot 1, empty
  EXPECT_EQ(ctx.autoLoginCancels, 1);
  EXPECT_EQ(ctx.moves, strings{"create 1"});
  EXPECT_TRUE(s->handleClick(ctx, 135, 151));  // slot 0
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_ESCAPE_KEY, false, false));
  EXPECT_EQ(ctx.moves, (strings{"create 1", "login"}));

  // Enter Game waits for the patch run the context reports.
  ctx.patchDone = false;
  EXPECT_FALSE(s->enterEnabled(ctx));
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  EXPECT_TRUE(ctx.tasks.empty());
  ctx.patchDone = true;
  EXPECT_TRUE(s->enterEnabled(ctx));
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  ASSERT_EQ(ctx.tasks.size(), 1u);
  ctx.runTasks();  // the client is not connected: no address
  ASSERT_EQ(ctx.errors.size(), 1u);
  EXPECT_FALSE(ctx.errors[0].empty());
  EXPECT_FALSE(s->entering);
  EXPECT_EQ(ctx.gameStarts, 0);

  // A deletion's failure is the context's error dialog too.
  EXPECT_TRUE(s->handleClick(ctx, 335, 364));  // Delete
  ASSERT_TRUE(s->confirmDelete);
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  ctx.runTasks();
  EXPECT_EQ(ctx.errors.size(), 2u);
  EXPECT_FALSE(s->deleting);
  EXPECT_NE(s->charInSlot(0), nullptr);
}

TEST(CreateScreenContext, CreationRunsOnATaskAndCancelReturnsThroughTheContext) {
  fakeScreenContext ctx;
  auto s = newCreateScreen(2);
  s->serverID = 4;
  for (char c : std::string("Ab")) s->handleChar(static_cast<char32_t>(c));
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  EXPECT_EQ(s->errorMsg, "Name must be at least 3 characters");
  EXPECT_TRUE(ctx.tasks.empty());
  s->handleChar(U'c');
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_RETURN_KEY, false, false));
  EXPECT_TRUE(s->loading);
  ASSERT_EQ(ctx.tasks.size(), 1u);
  ctx.runTasks();  // the client is not connected: the reason shows on the screen
  EXPECT_FALSE(s->loading);
  EXPECT_FALSE(s->errorMsg.empty());
  EXPECT_TRUE(ctx.errors.empty());
  EXPECT_TRUE(ctx.moves.empty());
  EXPECT_EQ(s->animatedField(), &s->nameInput);
  EXPECT_TRUE(s->handleKeyDown(ctx, VK_ESCAPE_KEY, false, false));
  EXPECT_EQ(ctx.moves, strings{"chars"});
}

// A panel takes the clicks on its own pixels: its left and top edges are
// inside, its right and bottom edges (one past its last column and row) not.
TEST(ScreenPanels, AClickOnAPanelsEdgeIsTakenOneBeyondIsNot) {
  fakeScreenContext ctx;
  auto login = newLoginScreen({});
  auto servers = newServerScreen({{.ID = 1, .Name = "A"}});
  auto create = newCreateScreen(0);
  const struct {
    const char* name;
    screen* s;
    rect panel;
  } screens[] = {{"login", login.get(), kLoginPanel},
                 {"servers", servers.get(), kServerPanel},
                 {"create", create.get(), kCreatePanel}};
  for (const auto& c : screens) {
    SCOPED_TRACE(c.name);
    const rect p = c.panel;
    const struct {
      int64_t x, y;
      bool taken;
    } clicks[] = {
        {p.x, p.y, true},       {p.right() - 1, p.y, true},  {p.x, p.bottom() - 1, true},
        {p.x - 1, p.y, false},  {p.right(), p.y, false},     {p.x, p.y - 1, false},
        {p.x, p.bottom(), false}, {p.right() - 1, p.bottom() - 1, true},
    };
    for (const auto& k : clicks) EXPECT_EQ(c.s->handleClick(ctx, k.x, k.y), k.taken) << k.x << "," << k.y;
  }
  EXPECT_TRUE(ctx.moves.empty());
  EXPECT_TRUE(ctx.tasks.empty());
}

}  // namespace
}  // namespace qvn::test
