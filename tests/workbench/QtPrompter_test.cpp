/*
 * Tests that QtPrompter, once installed through ScopedPrompter, turns ShowMsg calls and exceptions
 * caught by RunGuarded into modal message boxes with the expected caption, text, icon and default
 * button. A modal box blocks the calling test in its own event loop, so WhenBoxShows queues a
 * zero-delay timer before each call. That timer fires inside the box's loop, checks the box and
 * clicks a button, which lets the blocked call return with the answer.
 */
#include "QtPrompter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "EventGuard.h"
#include "UnGlobalFun.h"
#include "support/QtTestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

class QtPrompterTest : public ::testing::Test {
 protected:
  // Runs `inspect` on the message box once it is shown, then presses `button`.
  static void WhenBoxShows(std::function<void(QMessageBox&)> inspect,
                           QMessageBox::StandardButton button) {
    // A zero timeout still fires only when an event loop runs: here that is the box's loop,
    // started by the ShowMsg or RunGuarded call that follows. So this must be queued before that
    // blocking call.
    QTimer::singleShot(0, [inspect, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // ASSERT_NE inside a void lambda only leaves the lambda; the failure is still recorded for
      // the test.
      ASSERT_NE(box, nullptr);
      inspect(*box);
      // When the box has no such button, Ok is pressed instead.
      if (QAbstractButton* b = box->button(button)) {
        b->click();
      } else {
        box->button(QMessageBox::Ok)->click();
      }
    });
  }
};

TEST_F(QtPrompterTest, QuestionDefaultsToNo) {
  QtPrompter prompter;
  ScopedPrompter scope(prompter);
  const struct {
    QMessageBox::StandardButton press;
    bool result;
  } cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}};
  for (const auto& c : cases) {
    WhenBoxShows(
        [](QMessageBox& box) {
          EXPECT_EQ(box.windowTitle(), QString::fromUtf8("选择"));
          EXPECT_EQ(box.text(), QString::fromUtf8("删除这一页?"));
          EXPECT_EQ(box.icon(), QMessageBox::Question);
          // No is the default, so Enter answers no.
          EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
        },
        c.press);
    // Returns only after the timer's click closes the box; Yes gives true and No gives false.
    EXPECT_EQ(ShowMsg(StrToNative("删除这一页?"), kMsgQuestion), c.result);
  }
}

TEST_F(QtPrompterTest, MessagesShowTheirCaptionAndIcon) {
  QtPrompter prompter;
  ScopedPrompter scope(prompter);
  const struct {
    int kind;
    const char* caption;
    QMessageBox::Icon icon;
  } cases[] = {{kMsgInformation, "提示", QMessageBox::Information},
               {kMsgError, "错误", QMessageBox::Critical},
               {kMsgWarning, "警告", QMessageBox::Warning}};
  for (const auto& c : cases) {
    WhenBoxShows(
        [&c](QMessageBox& box) {
          EXPECT_EQ(box.windowTitle(), QString::fromUtf8(c.caption));
          EXPECT_EQ(box.icon(), c.icon);
        },
        QMessageBox::Ok);
    // Information, error and warning boxes all return false.
    EXPECT_FALSE(ShowMsg("x", c.kind));
  }
}

// An exception that escapes an event handler is shown with its text as it is:
// characters GBK lacks stay what they are.
TEST_F(QtPrompterTest, EscapedExceptionTextReachesTheBoxUnchanged) {
  QtPrompter prompter;
  ScopedPrompter scope(prompter);
  const char* text = "无法保存“发票 € 😀 𠀀.pdf”";
  bool shown = false;
  WhenBoxShows(
      [&](QMessageBox& box) {
        shown = true;
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8("错误"));
        EXPECT_EQ(box.text(), QString::fromUtf8(text));
      },
      QMessageBox::Ok);
  // RunGuarded catches the exception and shows its text through the installed prompter. The box
  // opens and closes inside this call, so shown is already set when the check below runs.
  RunGuarded([&] { throw std::runtime_error(text); });
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace pagrin
