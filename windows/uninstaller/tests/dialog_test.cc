// The main dialog's list, selection, confirmation and the removal run around the worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/scourwell.h"
#include "fake/fake_machine.h"

namespace scourwell {
namespace {

using Events = std::vector<std::string>;
using Names = std::vector<std::u16string>;

// Fixture for the main dialog. A single FakeMachine stands behind the platform, the list and the
// button, so their effects land in one log, m.events, and the order between them can be checked.
// Tests call the handlers by hand where the window would receive a notification; state carries the
// selected name and the running state from one call to the next.
struct DialogTest : ::testing::Test {
  FakeMachine m;
  Platform platform{m, m, m, m, m, m};
  MainControls controls{m, m};
  MainState state;

  // Fills the list with two printers and selects one, as a user would.
  void OpenAndSelect(std::u16string_view name) {
    m.printers = {{u"Office", {}, {}}, {u"Tavro ZPL", {}, {}}};
    FillDriverList(m, m);
    m.Select(name);
    // Select changes the fake's list and nothing more, so the handler has to be called after it.
    // It copies the name into state.selectedName and switches the button on.
    HandleSelectionChange(state, controls);
    // Drops whatever the setup logged, so that a test's events begin with those of the command it
    // calls.
    m.events.clear();
  }
};

TEST_F(DialogTest, ListHoldsPrintersThenDriversNotListedYetIgnoringCase) {
  m.printers = {{u"Tavro ZPL", {}, {}}, {u"Office", {}, {}}};
  // "TAVRO zpl" and "Office" repeat printers and "generic text" repeats an earlier driver, so five
  // drivers add two entries. The spelling met first is the one that stays.
  m.drivers = Names{u"TAVRO zpl", u"Generic Text", u"generic text", u"Office", u"Tavro CPCL"};
  FillDriverList(m, m);
  EXPECT_EQ(m.entries, (Names{u"Generic Text", u"Office", u"Tavro CPCL", u"Tavro ZPL"}));
  // Widest entry "Generic Text" (12 characters of 7 pixels) plus one scroll bar.
  EXPECT_EQ(m.horizontalExtent, 12 * 7 + 17);
}

TEST_F(DialogTest, WithoutDriversTheListKeepsPrintersAndGetsNoExtent) {
  m.printers = {{u"Office", {}, {}}};
  // nullopt means that the driver list could not be had at all. Printers added before that stay,
  // and the extent keeps its unset value of -1.
  m.drivers = std::nullopt;
  FillDriverList(m, m);
  EXPECT_EQ(m.entries, (Names{u"Office"}));
  EXPECT_EQ(m.horizontalExtent, -1);

  FakeMachine empty;
  empty.drivers = std::nullopt;
  FillDriverList(empty, empty);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.horizontalExtent, -1);
  EXPECT_FALSE(empty.buttonEnabled);
}

TEST_F(DialogTest, SelectionEnablesTheButtonAndLosingItKeepsTheName) {
  OpenAndSelect(u"Office");
  EXPECT_TRUE(m.buttonEnabled);
  EXPECT_EQ(state.selectedName, u"Office");

  // -1 is "no selection". The button goes off but selectedName stays, so a name in state does not
  // prove that an entry is still selected.
  m.selection = -1;
  HandleSelectionChange(state, controls);
  EXPECT_FALSE(m.buttonEnabled);
  EXPECT_EQ(state.selectedName, u"Office");
}

TEST_F(DialogTest, UninstallAsksWithTheNameAndNoChangesNothing) {
  OpenAndSelect(u"Tavro ZPL");
  m.answers = {kIdNo};
  HandleUninstallCommand(state, controls, platform, m);
  ASSERT_EQ(m.messages.size(), 1u);
  EXPECT_EQ(m.messages[0],
            u"请确认已关闭打印机电源！否则可能会导致之后的更新打印机驱动不成功！\n\n"
            u"请确认要删除的驱动是：Tavro ZPL\n\n确定要删除吗？");
  EXPECT_EQ(m.events.size(), 1u);                         // the question only
  // 4 + 32 = 36. rfind limited to position 0 can match just the start, which makes this a prefix
  // test.
  EXPECT_EQ(m.events[0].rfind("MessageBox 36 ", 0), 0u);  // MB_YESNO | MB_ICONQUESTION
  EXPECT_TRUE(m.buttonEnabled);
  EXPECT_EQ(m.selection, m.IndexOf(u"Tavro ZPL"));
  EXPECT_TRUE(CanCloseMainDialog(state));
}

TEST_F(DialogTest, UninstallWithNothingSelectedAsksNothing) {
  // The command returns before the question, so not even a message box is logged.
  HandleUninstallCommand(state, controls, platform, m);
  EXPECT_TRUE(m.events.empty());
}

TEST_F(DialogTest, ConfirmedRunShowsProgressRemovesAndEndsWithTheRunsName) {
  OpenAndSelect(u"Tavro ZPL");
  m.answers = {kIdYes};
  HandleUninstallCommand(state, controls, platform, m);
  // Event 0 is compared with itself because its long text has its own test. What counts here is
  // that the button is off and the progress window is up before the worker starts.
  EXPECT_EQ(m.events, (Events{m.events[0], "Button off", "Progress shown", "Worker started"}));
  EXPECT_FALSE(CanCloseMainDialog(state));

  // The user picks another entry while the run goes on: the button stays off and a second
  // run cannot start.
  m.Select(u"Office");
  HandleSelectionChange(state, controls);
  EXPECT_FALSE(m.buttonEnabled);
  EXPECT_EQ(state.selectedName, u"Office");
  HandleUninstallCommand(state, controls, platform, m);
  EXPECT_EQ(m.messages.size(), 1u);

  m.events.clear();
  // The fake stored the task instead of starting a thread, which let the checks above look at the
  // dialog in mid-run. PostDone has to come last, since the dialog takes it as the end of the
  // removal.
  m.worker();
  EXPECT_EQ(m.events.back(), "PostDone");
  EXPECT_NE(std::ranges::find(m.events, "DeletePrinter Tavro ZPL"), m.events.end());
  EXPECT_EQ(m.entries, (Names{u"Office"}));

  m.events.clear();
  // PostDone was merely logged, so the completion is delivered by hand. state.selectedName is
  // "Office" by now, yet the closing message must name "Tavro ZPL": the run keeps its own name.
  HandleUninstallDone(state, controls, m, m);
  ASSERT_GE(m.events.size(), 2u);
  EXPECT_EQ(m.events.front(), "Progress destroyed");
  EXPECT_EQ(m.events.back().rfind("MessageBox 0 ", 0), 0u);  // MB_OK, default icon added later
  EXPECT_EQ(m.messages.back(),
            u"删除Tavro ZPL打印机驱动完成！\r\n\n如发现仍有打印机图标滞留在“设备和打印机”页面上，"
            u"不必理会，重新开启打印机后会自动消失。如果介意，可以手动点击“删除设备”删除滞留的"
            u"打印机图标。");
  EXPECT_TRUE(CanCloseMainDialog(state));
  // "Office" is still selected, so it can be removed next.
  EXPECT_TRUE(m.buttonEnabled);

  // A stray second completion shows nothing.
  std::size_t shown = m.messages.size();
  HandleUninstallDone(state, controls, m, m);
  EXPECT_EQ(m.messages.size(), shown);
}

// Counterpart of the run above: here the removed entry is also the selected one, so no selection
// is left and the button must not come back on.
TEST_F(DialogTest, RunOfTheSelectedEntryEndsWithTheButtonOff) {
  OpenAndSelect(u"Office");
  m.answers = {kIdYes};
  HandleUninstallCommand(state, controls, platform, m);
  m.worker();
  HandleUninstallDone(state, controls, m, m);
  EXPECT_EQ(m.entries, (Names{u"Tavro ZPL"}));
  EXPECT_FALSE(m.buttonEnabled);
  EXPECT_FALSE(m.progressShown);
}

TEST_F(DialogTest, WorkerThatCannotStartClosesProgressAndSaysSo) {
  OpenAndSelect(u"Office");
  m.answers = {kIdYes};
  // The user has already confirmed when the start fails, so the command itself must undo its
  // preparations: close the progress window, leave the running state and enable the button again.
  m.workerStartFails = true;
  HandleUninstallCommand(state, controls, platform, m);
  EXPECT_FALSE(m.progressShown);
  EXPECT_EQ(m.messages.back(), u"无法启动卸载任务，未删除任何内容。");
  EXPECT_EQ(m.events.back().rfind("MessageBox 16 ", 0), 0u);  // MB_OK | MB_ICONERROR
  EXPECT_TRUE(CanCloseMainDialog(state));
  EXPECT_TRUE(m.buttonEnabled);
  EXPECT_EQ(m.entries.size(), 2u);
}

TEST_F(DialogTest, MessageTextTakesTheNameLiterally) {
  // The name is inserted after the field is found and is not read as a format, so its own %s, %d
  // and backslash-n come out unchanged.
  EXPECT_EQ(FormatMessageText(u"[%s]", u"50%s %d \\n"), u"[50%s %d \\n]");
  EXPECT_EQ(FormatMessageText(u"no field", u"x"), u"no field");
}

TEST_F(DialogTest, MessageBoxAddsTheDefaultIconOnlyWhenNoneIsGiven) {
  struct Case {
    unsigned style;
    unsigned expected;
  };
  // The default follows the buttons: a warning for OK and OK/Cancel, a question mark for the two
  // Yes/No styles. A style that already carries an icon passes through unchanged.
  for (Case c :
       {Case{kMbOk, kMbOk | kMbIconWarning}, Case{kMbOkCancel, kMbOkCancel | kMbIconWarning},
        Case{kMbYesNo, kMbYesNo | kMbIconQuestion},
        Case{kMbYesNoCancel, kMbYesNoCancel | kMbIconQuestion},
        Case{kMbOk | kMbIconError, kMbOk | kMbIconError},
        Case{kMbYesNo | kMbIconWarning, kMbYesNo | kMbIconWarning}}) {
    EXPECT_EQ(WithDefaultIcon(c.style), c.expected) << c.style;
  }
}

}  // namespace
}  // namespace scourwell
