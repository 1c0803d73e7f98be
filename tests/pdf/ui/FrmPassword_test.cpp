// The certificate password dialog, shown offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "UNativeString.h"
#include "VuZUVSignerCert.h"
#include "FrmPassword.h"
#include "support/QtTestSupport.h"

namespace pagrin {
namespace {

PAGRIN_QT_TEST_APP(QApplication);

// Runs `step` on the dialog once it is shown modally.
void WhenShown(std::function<void(TFrmPassword&)> step) {
  // Queued with a zero delay, the step runs from the event loop that the modal dialog spins; it
  // must be queued before InquirePassword, which does not return until the dialog closes.
  QTimer::singleShot(0, [step] {
    auto* form = dynamic_cast<TFrmPassword*>(QApplication::activeModalWidget());
    // ASSERT_NE returns only from this lambda, not from the test, so a missing dialog fails
    // without running the step.
    ASSERT_NE(form, nullptr);
    step(*form);
  });
}

TEST(FrmPassword, MaskedEditDefaultOkAndCancelThroughTheCertificateSource) {
  // Paired with SetPasswordDialogFactory(nullptr) at the end, so later tests see no dialog
  // installed.
  InstallPasswordDialog();
  TVuZUVSignerCert source;

  QString shownText;
  WhenShown([&](TFrmPassword& form) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("请输入证书密码"));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(form.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.Button1->text(), QStringLiteral("确定[&O]"));
    EXPECT_TRUE(form.Button1->isDefault());
    EXPECT_EQ(form.Button2->text(), QStringLiteral("取消[&C]"));
    EXPECT_EQ(form.focusWidget(), form.edtPassword);
    QTest::keyClicks(form.edtPassword, QStringLiteral("pw"));
    form.edtPassword->insert(QStringLiteral("密码"));
    shownText = form.edtPassword->displayText();
    QTest::keyClick(form.edtPassword, Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(source.InquirePassword(), 0);
  // "pw" plus the two inserted characters shows as four mask characters.
  EXPECT_EQ(shownText, QStringLiteral("****"));
  EXPECT_TRUE(source.PasswordReady());
  EXPECT_EQ(source.CertPassword(), StrToNative("pw密码"));

  // The edit was cleared after the password was taken; Cancel gives -1.
  TVuZUVSignerCert other;
  // Seeded with "?" so the final check proves the edit was read and found empty.
  QString left = QStringLiteral("?");
  WhenShown([&](TFrmPassword& form) {
    left = form.edtPassword->text();
    QTest::keyClicks(form.edtPassword, QStringLiteral("abc"));
    form.Button2->click();
  });
  EXPECT_EQ(other.InquirePassword(), -1);
  EXPECT_FALSE(other.PasswordReady());
  WhenShown([&](TFrmPassword& form) {
    left = form.edtPassword->text();
    QTest::keyClick(form.edtPassword, Qt::Key_Escape);
  });
  EXPECT_EQ(other.InquirePassword(), -1);
  // The second showing starts empty although "abc" was typed before Cancel.
  EXPECT_EQ(left, QString());
  SetPasswordDialogFactory(nullptr);
}

}  // namespace
}  // namespace pagrin
