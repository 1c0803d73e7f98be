// The workbench controller as the composition of its collaborators, with
// scripted fakes: without document types every command of the window that
// would scan, save or move pages is inert.
#include "WorkbenchController.h"

#include <gtest/gtest.h>

#include "ControllerTestSupport.h"

namespace pagrin {
namespace {

using test::FakeWorkbench;
using test::Page;
using test::RunSession;
using test::SessionResult;

TEST(WorkbenchLayout, NoDocumentTypesDisablesScanAndSaveAndSaysWhy) {
  FakeWorkbench w(test::TypeList{});
  const SessionResult r = RunSession(w, [&] {
    EXPECT_TRUE(w.view.categories.empty());
    EXPECT_FALSE(w.view.scanSaveEnabled);
    EXPECT_EQ(w.view.status[1], "没有文档类型，不能扫描和保存");
    w.c().ScanCommand();
    EXPECT_EQ(w.scanner.scans, 0);
    bool cancel = false;
    w.scanner.handler(0, Page(), cancel, 200);  // a page that arrives anyway
    w.c().SaveCommand();
    w.c().MoveSelectionToCategory(0);
  });
  EXPECT_EQ(w.c().Store().Count(), 0);
  EXPECT_TRUE(w.prompts.messages.empty());
  EXPECT_FALSE(r.result);
  EXPECT_EQ(r.code, "821");
}

}  // namespace
}  // namespace pagrin
