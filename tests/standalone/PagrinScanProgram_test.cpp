// The program's workbench, offscreen and in process: the document types from
// the INI file (file order, the single-type layout, a missing file), the
// "清空" command, the show from the task bar, and a save signed with the
// SoftHSM2 card after which the window stays open, and Qt's dialog texts in
// the locale's language. Pages come from the simulated TWAIN manager through
// the real scanner controller.
#include "PagrinScanProgram.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AtomicFile.h"
#include "CodePage.h"
#include "EventWait.h"
#include "ListViewDialog.h"
#include "MyEpCAWrapper.h"
#include "Prompt.h"
#include "QtPrompter.h"
#include "Registry.h"
#include "SimTwain.h"
#include "StampImageDrawer.h"
#include "UGroupBar.h"
#include "UMyImageButton.h"
#include "UScanIcoBar.h"
#include "UfrmInputPassword.h"
#include "VuZUVRenderer.h"
#include "VuZUVSigner.h"
#include "VuZUVSignerCert.h"
#include "pdf/CaTestSupport.h"
#include "pdf/SignedPdfTestSupport.h"
#include "support/QtTestSupport.h"
#include "workbench/WidgetTestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

namespace fs = std::filesystem;
using test::AnswerModal;
using test::PumpUntil;
using test::RecordingPrompter;




class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() : scoped_(prompts) {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("PAGRIN_TWAIN_DSM");
    simtw_reset();
    const char* const sources[] = {"Founder GI3000"};
    simtw_set_sources(sources, 1);
  }
  ~ProgramTest() override {
    program_.reset();
    simtw_reset();
  }

  void WriteIni(const std::string& bytes) { test::WriteBytes(ini_, bytes); }

  // The program with the INI file written before, shown as the program shows it.
  TfrmScanCtrl& Start() {
    program_ = std::make_unique<PagrinScanProgram>(
        ini_, [](TMarletTwain& twain, TScanParameters& p, bool) {
          p.SetScannerName(twain.GetSource(0)->ProductName());
          p.SaveParameters();
          return 0;
        });
    program_->Scaner().TwainMain().SetDsmCandidates({PAGRIN_SIM_DSM});
    TfrmScanCtrl& w = program_->Window();
    w.Controller().SetFocusWaitLimit(0);
    w.showMaximized();
    QCoreApplication::processEvents();
    return w;
  }
  TfrmScanCtrl& W() { return program_->Window(); }

  // One batch of `n` bilevel pages into the active category.
  void Scan(int n, int dpi = 200) {
    std::vector<SimPage> pages(static_cast<std::size_t>(n), SimPage{600, 840, SIM_PAGE_BW, dpi, 0, 0});
    simtw_set_pages(0, pages.data(), n);
    const int before = W().Controller().Store().Count();
    W().Widgets().btnScan->Click();
    ASSERT_TRUE(PumpUntil([&] { return W().Controller().Store().Count() == before + n; }));
  }

  std::vector<std::string> CategoryTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < W().Widgets().FGroupBar->Count(); ++i)
      texts.push_back(W().Widgets().FGroupBar->GetItems(i)->ItemText().toStdString());
    return texts;
  }
  std::vector<std::string> Questions() const {
    std::vector<std::string> q;
    for (const auto& [kind, caption, text] : prompts.shown)
      if (kind == PromptKind::kQuestion) q.push_back(text);
    return q;
  }

  test::TempDir dir_;
  test::TempDir home_;
  fs::path ini_ = dir_.path() / "filetypelist.ini";
  RecordingPrompter prompts;
  ScopedPrompter scoped_;
  std::unique_ptr<PagrinScanProgram> program_;
};

// What the window offers for the INI file's lines.
TEST_F(ProgramTest, DocumentTypesFromTheIniFile) {
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> categories;
    bool firstCategoryVisible;
    bool choiceShown;  // the editable combo box of a single type
    std::string choiceText;
  };
  const Case cases[] = {
      {"two lines in file order", "[FileTypes]\n00000001=发票\n00000099=报关单\n",
       {"发票", "报关单"}, true, false, ""},
      {"file order is not code order", "[filetypes]\n00000099=报关单\n00000001=发票\n",
       {"报关单", "发票"}, true, false, ""},
      {"one line with a built-in code: named after the built-in type",
       "[FileTypes]\n00000003=whatever\n", {"提（运）单"}, true, false, ""},
      {"one line with another code: the editable choice shows its value",
       "[FileTypes]\n00000042=报关单\n", {"报关单"}, false, true, "报关单"},
      {"GBK file", "[FileTypes]\n00000001=" + Utf8ToGbk("发票") + "\n00000002=" +
                       Utf8ToGbk("装箱清单") + "\n",
       {"发票", "装箱清单"}, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteIni(c.ini);
    TfrmScanCtrl& w = Start();
    EXPECT_EQ(CategoryTexts(), c.categories);
    ASSERT_GE(w.Widgets().FGroupBar->Count(), 1);
    EXPECT_EQ(!w.Widgets().FGroupBar->GetItems(0)->isHidden(), c.firstCategoryVisible);
    EXPECT_EQ(w.Widgets().pnl_FileType->isVisible(), c.choiceShown);
    if (c.choiceShown) {
      EXPECT_TRUE(w.Widgets().cmbFileTypes->isEditable());
      EXPECT_EQ(w.Widgets().cmbFileTypes->currentText().toStdString(), c.choiceText);
    }
    EXPECT_TRUE(w.Widgets().btnScan->isEnabled());
    EXPECT_TRUE(w.Widgets().btnSave->isEnabled());
    // The untitled document, signed with the card.
    EXPECT_EQ(w.Widgets().pgList->count(), 1);
    EXPECT_EQ(w.Widgets().pgList->tabText(0).toStdString(), "未命名");
    EXPECT_EQ(w.Controller().SignMode(), "2");
    EXPECT_EQ(w.Controller().OpType(), 2);
    EXPECT_EQ(w.Widgets().Label11->text().toStdString(), "清空");
    EXPECT_TRUE(prompts.shown.empty());
    program_.reset();
  }
}

TEST_F(ProgramTest, WithoutDocumentTypesTheWindowStaysWithScanAndSaveOff) {
  for (const char* ini : {static_cast<const char*>(nullptr), "[FileTypes]\n; none\n",
                          "[Other]\n00000001=发票\n"}) {
    SCOPED_TRACE(ini ? ini : "no file");
    std::error_code ec;
    fs::remove(ini_, ec);
    if (ini != nullptr) WriteIni(ini);
    prompts.shown.clear();
    TfrmScanCtrl& w = Start();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::kError);
    EXPECT_EQ(prompts.shown[0].text, "缺少filetypelist.ini文件");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Widgets().FGroupBar->Count(), 0);
    EXPECT_FALSE(w.Widgets().btnScan->isEnabled());
    EXPECT_FALSE(w.Widgets().btnSave->isEnabled());
    EXPECT_FALSE(w.Widgets().Label1->isEnabled());
    EXPECT_FALSE(w.Widgets().Label10->isEnabled());
    EXPECT_FALSE(w.Widgets().StatusPanels[1]->text().isEmpty());
    // The commands do nothing.
    w.Controller().ScanCommand();
    w.Controller().SaveCommand();
    EXPECT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(w.Controller().Store().Count(), 0);
    program_.reset();
  }
}

// "清空" drops every page without a question and starts "未命名" again; a
// later close with new pages asks, and No keeps the window.
TEST_F(ProgramTest, ClearStartsAfreshWithoutAsking) {
  WriteIni("[FileTypes]\n00000001=发票\n00000002=装箱清单\n");
  TfrmScanCtrl& w = Start();
  Scan(2);
  w.Widgets().FGroupBar->GetItems(1)->Click();
  Scan(1);
  ASSERT_EQ(w.Widgets().FIcoBar->Count(), 1);

  prompts.shown.clear();  // the second scan asked whether to drop the pages
  w.Widgets().btnClose->Click();
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.Controller().Store().Count(), 0);
  EXPECT_EQ(w.Widgets().FIcoBar->Count(), 0);
  EXPECT_EQ(CategoryTexts(), (std::vector<std::string>{"发票", "装箱清单"}));
  EXPECT_EQ(w.Controller().ActiveCategory(), 0);
  EXPECT_EQ(w.Widgets().pgList->count(), 1);
  EXPECT_EQ(w.Widgets().pgList->tabText(0).toStdString(), "未命名");
  EXPECT_TRUE(w.Widgets().btnScan->isEnabled());

  Scan(1);
  EXPECT_EQ(w.Widgets().FIcoBar->Count(), 1);
  prompts.answer = false;
  w.Widgets().btnCloseMnu->Click();
  QCoreApplication::processEvents();
  EXPECT_EQ(Questions(), (std::vector<std::string>{"文件尚未保存，确定要退出程序吗？"}));
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.Controller().Store().Count(), 1);

  // The label under the button does the same.
  prompts.shown.clear();
  QTest::mouseClick(w.Widgets().Label11, Qt::LeftButton);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(w.Controller().Store().Count(), 0);
}

// The single type keeps its layout through "清空": one category, not the
// eight built-in ones.
TEST_F(ProgramTest, ClearKeepsTheSingleTypeLayout) {
  WriteIni("[FileTypes]\n00000042=报关单\n");
  TfrmScanCtrl& w = Start();
  Scan(1);
  w.Widgets().btnClose->Click();
  EXPECT_EQ(CategoryTexts(), (std::vector<std::string>{"报关单"}));
  EXPECT_TRUE(w.Widgets().pnl_FileType->isVisible());
  EXPECT_EQ(w.Widgets().cmbFileTypes->currentText().toStdString(), "报关单");
  Scan(1);
  EXPECT_EQ(w.Controller().Store().GetItems(0)->FCategoryTag, 0);
}

// Showing the window again from the task bar is no new start: the pages stay.
TEST_F(ProgramTest, RestoringTheWindowKeepsTheSession) {
  WriteIni("[FileTypes]\n00000001=发票\n00000002=装箱清单\n");
  TfrmScanCtrl& w = Start();
  Scan(2);
  WriteIni("[FileTypes]\n00000009=其它\n");
  w.showMinimized();
  QCoreApplication::processEvents();
  w.showMaximized();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Controller().Store().Count(), 2);
  EXPECT_EQ(w.Widgets().FIcoBar->Count(), 2);
  EXPECT_EQ(CategoryTexts(), (std::vector<std::string>{"发票", "装箱清单"}));
  EXPECT_TRUE(prompts.shown.empty());
}

// A local save with the card writes the signed files and keeps the window
// open with its pages; closing it then does not ask.
TEST_F(ProgramTest, SaveKeepsTheWindowOpenAndClosingDoesNotAsk) {
  const test::TestToken& token = test::SharedToken();
  RegistryStore::CurrentUser().WriteString(TMyEpCAWrapper::kSettingsKey,
                                           TMyEpCAWrapper::kLibraryValue, PAGRIN_SCACLIENT_LIB);
  InstallStampImageDrawer();
  WriteIni("[FileTypes]\n00000001=发票\n00000002=装箱清单\n");
  TfrmScanCtrl& w = Start();
  Scan(2);
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);

  AnswerModal<TdlgListView>([&](TdlgListView* d) {
    d->Edt_path->setText(QString::fromStdString(out.string()));
    AnswerModal<TfrmInputPassword>([](TfrmInputPassword* p) {
      p->Edit1->setText(QString::fromLatin1(test::TestToken::kPin));
      p->Button1->click();
    });
    d->btnYes->click();
  });
  w.Widgets().btnSave->Click();
  const fs::path file = out / "发票_signed.pdf";
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(file) && !w.Controller().Busy(); }));

  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Controller().Saved());
  EXPECT_EQ(w.Controller().Store().Count(), 2);
  EXPECT_EQ(w.Widgets().FIcoBar->Count(), 2);
  EXPECT_FALSE(fs::exists(out / "装箱清单_signed.pdf"));
  EXPECT_EQ(program_->Types()[0].SaveFileName, StrToNative("未命名"));
  for (const auto& [kind, caption, text] : prompts.shown) ADD_FAILURE() << text;
  const auto check = test::RunCommandWithStderr("qpdf --check " + test::Quote(file));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  const auto images = test::RunCommandWithStderr("pdfimages -list " + test::Quote(file));
  EXPECT_NE(images.output.find("jbig2"), std::string::npos) << images.output;
  EXPECT_TRUE(test::OpensslVerifiesSignedPdf(ReadWholeFile(file), token.certPem()));

  w.Widgets().btnCloseMnu->Click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_FALSE(w.isVisible());
  SetStampImageDrawer({});
}

// The program's start-up loads Qt's translations for the locale it is given
// (the system's): Qt's own dialog texts then read Chinese.
TEST(ProgramServices, QtDialogTextsInTheLocalesLanguage) {
  InstallProgramServices(QLocale(QLocale::Chinese, QLocale::China));
  EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
  InstallProgramServices(QLocale::c());
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
  // The rest of the program's services leave with the test.
  SetPrompter(nullptr);
  SetStampImageDrawer({});
  SetPageRendererFactory({});
  SetPasswordDialogFactory({});
  SetEventWaiter(nullptr);
}

// The program's start-up installs the Qt services: message boxes, and the
// page renderer that documents made with QPLEnabled render with.
TEST(ProgramServices, InstallsTheQtServices) {
  InstallProgramServices(QLocale::c());
  EXPECT_NE(dynamic_cast<QtPrompter*>(&CurrentPrompter()), nullptr);
  EXPECT_NE(CreatePageRenderer(), nullptr);
  SetPrompter(nullptr);
  SetStampImageDrawer({});
  SetPageRendererFactory({});
  SetPasswordDialogFactory({});
  SetEventWaiter(nullptr);
}

}  // namespace
}  // namespace pagrin
