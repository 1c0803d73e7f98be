// The scan and sign requests without a window. A scripted workbench stands in
// for the modal scan session; sign requests run on records prepared by a real
// digest step, and openssl plays the host that signs the digests and checks
// every written file.
#include "HostRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AtomicFile.h"
#include "HostFrame.h"
#include "pdf/SignedPdfTestSupport.h"
#include "workbench/WorkbenchSettingsTestSupport.h"
#include "workbench/core/CoreTestSupport.h"

namespace pagrin::host {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// --- the scripted scan window ----------------------------------------------------------------

struct ScanCall {
  // One entry per shown window, holding what DoScan received. The aggregate at the push_back below
  // fills the fields in this declaration order (signmode, fileName, licFile, filePath, serial),
  // which differs from the order of DoScan's parameters.
  NativeString signmode, fileName, licFile;
  fs::path filePath;
  int serial = -1;
};

// Stands in for the modal scan window. It records every call, then lets the scripted session
// change the answer's code and message, and reports success only when the code that results is
// "000".
class FakeScanWindow : public IScanWorkbench {
 public:
  // Each case clears this before its request, so its size tells whether that request showed the
  // window: 1 when it ran, 0 when it was refused before.
  std::vector<ScanCall> calls;
  // What happens while the window is shown; the code starts as the request left it.
  std::function<void(NativeString& code, NativeString& message)> session;

  // The arguments are recorded before the session runs, so a session that throws still leaves its
  // call in `calls`.
  bool DoScan(const NativeString& signmode, const NativeString& fileName,
              const fs::path& filePath, const NativeString& licFile, NativeString& retCode,
              NativeString& retMessage, int aSerialNo) override {
    calls.push_back({signmode, fileName, licFile, filePath, aSerialNo});
    // With no session, retCode stays whatever the request code set, and the accepted cases expect
    // "000" from that.
    if (session) session(retCode, retMessage);
    // The boolean follows the code: a session setting "820" or "1011" yields false, while its
    // message still reaches the answer.
    return retCode == "000";
  }
};

// A parsed answer; texts are UTF-8.
struct Parsed {
  // Read by position from the root's first and second children, not by name, so an answer whose
  // children come in another order fails the comparisons. A child with no text reads as "".
  std::string code, message;
  std::vector<std::string> children;  // names of the root's children, in order
  // Kept as a member so RetData and FileTypes can walk the parsed answer after the constructor
  // returns.
  TMyXML xml;

  // The GBK declaration must open the answer exactly as written, so an answer without it, or with
  // another encoding named, fails this check even if it parses.
  explicit Parsed(const std::string& gbk) {
    EXPECT_TRUE(gbk.starts_with("<?xml version=\"1.0\" encoding=\"GBK\"?>")) << gbk;
    xml.LoadFromString(gbk);
    XMLNode root = xml.RootNode();
    EXPECT_EQ(root.NodeName(), "response");
    // The names are kept in document order, so one comparison checks the whole shape: three
    // children for the list form, four (two retdata) for the single scan form.
    for (XMLNode child : root.Children()) children.push_back(child.NodeName());
    code = root.ChildNodes(0).Text().value_or("");
    message = root.ChildNodes(1).Text().value_or("");
  }
  // Retdata elements start at position 2, after retcode and retmessage. Index 1 reaches the second
  // retdata of the single scan form, whose first child is digest.
  XMLNode RetData(int index = 0) { return xml.RootNode().ChildNodes(2 + index); }
  // The filetype elements of retdata/filetypelist, each as its attributes in order.
  std::vector<std::vector<std::pair<std::string, std::string>>> FileTypes() {
    std::vector<std::vector<std::pair<std::string, std::string>>> out;
    // The list must be retdata's first child. Every item under it is read, whatever the item's
    // element name.
    XMLNode list = RetData().ChildNodes(0);
    EXPECT_EQ(list.NodeName(), "filetypelist");
    for (XMLNode item : list.Children()) out.push_back(Attributes(item));
    return out;
  }
  // Static, since it reads only the given node. Its definition follows the struct.
  static std::vector<std::pair<std::string, std::string>> Attributes(XMLNode node);
};

// The attributes of a node in document order, read back from its own text.
std::vector<std::pair<std::string, std::string>> Parsed::Attributes(XMLNode node) {
  // Looks up a fixed set of six names in a fixed order, and only those. An item written with
  // filetypecode, filetype and an extra attribute gives two pairs. The `extra` attribute never
  // appears, so comparing against this list ignores unknown attributes. Order as written in the
  // answer is checked by AttributeOrder instead.
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name :
       {"filetypecode", "filetype", "SaveFileName", "digest", "fileLength", "signedPdfFullName"}) {
    // Only attributes that are present are added. An attribute present with an empty value, such
    // as SaveFileName="", still gives a pair with "".
    if (auto v = node.Attribute(name)) out.emplace_back(name, *v);
  }
  return out;
}

// Attribute order as written: the names in the order they appear in the text.
std::vector<std::string> AttributeOrder(const std::string& answer, const std::string& element) {
  // Only the first element whose tag starts with the name followed by a space is read. "<filetype
  // " never matches "<filetypelist>", because there an "l" follows the name.
  std::vector<std::string> names;
  const std::size_t at = answer.find("<" + element + " ");
  // No such element: an empty list, which fails any comparison against expected names.
  if (at == std::string::npos) return names;
  // The tag text runs from '<' up to the first '>' after it, so the attribute names are found
  // inside that tag only.
  const std::size_t end = answer.find('>', at);
  std::string tag = answer.substr(at, end - at);
  // Each `="` ends one attribute name, and the name starts after the space before it. In
  // `<filetype filetypecode="1" filetype="a"`, the first hit gives "filetypecode" and the second
  // "filetype". The step p += 2 moves past the match, so the loop ends.
  for (std::size_t p = 0; (p = tag.find("=\"", p)) != std::string::npos; p += 2) {
    std::size_t start = tag.rfind(' ', p) + 1;
    names.push_back(tag.substr(start, p - start));
  }
  return names;
}

// Members are built in declaration order. types_, settings_, signing_ and provider_ must exist
// before requests_, which holds references to them, so requests_ is declared last.
class HostRequestsTest : public ::testing::Test {
 protected:
  ScanFileInfoList types_;
  test::FakeSettings settings_;
  workbench::HostSigning signing_{settings_};
  FakeScanWindow window_;
  int windowsAsked_ = 0;
  // Replaceable: a case can swap in a provider that throws, to stand for a window that cannot be
  // shown. windowsAsked_ counts how often the default provider was asked.
  std::function<IScanWorkbench&()> provider_ = [this]() -> IScanWorkbench& {
    ++windowsAsked_;
    return window_;
  };
  // The lambda calls provider_ each time a window is needed, instead of binding it once. A
  // provider_ reassigned later, as SessionOutcomesAndRefusals does per case, therefore takes
  // effect without rebuilding requests_.
  HostRequests requests_{types_, signing_, [this]() -> IScanWorkbench& { return provider_(); }};

  // The host sends GBK, so every UTF-8 request written in this file goes through here before it
  // reaches an export.
  static std::string Gbk(const std::string& utf8) { return StrToNative(utf8); }
};

// Six children of the root and no filetypelist. Sent to DoScan this is the single form, and its
// answer carries two retdata elements. Sent to QbDoScan it is read as the list form and refused
// with 887.
constexpr const char* kSix =
    "<req><signmode>1</signmode><filepath>/out</filepath><filename>BGD001</filename>"
    "<filetypecode>00000001</filetypecode><filetype>发票</filetype><cert>3082AB</cert></req>";

// --- scan requests: form, values and the codes of the request itself ---------------------------

TEST_F(HostRequestsTest, ScanRequestTable) {
  // kQb calls QbDoScan with serial 3; kDoScan calls DoScan, which decides between the single and
  // list form from the request itself.
  enum class Via { kQb, kDoScan };
  // kList answers retcode, retmessage and one retdata holding filetypelist. kSingle answers two
  // retdata elements, the first starting with SaveFileName and the second with digest.
  enum class Shape { kList, kSingle };
  struct Case {
    const char* what;
    Via via;
    std::string request;
    const char* code;        // "000" when the window ran and reported nothing else
    Shape shape;
    int records;             // records in the list afterwards
    bool shown;
  };
  const std::string list2 =
      "<filetypelist><t filetypecode=\"00000001\" filetype=\"发票\"/>"
      "<t filetypecode=\"00000002\" filetype=\"装箱清单\"/></filetypelist>";
  // 887 means a parameter is missing or malformed, 888 means the text is no well-formed XML, and
  // "000" means the window ran with the code left as it was. An unparsable request answers in the
  // form of its export: 888 through DoScan is single-form, because no list can be found.
  const Case kCases[] = {
      {"qb without filetypelist", Via::kQb, "<req><signmode>1</signmode><filename>A</filename></req>",
       "887", Shape::kList, 0, false},
      {"empty filetypelist", Via::kQb, "<req><filename>A</filename><filetypelist/></req>", "887",
       Shape::kList, 0, false},
      {"filetypelist holding text", Via::kDoScan,
       "<req><filename>A</filename><filetypelist>x</filetypelist></req>", "887", Shape::kList, 0,
       false},
      {"a child after a good one is a comment", Via::kQb,
       "<req><filename>A</filename><filetypelist><t filetypecode=\"1\" filetype=\"a\"/>"
       "<!--x--></filetypelist></req>",
       "887", Shape::kList, 1, false},
      {"six elements: single form", Via::kDoScan, kSix, "000", Shape::kSingle, 1, true},
      {"six without filepath: still single (reading adds it)", Via::kDoScan,
       "<req><signmode>1</signmode><filename>B</filename><filetypecode>1</filetypecode>"
       "<filetype>发票</filetype><cert>AB</cert></req>",
       "000", Shape::kSingle, 1, true},
      {"six plus a comment: list form without types", Via::kDoScan,
       std::string(kSix).insert(5, "<!--c-->"), "887", Shape::kList, 0, false},
      {"six to qb: always the list form", Via::kQb, kSix, "887", Shape::kList, 0, false},
      {"single filetypecode with a child element", Via::kDoScan,
       "<req><signmode>1</signmode><filepath>/o</filepath><filename>B</filename>"
       "<filetypecode><x/></filetypecode><filetype>a</filetype><cert>AB</cert></req>",
       "887", Shape::kSingle, 0, false},
      {"cert with a child element in mode 1", Via::kDoScan,
       "<req><signmode>1</signmode><filename>B</filename><cert><x/></cert>" + list2 + "</req>",
       "887", Shape::kList, 2, false},
      {"cert with a child element in mode 2 is not read", Via::kDoScan,
       "<req><signmode>2</signmode><filename>B</filename><cert><x/></cert>" + list2 + "</req>",
       "000", Shape::kList, 2, true},
      {"filename with a child element in mode 1", Via::kQb,
       "<req><signmode>1</signmode><filename><x/></filename>" + list2 + "</req>", "887",
       Shape::kList, 2, false},
      {"filename with a child element without signmode", Via::kQb,
       "<req><filename><x/></filename>" + list2 + "</req>", "000", Shape::kList, 2, true},
      {"not XML to DoScan", Via::kDoScan, "<req>", "888", Shape::kSingle, 0, false},
      {"not XML to qb", Via::kQb, "not xml", "888", Shape::kList, 0, false},
      {"empty request", Via::kDoScan, "", "888", Shape::kSingle, 0, false},
      {"a control character to DoScan", Via::kDoScan,
       std::string(kSix).replace(std::string(kSix).find("BGD001"), 6, "BGD\x01"), "888",
       Shape::kSingle, 0, false},
      {"a reference to U+FFFE to qb", Via::kQb,
       "<req><filename>A</filename><filetypelist><t filetypecode=\"1\" filetype=\"a&#xFFFE;\"/>"
       "</filetypelist></req>",
       "888", Shape::kList, 0, false},
      {"a reference to a control character to DoScan", Via::kDoScan,
       "<req><filename>A&#x1B;</filename>" + list2 + "</req>", "888", Shape::kSingle, 0, false},
      // Text that is no well-formed XML, whatever the parser would make of it.
      {"a repeated attribute to qb", Via::kQb,
       "<req><filename>A</filename><filetypelist><t filetypecode=\"1\" filetype=\"a\" "
       "filetype=\"b\"/></filetypelist></req>",
       "888", Shape::kList, 0, false},
      {"a raw < in an attribute to qb", Via::kQb,
       "<req><filename>A</filename><filetypelist><t filetypecode=\"1\" filetype=\"a<b\"/>"
       "</filetypelist></req>",
       "888", Shape::kList, 0, false},
      {"a raw & to DoScan", Via::kDoScan,
       std::string(kSix).replace(std::string(kSix).find("BGD001"), 6, "BGD&001"), "888",
       Shape::kSingle, 0, false},
      {"an undeclared entity to DoScan", Via::kDoScan,
       "<req><filename>&foo;</filename>" + list2 + "</req>", "888", Shape::kSingle, 0, false},
      {"tags that do not match to qb", Via::kQb,
       "<req><filename>A</filename>" + list2 + "</REQ>", "888", Shape::kList, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    window_.calls.clear();
    // Records of an earlier session go, whatever the request.
    types_.Add("X", "Y");
    const std::string gbk = Gbk(c.request);
    // Both exports return the answer text as GBK. Parsed checks the declaration and converts texts
    // to UTF-8 for the comparisons.
    const std::string answer = c.via == Via::kQb ? requests_.QbDoScan(3, gbk.c_str())
                                                 : requests_.DoScan(gbk.c_str());
    Parsed p(answer);
    EXPECT_EQ(p.code, c.code);
    // Only the two request-format codes carry a fixed message. For "000" the message is whatever
    // the window left, which is not checked here.
    if (std::string(c.code) == "887") {
      EXPECT_EQ(p.message, "参数格式错误。可能缺少参数");
    } else if (std::string(c.code) == "888") {
      EXPECT_EQ(p.message, "参数格式错误。可能是不合法的XML格式");
    }
    // A request refused for its form or values never reaches the window.
    EXPECT_EQ(window_.calls.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(types_.Count(), static_cast<std::size_t>(c.records));
    if (c.shape == Shape::kList) {
      EXPECT_EQ(p.children, (std::vector<std::string>{"retcode", "retmessage", "retdata"}));
      // Records read before a failure stay and are answered.
      EXPECT_EQ(p.FileTypes().size(), types_.Count());
    } else {
      // The single form keeps both retdata elements even when it is refused, so a host can read
      // SaveFileName and digest at fixed places.
      EXPECT_EQ(p.children,
                (std::vector<std::string>{"retcode", "retmessage", "retdata", "retdata"}));
      EXPECT_EQ(p.RetData(0).ChildNodes(0).NodeName(), "SaveFileName");
      EXPECT_EQ(p.RetData(1).ChildNodes(0).NodeName(), "digest");
    }
  }
}

// Type names become the names of the signed files and backup copies, and
// `filepath` the folder of local signing: a name or folder that GBK cannot
// hold as the host sent it (a character GBK lacks, given by reference, or a
// tag character, which the conversion drops) is refused like an unreadable
// record, with the reason, and no window is shown. Records read before a
// refused one stay.
TEST_F(HostRequestsTest, ScanRequestsRefuseNamesGbkCannotHold) {
  struct Case {
    const char* what;
    bool viaDoScan;
    std::string request;
    const char* refusedField;  // nullptr: accepted, the window runs
    std::size_t records;
  };
  // Builds a local-signing (mode 2) list request with one filetype child per name, coded "00",
  // "01" and so on, all under the given folder.
  const auto list = [](const std::string& folder, const std::vector<std::string>& typeNames) {
    std::string text = "<req><signmode>2</signmode><filepath>" + folder +
                       "</filepath><filename>BGD001</filename><filetypelist>";
    for (std::size_t i = 0; i < typeNames.size(); ++i)
      text += "<t filetypecode=\"0" + std::to_string(i) + "\" filetype=\"" + typeNames[i] + "\"/>";
    return text + "</filetypelist></req>";
  };
  // Builds the single form with a fixed code and cert "30", so only the folder and type name vary
  // from case to case.
  const auto single = [](const std::string& folder, const std::string& typeName) {
    return "<req><signmode>2</signmode><filepath>" + folder +
           "</filepath><filename>BGD001</filename><filetypecode>00000001</filetypecode>"
           "<filetype>" + typeName + "</filetype><cert>30</cert></req>";
  };
  // refusedField is the field named in the 887 message. records counts those read before the
  // refusal: "tag character after a good type" keeps the good first record (1). The folder cases
  // keep their one record, because the types are read before the folder is checked.
  const Case kCases[] = {
      {"emoji in a type name", false, list("/out", {"x&#x1F600;"}), "filetype", 0},
      {"two types GBK would make one", false, list("/out", {"x&#x1F600;", "x&#x1F601;"}),
       "filetype", 0},
      {"tag character after a good type", false, list("/out", {"发票", "x&#xE0041;"}),
       "filetype", 1},
      {"types differing in tag characters only", true,
       list("/out", {"x&#xE0041;", "x&#xE0042;"}), "filetype", 0},
      {"tag character in the single form's type", true, single("/out", "发票&#xE0041;"),
       "filetype", 0},
      {"emoji in the folder", false, list("/out/&#x1F600;", {"发票"}), "filepath", 1},
      {"tag character in the single form's folder", true, single("/out&#xE007F;", "发票"),
       "filepath", 1},
      {"a question mark of the host's own", false, list("/out/?", {"发票?"}), nullptr, 1},
      {"a reference to a character GBK has", true, single("/out", "&#x53D1;票"), nullptr, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    window_.calls.clear();
    // A reference such as &#x1F600; is plain ASCII, so it passes through the GBK conversion
    // untouched. The character exists only once the request is parsed, and that is where it has to
    // be refused.
    const std::string gbk = Gbk(c.request);
    const std::string answer =
        c.viaDoScan ? requests_.DoScan(gbk.c_str()) : requests_.QbDoScan(1, gbk.c_str());
    Parsed p(answer);
    EXPECT_EQ(types_.Count(), c.records);
    // Accepted: the window runs once, and with no session set the code stays "000".
    if (c.refusedField == nullptr) {
      EXPECT_EQ(p.code, "000");
      EXPECT_EQ(window_.calls.size(), 1u);
      continue;
    }
    // The message joins a fixed prefix, the field name and the reason. The expected message is
    // built from refusedField, so a refusal naming another field fails here.
    EXPECT_EQ(p.code, "887");
    EXPECT_EQ(p.message, std::string("参数格式错误。") + c.refusedField +
                             " 含有GBK编码中没有的字符，无法按原样写出文件");
    EXPECT_TRUE(window_.calls.empty());
  }
}

TEST_F(HostRequestsTest, ValuesHandedToTheSession) {
  struct Case {
    const char* what;
    std::string request;
    const char* signmode;
    const char* fileName;
    const char* cert;
  };
  const std::string list = "<filetypelist><t filetypecode=\"1\" filetype=\"a\"/></filetypelist>";
  // A missing signmode reaches the window as "". In mode 2 the certificate is not passed (empty
  // licFile). A signmode holding an element reaches it as "1". Text split by comments,
  // instructions or CDATA is joined: 报关 + 单 + 1 gives 报关单1.
  const Case kCases[] = {
      {"digest mode", "<r><signmode>1</signmode><filename> 报关单1 </filename><cert>30AB</cert>"
                      "<filepath>C:\\out</filepath>" + list + "</r>",
       "1", "报关单1", "30AB"},
      {"no signmode: digest mode with an empty mode",
       "<r><filename>F</filename><cert>30</cert>" + list + "</r>", "", "F", "30"},
      {"local mode ignores the certificate",
       "<r><signmode>2</signmode><filename>F</filename><cert>30</cert>" + list + "</r>", "2",
       "F", ""},
      {"signmode with a child element keeps 1",
       "<r><signmode><x/></signmode><filename>F</filename><cert>30</cert>" + list + "</r>", "1",
       "F", "30"},
      {"values split by a CDATA section, a comment or an instruction",
       "<r><signmode><!--c-->2<?p?></signmode><filename>报关<![CDATA[单]]>1</filename>"
       "<cert>30<!--c-->AB</cert>" + list + "</r>",
       "2", "报关单1", ""},
      {"digest mode with a split certificate",
       "<r><filename>F</filename><cert><![CDATA[30]]><?p?>AB</cert>" + list + "</r>", "", "F",
       "30AB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    window_.calls.clear();
    const std::string gbk = Gbk(c.request);
    // QbDoScan's first argument reaches the window as its serial, 42 here, checked below.
    EXPECT_EQ(Parsed(requests_.QbDoScan(42, gbk.c_str())).code, "000");
    ASSERT_EQ(window_.calls.size(), 1u);
    const ScanCall& call = window_.calls[0];
    EXPECT_EQ(call.signmode, c.signmode);
    // fileName arrives trimmed: " 报关单1 " gives "报关单1". It is converted back to UTF-8 before
    // comparing, because the window receives GBK.
    EXPECT_EQ(NativeToStr(call.fileName), c.fileName);
    // licFile carries the cert text as written (hex), unchanged apart from joining its split
    // parts.
    EXPECT_EQ(call.licFile, c.cert);
    EXPECT_EQ(call.serial, 42);
  }
  // The folder is the host's text, "\" untranslated; DoScan passes serial 0.
  window_.calls.clear();
  // A backslash stays a character of the host's path and is not turned into a separator.
  requests_.QbDoScan(1, Gbk("<r><filepath>C:\\out</filepath><filename>F</filename>" + list +
                            "</r>").c_str());
  EXPECT_EQ(window_.calls.at(0).filePath, fs::path("C:\\out"));
  // This DoScan call is the second window call, hence index 1. DoScan has no serial argument and
  // passes 0.
  requests_.DoScan(Gbk(kSix).c_str());
  EXPECT_EQ(window_.calls.at(1).serial, 0);
  EXPECT_EQ(window_.calls.at(1).filePath, fs::path("/out"));
}

// --- scan requests: the session's outcome in the answer ------------------------------------------

TEST_F(HostRequestsTest, ListAnswersCarryTheRecordsInOrder) {
  // Runs while the window is shown, and fills the records the request created. Only the first
  // record gets a digest of forty 'A' and a SaveFileName. The second keeps both empty, and its
  // answer must still hold both attributes, with "" as the value.
  window_.session = [&](NativeString& code, NativeString& message) {
    types_[0].Digest = std::string(40, 'A');
    types_[1].Digest = "";  // a category without pages
    types_[0].SaveFileName = "BGD001";
    message = StrToNative("获取摘要成功");
    code = "000";
  };
  // The items are named a and b and the second has an extra attribute. The answer renames each
  // item to filetype and drops `extra`.
  const std::string request = Gbk(
      "<req><signmode>1</signmode><filename>BGD001</filename><cert>30</cert><filetypelist>"
      "<a filetypecode=\"00000001\" filetype=\"发票\"/><b filetypecode=\"00000002\" "
      "filetype=\"装箱清单\" extra=\"x\"/></filetypelist></req>");

  const std::string fromDoScan = requests_.DoScan(request.c_str());
  Parsed p(fromDoScan);
  EXPECT_EQ(p.code, "000");
  EXPECT_EQ(p.message, "获取摘要成功");
  using Attrs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(p.FileTypes(),
            (std::vector<Attrs>{{{"filetypecode", "00000001"}, {"filetype", "发票"},
                                 {"SaveFileName", "BGD001"}, {"digest", std::string(40, 'A')}},
                                {{"filetypecode", "00000002"}, {"filetype", "装箱清单"},
                                 {"SaveFileName", ""}, {"digest", ""}}}));
  // DoScan's list answer carries the digest as a fourth attribute, after SaveFileName.
  EXPECT_EQ(AttributeOrder(fromDoScan, "filetype"),
            (std::vector<std::string>{"filetypecode", "filetype", "SaveFileName", "digest"}));

  // The same request through QbDoScan runs the session again. Its answer has no digest attribute:
  // only three names.
  const std::string fromQb = requests_.QbDoScan(1, request.c_str());
  EXPECT_EQ(AttributeOrder(fromQb, "filetype"),
            (std::vector<std::string>{"filetypecode", "filetype", "SaveFileName"}));
  // The answer's texts are GBK bytes.
  EXPECT_NE(fromQb.find(StrToNative("装箱清单")), std::string::npos);
}

TEST_F(HostRequestsTest, SessionOutcomesAndRefusals) {
  struct Case {
    const char* what;
    std::function<void(NativeString&, NativeString&)> session;
    bool windowUnavailable;
    const char* code;
    const char* message;
    bool listed;  // the records appear in the list answer
  };
  // `listed` is true only for failures after the scan, where the records (803, 1011) are still
  // answered. A closed or abandoned window, a session that throws, and a window that cannot be
  // shown answer no records.
  const Case kCases[] = {
      {"closed at once", [](NativeString& c, NativeString& m) { c = "821"; m = StrToNative("用户未扫描文件"); },
       false, "821", "用户未扫描文件", false},
      {"abandoned", [](NativeString& c, NativeString& m) { c = "820"; m = StrToNative("用户放弃保存"); },
       false, "820", "用户放弃保存", false},
      {"digest failed", [](NativeString& c, NativeString& m) { c = "803"; m = StrToNative("文件名未设置!"); },
       false, "803", "文件名未设置!", true},
      {"card failed", [](NativeString& c, NativeString& m) { c = "1011"; m = StrToNative("加载CA证书失败!"); },
       false, "1011", "加载CA证书失败!", true},
      {"the session raises", [](NativeString&, NativeString&) { throw std::runtime_error("boom"); },
       false, "800", "未知错误", false},
      {"no window can be shown", nullptr, true, "800", "没有显示", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    window_.session = c.session;
    // `unavailable` is captured by value, so the flag belongs to this case. The exception's text
    // becomes the answer's message, under code 800.
    provider_ = [&, unavailable = c.windowUnavailable]() -> IScanWorkbench& {
      if (unavailable) throw ScanWindowUnavailable("没有显示");
      return window_;
    };
    const std::string request = Gbk(
        "<req><signmode>2</signmode><filename>A</filename><filetypelist>"
        "<t filetypecode=\"1\" filetype=\"发票\"/></filetypelist></req>");
    Parsed list(requests_.QbDoScan(1, request.c_str()));
    EXPECT_EQ(list.code, c.code);
    EXPECT_EQ(list.message, c.message);
    // The records stay in types_ whatever the outcome; the outcome only decides whether the answer
    // lists them.
    EXPECT_EQ(list.FileTypes().size(), c.listed ? 1u : 0u);
    EXPECT_EQ(types_.Count(), 1u);  // the records stay for sign requests
    // Busy must clear on every path, including the exception from the session and from the
    // provider. Otherwise the next request would be refused as if a session still ran.
    EXPECT_FALSE(requests_.Busy());

    // The single form answers the same code, and keeps its four-child shape for failures as well.
    Parsed single(requests_.DoScan(Gbk(kSix).c_str()));
    EXPECT_EQ(single.code, c.code);
    EXPECT_EQ(single.children,
              (std::vector<std::string>{"retcode", "retmessage", "retdata", "retdata"}));
  }
}

// A host that pumps events calls again while the window is shown: the second
// request is refused and the running session keeps its records.
TEST_F(HostRequestsTest, RequestsDuringARunningSessionAreRefused) {
  std::vector<std::string> inner;
  // Each export is called again from inside the running session. Every call has to be refused
  // without touching the session's records, which are checked after the four calls.
  window_.session = [&](NativeString& code, NativeString&) {
    EXPECT_TRUE(requests_.Busy());
    // A list request with one record: were it read, types_ would hold a single record with code
    // "9" instead of the outer two.
    inner.push_back(requests_.QbDoScan(2, "<r><filetypelist><t filetypecode=\"9\"/></filetypelist></r>"));
    inner.push_back(requests_.DoScan(Gbk(kSix).c_str()));
    // A single-form and a list-form sign request. Refused, the first keeps its retdata and the
    // second answers only retcode and retmessage, as in `shapes` below.
    inner.push_back(requests_.DoSign("<r><filename>A</filename><sign>00</sign></r>"));
    inner.push_back(requests_.DoSign("<r><filetypelist/></r>"));
    EXPECT_EQ(types_.Count(), 2u);
    EXPECT_EQ(types_[1].FileTypeCode, "2");
    code = "000";
  };
  // The outer request is pure ASCII, so it is passed without GBK conversion.
  const std::string answer = requests_.QbDoScan(
      1, "<r><filename>A</filename><filetypelist><t filetypecode=\"1\"/><t filetypecode=\"2\"/>"
         "</filetypelist></r>");
  EXPECT_EQ(window_.calls.size(), 1u);
  ASSERT_EQ(inner.size(), 4u);
  const std::vector<std::vector<std::string>> shapes = {
      {"retcode", "retmessage", "retdata"},
      {"retcode", "retmessage", "retdata", "retdata"},
      {"retcode", "retmessage", "retdata"},
      {"retcode", "retmessage"}};
  for (std::size_t i = 0; i < inner.size(); ++i) {
    Parsed p(inner[i]);
    EXPECT_EQ(p.code, "800");
    EXPECT_EQ(p.message, kMessageSessionRunning);
    EXPECT_EQ(p.children, shapes[i]);
  }
  // The outer session ends normally, and its answer lists both of its records.
  EXPECT_EQ(Parsed(answer).FileTypes().size(), 2u);
  EXPECT_FALSE(requests_.Busy());
}

// --- sign requests ---------------------------------------------------------------------------

class SignRequestsTest : public HostRequestsTest {
 protected:
  // The session id passed to step 1. Requests naming another id are answered 804 "尚未获取摘要".
  static constexpr const char* kId = "BGD001";

  // Records as a digest-mode save leaves them: one per type, each prepared by step 1.
  void Prepare(const std::vector<std::pair<std::string, std::string>>& typeList,
               const std::string& id = kId) {
    // Both lists are cleared together so digests_[i] belongs to types_[i], which Value(i) relies
    // on.
    types_.Clear();
    digests_.clear();
    const std::string pdf = test::OneImagePagePdf();
    for (const auto& [code, name] : typeList) {
      // Add returns the new record; its native type name (record.FileType) goes into the digest
      // step.
      TScanFileInfo& record = types_.Add(code, StrToNative(name));
      TMemoryStream src(pdf);
      NativeString digest, message;
      // Step 1 reads the one-page PDF and fills the record for the shared certificate. A failed
      // ASSERT returns from Prepare only, leaving the later records unprepared.
      ASSERT_TRUE(signing_.Signer().GetDigest(id, test::SharedCertificate().hex,
                                              "20261214090000", code, record.FileType, src,
                                              digest, message, record))
          << NativeToStr(message);
      // The record holds its digest, as a digest-mode save leaves it.
      record.Digest = digest;
      digests_.push_back(digest);
    }
  }
  // Signs digest i with the shared key as a host would. Value(1) therefore fits record 1 only, and
  // the tests use that to cause "加签失败".
  std::string Value(std::size_t record) {
    return test::HostSignature(digests_.at(record), test::SharedCertificate().keyPem);
  }
  std::string Sign(const std::string& utf8Request) {
    return requests_.DoSign(Gbk(utf8Request).c_str());
  }
  // qpdf accepts the file and openssl verifies its signature over the byte ranges.
  static void ExpectSignedFile(const fs::path& file, int64_t length) {
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), length);
    EXPECT_TRUE(test::OpensslVerifiesSignedPdf(ReadWholeFile(file),
                                               test::SharedCertificate().certPem));
    const auto qpdf = test::RunCommandWithStderr("qpdf --check " + test::Quote(file) + " 2>&1");
    EXPECT_EQ(qpdf.exitCode, 0) << qpdf.output;
  }
  // Names in one folder, without descending, sorted, so they compare equal to fixed vectors.
  static std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Held for the fixture's whole life, so it is in scope for every sign request of every test.
  test::ScopedSquareStampDrawer drawer_;
  std::vector<std::string> digests_;
  TempDir dir_;
};

// No digest step has run, so there are no records. The single form answers 804 with fileLength 0.
// The list form answers 802, naming the code it could not find, and lists nothing.
TEST_F(SignRequestsTest, BeforeAnyScanRequest) {
  Parsed single(Sign("<r><filename>BGD001</filename><signedPdfPath>/tmp/x.pdf</signedPdfPath>"
                     "<sign>AB</sign></r>"));
  EXPECT_EQ(single.code, "804");
  EXPECT_EQ(single.message, "尚未获取摘要");
  EXPECT_EQ(single.RetData().ChildNodes("fileLength").Text(), XmlValue("0"));

  Parsed list(Sign("<r><filename>BGD001</filename><signedPdfPath>/tmp</signedPdfPath>"
                   "<filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" sign=\"AB\"/>"
                   "</filetypelist></r>"));
  EXPECT_EQ(list.code, "802");
  EXPECT_EQ(list.message, "参数格式错误。【00000001】读取PDF流出错");
  EXPECT_TRUE(list.FileTypes().empty());
}

TEST_F(SignRequestsTest, RequestChecksWriteNothing) {
  Prepare({{"00000001", "发票"}});
  const std::string out = dir_.path().string();
  struct Case {
    const char* what;
    std::string request;
    const char* code;
    std::string message;
    // children of the answer's root
    std::vector<std::string> shape;
  };
  // `single` is the shape with retdata; `bare` has no retdata and comes from list requests refused
  // before their list is read.
  const std::vector<std::string> single = {"retcode", "retmessage", "retdata"};
  const std::vector<std::string> bare = {"retcode", "retmessage"};
  // `sign` fits record 0. `path` is a file target for the single form, `folder` a folder for the
  // list form, and `child` a valid list item.
  const std::string sign = "<sign>" + Value(0) + "</sign>";
  const std::string path = "<signedPdfPath>" + out + "/s.pdf</signedPdfPath>";
  const std::string folder = "<signedPdfPath>" + out + "</signedPdfPath>";
  const std::string child = "filetypecode=\"00000001\" filetype=\"发票\" sign=\"" + Value(0) + "\"";
  // 801 is unparsable, 802 a malformed parameter, and 804 a failure of the session, signature or
  // target. The missing folder is named with a trailing "/". A FileTypeList in other letter case
  // chooses the list form, but then the list is not found: "filetypelist 未传参". An over-long name
  // is named with its full path.
  const std::vector<Case> kCases = {
      {"not XML", "<r><filename>", "801", "参数格式错误。可能是不合法的XML格式", single},
      {"empty request", "", "801", "参数格式错误。可能是不合法的XML格式", single},
      {"sign with a child element", "<r><filename>BGD001</filename>" + path + "<sign><x/></sign></r>",
       "802", "参数格式错误。可能缺少参数", single},
      {"path with a child element", "<r><filename>BGD001</filename><signedPdfPath><x/></signedPdfPath>" +
       sign + "</r>", "802", "参数格式错误。可能缺少参数", single},
      {"another session id", "<r><filename>BGD002</filename>" + path + sign + "</r>", "804",
       "尚未获取摘要", single},
      {"a value of another key", "<r><filename>BGD001</filename>" + path + "<sign>" +
       std::string(256, 'A') + "</sign></r>", "804", "加签失败", single},
      {"no such folder", "<r><filename>BGD001</filename><signedPdfPath>/nope/s.pdf</signedPdfPath>" +
       sign + "</r>", "804", "存储路径不存在(/nope/)", single},
      {"list: filename with a child element", "<r><filename><x/></filename>" + folder +
       "<filetypelist><t " + child + "/></filetypelist></r>", "802", "参数格式错误。可能缺少参数", bare},
      {"list: other letter case", "<r><filename>BGD001</filename>" + folder +
       "<FileTypeList><t " + child + "/></FileTypeList></r>", "802", "参数格式错误。filetypelist 未传参", bare},
      {"list: no children", "<r><filename>BGD001</filename>" + folder +
       "<filetypelist></filetypelist></r>", "802", "参数格式错误。filetypelist 未传参", bare},
      {"list: a child that is a comment", "<r><filename>BGD001</filename>" + folder +
       "<filetypelist><!--x--></filetypelist></r>", "802", "参数格式错误。filetypelist子节点错误",
       single},
      {"list: no such folder", "<r><filename>BGD001</filename><signedPdfPath>/nope</signedPdfPath>"
       "<filetypelist><t " + child + "/></filetypelist></r>", "804", "存储路径不存在(/nope/)", single},
      {"a value with one digit more", "<r><filename>BGD001</filename>" + path + "<sign>" +
       Value(0) + "0</sign></r>", "804", "加签失败", single},
      {"list: a value with one digit more", "<r><filename>BGD001</filename>" + folder +
       "<filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" sign=\"" + Value(0) +
       "0\"/></filetypelist></r>", "804", "加签失败", single},
      {"list: a name longer than the system allows", "<r><filename>BGD001</filename>" + folder +
       "<filetypelist><t " + child + " signedPdfName=\"" + std::string(300, 'n') +
       ".pdf\"/></filetypelist></r>", "804",
       "覆盖文件失败，文件名过长(" + out + "/" + std::string(300, 'n') + ".pdf)", single},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Parsed p(Sign(c.request));
    EXPECT_EQ(p.code, c.code);
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.children, c.shape);
    // A refused single-form answer that carries fileLength must give "0".
    if (c.shape == single && p.RetData().HasChild("fileLength")) {
      EXPECT_EQ(p.RetData().ChildNodes("fileLength").Text(), XmlValue("0"));
    }
  }
  // None of the refusals above leaves a file behind.
  EXPECT_TRUE(Files(dir_.path()).empty());
}

// A character that XML 1.0 does not allow, raw or by reference, makes the
// request unreadable, so a name is never cut short or changed by it
// ("keep&#0;.pdf" would be "keep"): U+0000, C0 controls other than tab, line
// feed and carriage return, U+FFFE and U+FFFF.
TEST_F(SignRequestsTest, CharactersXmlForbidsMakeTheRequestUnreadable) {
  Prepare({{"00000001", "发票"}});
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  // "keep" is the name a value cut at U+0000 would reduce "keep&#0;.pdf" to. Its content must stay
  // "unrelated" after every request.
  test::WriteBytes(out / "keep", "unrelated");
  const std::string sign = Value(0);
  const std::string forbidden[] = {"&#0;", "&#x0;", "\x01", "&#1;", "&#x1B;", "&#xFFFE;", "&#xFFFF;"};
  for (const std::string& c : forbidden) {
    // The forbidden character is put into the list's signedPdfName, into the single form's path,
    // and into the filename.
    const std::string requests[] = {
        "<r><filename>BGD001</filename><signedPdfPath>" + out.string() +
            "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" "
            "signedPdfName=\"keep" + c + ".pdf\" sign=\"" + sign + "\"/></filetypelist></r>",
        "<r><filename>BGD001</filename><signedPdfPath>" + out.string() + "/keep" + c +
            ".pdf</signedPdfPath><sign>" + sign + "</sign></r>",
        "<r><filename>BGD001" + c + "</filename><signedPdfPath>" + out.string() +
            "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" "
            "sign=\"" + sign + "\"/></filetypelist></r>",
    };
    for (const std::string& request : requests) {
      // Cut to 140 bytes, because the signature value makes the full request long.
      SCOPED_TRACE(testing::PrintToString(request.substr(0, 140)));
      Parsed p(Sign(request));
      EXPECT_EQ(p.code, "801");
      EXPECT_EQ(p.message, "参数格式错误。可能是不合法的XML格式");
      EXPECT_EQ(Files(out), std::vector<std::string>{"keep"});
      EXPECT_EQ(ReadWholeFile(out / "keep"), "unrelated");
    }
  }
}

// Text that is no well-formed XML makes the request unreadable, so that no
// value is taken as a lenient parser would guess it: the first of two values,
// "a&b.pdf" or "&#X41;.pdf" as written.
TEST_F(SignRequestsTest, TextThatIsNoXmlMakesTheRequestUnreadable) {
  Prepare({{"00000001", "发票"}});
  const std::string out = (dir_.path() / "out").string();
  fs::create_directories(out);
  const std::string sign = Value(0);
  // The item tag is left open so each request appends its own attribute text before closing it.
  const std::string listHead = "<r><filename>BGD001</filename><signedPdfPath>" + out +
                               "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" "
                               "filetype=\"发票\" sign=\"" + sign + "\" ";
  const std::string listTail = "/></filetypelist></r>";
  const std::string singleTail = "</signedPdfPath><sign>" + sign + "</sign></r>";
  // Duplicate attributes, a raw & or <, "&#X41;" (XML only allows a lowercase x), an undeclared
  // entity, a closing tag of another case, a raw & in the single path, a duplicate attribute in
  // the single form, and a second root element.
  const std::string requests[] = {
      listHead + "signedPdfName=\"a.pdf\" signedPdfName=\"b.pdf\"" + listTail,
      listHead + "signedPdfName=\"a&b.pdf\"" + listTail,
      listHead + "signedPdfName=\"a<b.pdf\"" + listTail,
      listHead + "signedPdfName=\"&#X41;.pdf\"" + listTail,
      listHead + "signedPdfName=\"&foo;.pdf\"" + listTail,
      listHead + "signedPdfName=\"a.pdf\"" + "/></filetypelist></R>",
      "<r><filename>BGD001</filename><signedPdfPath>" + out + "/a&b.pdf" + singleTail,
      "<r><filename>BGD001</filename><signedPdfPath k=\"1\" k=\"2\">" + out + "/a.pdf" +
          singleTail,
      "<r><filename>BGD001</filename><signedPdfPath>" + out + "/a.pdf" + singleTail + "<r/>",
  };
  for (const std::string& request : requests) {
    // The signature is replaced by "…" so the trace stays readable. The replacement never contains
    // `sign`, so the loop ends.
    std::string shown = request;  // without the long signature value
    for (std::size_t at; (at = shown.find(sign)) != std::string::npos;) {
      shown.replace(at, sign.size(), "…");
    }
    SCOPED_TRACE(shown);
    Parsed p(Sign(request));
    EXPECT_EQ(p.code, "801");
    EXPECT_EQ(p.message, "参数格式错误。可能是不合法的XML格式");
    EXPECT_TRUE(Files(out).empty());
  }
}

// Lists of 150 000 children are read in one walk each: these requests finish
// in a moment (the benchmark bench_host_requests shows the cost growing with
// the length). Read with a walk per child, the sign request alone would take
// longer than the test may run.
TEST_F(SignRequestsTest, LongListsAreReadInOneWalk) {
  // Both lists hold 150000 children. Each has to be read in one pass, or the request would take
  // too long.
  constexpr int kChildren = 150000;
  // A scan list: one record per child, in order, all of them answered.
  std::string scan = "<r><signmode>2</signmode><filename>A</filename><filetypelist>";
  // Codes run from "0" to "149999", so the last record shows that the order was kept and nothing
  // was dropped.
  for (int i = 0; i < kChildren; ++i)
    scan += "<t filetypecode=\"" + std::to_string(i) + "\" filetype=\"t\"/>";
  scan += "</filetypelist></r>";
  // The session only reports success, leaving all records as read.
  window_.session = [](NativeString& code, NativeString&) { code = "000"; };
  Parsed scanned(requests_.QbDoScan(1, scan.c_str()));
  EXPECT_EQ(scanned.code, "000");
  ASSERT_EQ(types_.Count(), static_cast<std::size_t>(kChildren));
  EXPECT_EQ(types_[kChildren - 1].FileTypeCode, std::to_string(kChildren - 1));
  EXPECT_EQ(scanned.FileTypes().size(), static_cast<std::size_t>(kChildren));

  // A sign list whose names are all checked before anything is written: the
  // last one is refused. The root's children before the list are looked
  // through to find the list form.
  Prepare({{"00000001", "发票"}});
  // 150000 empty elements come before filename, so deciding the list form must walk past all of
  // them.
  std::string sign = "<r>";
  for (int i = 0; i < kChildren; ++i) sign += "<x/>";
  sign += "<filename>BGD001</filename><signedPdfPath>" + dir_.path().string() +
          "</signedPdfPath><filetypelist>";
  // Every item but the last has a valid name and the placeholder sign "00". The last one's "../"
  // name is refused before any signing, so the invalid signatures are never reached.
  for (int i = 0; i < kChildren; ++i) {
    sign += "<t filetypecode=\"00000001\" filetype=\"发票\" signedPdfName=\"" +
            std::string(i + 1 == kChildren ? "../" : "") + "d" + std::to_string(i) +
            ".pdf\" sign=\"00\"/>";
  }
  sign += "</filetypelist></r>";
  Parsed refused(Sign(sign));
  EXPECT_EQ(refused.code, "802");
  EXPECT_NE(refused.message.find("signedPdfName"), std::string::npos) << refused.message;
  // A refused name stops the whole request before anything is written, so the folder holds no file
  // from the good items before it.
  EXPECT_TRUE(Files(dir_.path()).empty());
}

// Host names that would become parts of the file name must each be one
// component; the whole request is refused before anything is written.
TEST_F(SignRequestsTest, NamePartsMustBeOneComponent) {
  Prepare({{"00000001", "发票"}, {"00000002", "装箱清单"}});
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  struct Case {
    std::string filename, type, name;
    const char* field;
  };
  // Every case refuses the field named. "a&#9;.pdf" and "a\tb" carry a tab. The temporary-file
  // name would be removed by the next write into the folder. The emoji cases name a character GBK
  // has no form for.
  const Case kCases[] = {
      {kId, "发票", "../escape.pdf", "signedPdfName"},
      {kId, "发票", "sub/a.pdf", "signedPdfName"},
      {kId, "发票", "a&#9;.pdf", "signedPdfName"},
      // A temporary file's name: the next write into the folder would remove it.
      {kId, "发票", ".notes.pagrin-tmp.abc123", "signedPdfName"},
      // GBK has no form for the character: it would be written as "?".
      {kId, "发票", "a&#x1F600;.pdf", "signedPdfName"},
      {kId, "发票&#x1F600;", "", "filetype"},
      {"BGD&#x1F600;", "发票", "", "filename"},
      {kId, "../../x", "", "filetype"},
      {kId, "a/b", "", "filetype"},
      {"../BGD", "发票", "", "filename"},
      {"a\tb", "发票", "", "filename"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.filename + " " + c.type + " " + c.name);
    // A good first document does not get written either.
    const std::string request =
        "<r><filename>" + c.filename + "</filename><signedPdfPath>" + out.string() +
        "</signedPdfPath><filetypelist><t filetypecode=\"00000002\" filetype=\"装箱清单\" "
        "signedPdfName=\"good.pdf\" sign=\"" + Value(1) + "\"/><t filetypecode=\"00000001\" "
        "filetype=\"" + c.type + "\" signedPdfName=\"" + c.name + "\" sign=\"" + Value(0) +
        "\"/></filetypelist></r>";
    Parsed p(Sign(request));
    EXPECT_EQ(p.code, "802");
    EXPECT_NE(p.message.find(c.field), std::string::npos) << p.message;
    EXPECT_TRUE(p.FileTypes().empty());
    EXPECT_TRUE(Files(out).empty());
    // dir_ must still hold only "out": a name such as "../escape.pdf" must not have created a file
    // one level up.
    EXPECT_TRUE(Files(dir_.path()) == std::vector<std::string>{"out"});
  }
}

// Dots inside a name are no path step: only "." and ".." as a whole are.
TEST_F(SignRequestsTest, NamesWithDotsInsideAreWritten) {
  Prepare({{"00000001", "发票"}});
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  // "a..b.pdf" contains ".." but is not "..", so it is one component and is written under that
  // name.
  Parsed p(Sign("<r><filename>" + std::string(kId) + "</filename><signedPdfPath>" +
                out.string() + "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" "
                "filetype=\"发票\" signedPdfName=\"a..b.pdf\" sign=\"" + Value(0) +
                "\"/></filetypelist></r>"));
  EXPECT_EQ(p.code, "000") << p.message;
  EXPECT_EQ(Files(out), std::vector<std::string>{"a..b.pdf"});
}

// A name or path holding a character GBK has no form for (given by a
// reference) cannot be written as asked: converted, it would hold "?", and two
// different names would write one file. Such a request is refused (802) with
// the field named, and nothing is written. A "?" the host writes itself, and a
// reference to a character GBK has, are written as asked.
TEST_F(SignRequestsTest, NamesGbkCannotHoldAreRefused) {
  Prepare({{"00000001", "发票"}});
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  const std::string sign = Value(0);
  // The list form, with the folder and the signedPdfName supplied separately.
  const auto list = [&](const std::string& folder, const std::string& name) {
    return "<r><filename>BGD001</filename><signedPdfPath>" + folder +
           "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" "
           "signedPdfName=\"" + name + "\" sign=\"" + sign + "\"/></filetypelist></r>";
  };
  // The single form, with a whole path.
  const auto single = [&](const std::string& path) {
    return "<r><filename>BGD001</filename><signedPdfPath>" + path + "</signedPdfPath><sign>" +
           sign + "</sign></r>";
  };
  struct Case {
    std::string request;
    const char* code;
    const char* field;     // named in the refusal
    const char* written;   // the file written into `out`, or nullptr
  };
  // Emoji and tag characters in a name or folder are refused with 802, naming the field and GBK.
  // "a?.pdf" written by the host is accepted. &#x53D1;&#31080; are references to characters GBK
  // has, so the file is named 发票.pdf.
  const Case kCases[] = {
      {list(out.string(), "a&#x1F600;.pdf"), "802", "signedPdfName", nullptr},
      {list(out.string(), "a&#x1F601;.pdf"), "802", "signedPdfName", nullptr},
      {list(out.string() + "/&#x1F600;", "a.pdf"), "802", "signedPdfPath", nullptr},
      {single(out.string() + "/a&#x1F600;.pdf"), "802", "signedPdfPath", nullptr},
      {single(out.string() + "/&#x1F600;/a.pdf"), "802", "signedPdfPath", nullptr},
      // Tag characters, which the conversion would drop: "x.pdf" would be written.
      {list(out.string(), "x&#xE0041;.pdf"), "802", "signedPdfName", nullptr},
      {list(out.string(), "x&#xE0042;.pdf"), "802", "signedPdfName", nullptr},
      {single(out.string() + "/x&#xE0041;.pdf"), "802", "signedPdfPath", nullptr},
      {list(out.string() + "/&#xE007F;", "a.pdf"), "802", "signedPdfPath", nullptr},
      {list(out.string(), "a?.pdf"), "000", nullptr, "a?.pdf"},
      {single(out.string() + "/&#x53D1;&#31080;.pdf"), "000", nullptr, "发票.pdf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.request.substr(0, 160));
    // `out` is rebuilt for each case. The "?" folder catches a request whose folder would have
    // become "?" after conversion.
    fs::remove_all(out);
    fs::create_directories(out / "?");  // where a "?" in the folder would lead
    Parsed p(Sign(c.request));
    EXPECT_EQ(p.code, c.code);
    if (c.field != nullptr) {
      EXPECT_NE(p.message.find(c.field), std::string::npos) << p.message;
      EXPECT_NE(p.message.find("GBK"), std::string::npos) << p.message;
    }
    // "?" is always present; the name of the written file is added and the list sorted, to match
    // Files.
    std::vector<std::string> expected = {"?"};
    if (c.written != nullptr) expected.push_back(c.written);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(out), expected);
    // Nothing may be written under the "?" folder.
    EXPECT_TRUE(Files(out / "?").empty());
  }
}

// Children of a list that would write one file: the second document would
// replace the first while both are answered as written. The request is
// refused (802) with the file named, before anything is written.
TEST_F(SignRequestsTest, TwoDocumentsNeverGoIntoOneFile) {
  Prepare({{"00000001", "发票"}, {"00000002", "装箱清单"}});
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  struct Row {
    const char* code;
    const char* type;
    const char* name;
  };
  struct Case {
    const char* what;
    Row first, second;
    const char* file;
  };
  // With signedPdfName empty, the name is the filename, an underscore and the type, plus .pdf
  // (BGD001_发票.pdf). The second and third cases collide with that name. The fourth names the same
  // document twice.
  const Case kCases[] = {
      {"one signedPdfName for two documents", {"00000001", "发票", "same.pdf"},
       {"00000002", "装箱清单", "same.pdf"}, "same.pdf"},
      {"a signedPdfName equal to another's default name", {"00000001", "发票", ""},
       {"00000002", "装箱清单", "BGD001_发票.pdf"}, "BGD001_发票.pdf"},
      {"one type name for two codes", {"00000001", "发票", ""}, {"00000002", "发票", ""},
       "BGD001_发票.pdf"},
      {"one document twice", {"00000001", "发票", "a.pdf"}, {"00000001", "发票", "a.pdf"},
       "a.pdf"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string request = "<r><filename>BGD001</filename><signedPdfPath>" + out.string() +
                          "</signedPdfPath><filetypelist>";
    for (const Row& row : {c.first, c.second}) {
      // Picks the signature fitting the row's record, so a collision is the only reason for
      // refusal.
      const std::size_t record = std::string(row.code) == "00000001" ? 0 : 1;
      request += "<t filetypecode=\"" + std::string(row.code) + "\" filetype=\"" + row.type +
                 "\" signedPdfName=\"" + row.name + "\" sign=\"" + Value(record) + "\"/>";
    }
    Parsed p(Sign(request + "</filetypelist></r>"));
    EXPECT_EQ(p.code, "802");
    // The message names the shared file, so a host can see which entries clash.
    EXPECT_EQ(p.message,
              std::string("参数格式错误。filetypelist 中有多个文档要写入同一个文件：") + c.file);
    EXPECT_TRUE(p.FileTypes().empty());
    EXPECT_TRUE(Files(out).empty());
  }
}

TEST_F(SignRequestsTest, ListFormWritesEachDocumentAndStopsAtTheFirstFailure) {
  // Three records are prepared, and the first request signs codes 00000001 and 00000004, which are
  // records 0 and 2.
  Prepare({{"00000001", "发票"}, {"00000002", "装箱清单"}, {"00000004", "合同"}});
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  // No separator after the folder, no signedPdfName: folder/filename_type.pdf.
  const std::string answer = Sign(
      "<r><filename>BGD001</filename><signedPdfPath>" + out.string() + "</signedPdfPath>"
      "<filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" signedPdfName=\"\" sign=\"" +
      Value(0) + "\"/><t filetypecode=\"00000004\" filetype=\"合同\" signedPdfName=\"c.pdf\" "
      "sign=\"" + Value(2) + "\"/></filetypelist></r>");
  Parsed p(answer);
  EXPECT_EQ(p.code, "000");
  EXPECT_EQ(p.message, "加签成功");
  const auto items = p.FileTypes();
  ASSERT_EQ(items.size(), 2u);
  const fs::path first = out / "BGD001_发票.pdf";
  // Attributes come in Parsed::Attributes' fixed order, so for a sign item index 2 is fileLength
  // and index 3 is signedPdfFullName, the full path of the written file.
  EXPECT_EQ(items[0].at(3), (std::pair<std::string, std::string>{"signedPdfFullName", first.string()}));
  EXPECT_EQ(items[1].at(3).second, (out / "c.pdf").string());
  EXPECT_EQ(AttributeOrder(answer, "filetype"),
            (std::vector<std::string>{"filetypecode", "filetype", "fileLength", "signedPdfFullName"}));
  // The answered length must equal the size on disk, checked inside ExpectSignedFile.
  ExpectSignedFile(first, std::stoll(items[0].at(2).second));
  ExpectSignedFile(out / "c.pdf", std::stoll(items[1].at(2).second));

  // An unknown second code after a good first: the first is written, then 802.
  const fs::path again = dir_.path() / "again";
  fs::create_directories(again);
  // The folder ends in "/". The second item's code has no record, so the first file is written,
  // the list stops with 802 naming 00000009, and the third item is never reached.
  Parsed q(Sign("<r><filename>BGD001</filename><signedPdfPath>" + again.string() +
                "/</signedPdfPath><filetypelist><t filetypecode=\"00000002\" filetype=\"装箱清单\" "
                "sign=\"" + Value(1) + "\"/><t filetypecode=\"00000009\" filetype=\"x\" sign=\"AB\"/>"
                "<t filetypecode=\"00000001\" filetype=\"发票\" sign=\"" + Value(0) +
                "\"/></filetypelist></r>"));
  EXPECT_EQ(q.code, "802");
  EXPECT_EQ(q.message, "参数格式错误。【00000009】读取PDF流出错");
  ASSERT_EQ(q.FileTypes().size(), 1u);
  EXPECT_EQ(Files(again), std::vector<std::string>{"BGD001_装箱清单.pdf"});

  // A failing document is listed with length 0 and its bare name, and stops the list.
  Parsed r(Sign("<r><filename>BGD001</filename><signedPdfPath>" + again.string() +
                "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" filetype=\"发票\" "
                "sign=\"" + Value(1) + "\"/><t filetypecode=\"00000002\" filetype=\"装箱清单\" "
                "sign=\"" + Value(1) + "\"/></filetypelist></r>"));
  EXPECT_EQ(r.code, "804");
  EXPECT_EQ(r.message, "加签失败");
  const auto failed = r.FileTypes();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at(2).second, "0");
  EXPECT_EQ(failed[0].at(3).second, "BGD001_发票.pdf");
}

// A value is all the character data of its element, as XML readers give it:
// text split by a CDATA section, a comment or a processing instruction is one
// value, in either form.
TEST_F(SignRequestsTest, ValuesSplitByCdataCommentsOrInstructionsAreWhole) {
  Prepare({{"00000001", "发票"}});
  const std::string sign = Value(0);
  // The value is cut into a comment-split and a CDATA-split part. Read as one value, it must still
  // verify.
  const std::string splitSign =
      sign.substr(0, 10) + "<!--c-->" + sign.substr(10, 10) + "<![CDATA[" + sign.substr(20) + "]]>";
  // The filename reads BGD001 despite the comment, the path ends in "ab.pdf", and the sign value
  // starts after a processing instruction.
  Parsed single(Sign("<r><filename>BGD<!--x-->001</filename><signedPdfPath>" +
                     dir_.path().string() + "/a<![CDATA[b]]>.pdf</signedPdfPath><sign><?p?>" +
                     splitSign + "</sign></r>"));
  EXPECT_EQ(single.code, "000") << single.message;
  ExpectSignedFile(dir_.path() / "ab.pdf",
                   std::stoll(single.RetData().ChildNodes("fileLength").Text().value_or("0")));

  const fs::path out = dir_.path() / "out";
  fs::create_directories(out);
  Parsed list(Sign("<r><filename><![CDATA[BGD]]>001</filename><signedPdfPath><![CDATA[" +
                   dir_.path().string() + "]]><?p?>/out</signedPdfPath><filetypelist>"
                   "<t filetypecode=\"00000001\" filetype=\"发票\" sign=\"" + sign +
                   "\"/></filetypelist></r>"));
  EXPECT_EQ(list.code, "000") << list.message;
  EXPECT_EQ(Files(out), std::vector<std::string>{"BGD001_发票.pdf"});
  // The single form wrote ab.pdf into dir_, and the list form wrote only into out.
  EXPECT_EQ(Files(dir_.path()), (std::vector<std::string>{"ab.pdf", "out"}));
}

TEST_F(SignRequestsTest, SingleFormSignsTheFirstRecordAnyNumberOfTimes) {
  Prepare({{"00000001", "发票"}, {"00000002", "装箱清单"}, {"00000004", "合同"}});
  const fs::path bak = dir_.path() / "bak";
  fs::create_directories(bak);
  // With a backup folder set, each written file is also copied there under the same name. The
  // second run replaces the first copy, and after each run the copy must equal the file just
  // written.
  settings_.bakPath = bak.string() + "/";
  std::vector<int64_t> lengths;
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(dir_.path() / folder);
    const fs::path file = dir_.path() / folder / "签名.pdf";
    Parsed p(Sign("<r><filename>BGD001</filename><signedPdfPath>" + file.string() +
                  "</signedPdfPath><sign>" + Value(0) + "</sign></r>"));
    EXPECT_EQ(p.code, "000");
    EXPECT_EQ(p.message, "加签成功");
    EXPECT_EQ(p.children, (std::vector<std::string>{"retcode", "retmessage", "retdata"}));
    lengths.push_back(std::stoll(p.RetData().ChildNodes("fileLength").Text().value()));
    ExpectSignedFile(file, lengths.back());
    EXPECT_EQ(ReadWholeFile(bak / "签名.pdf"), ReadWholeFile(file));
  }
  // Signing the same record twice gives files of equal length.
  EXPECT_EQ(lengths[0], lengths[1]);
  // "\" is a character of the name, not a separator.
  Parsed named(Sign("<r><filename>BGD001</filename><signedPdfPath>" +
                    (dir_.path() / "a").string() + "/sub\\s.pdf</signedPdfPath><sign>" + Value(0) +
                    "</sign></r>"));
  EXPECT_EQ(named.code, "000");
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "a" / "sub\\s.pdf"));
  // The second record's value does not fit the first record's document.
  Parsed other(Sign("<r><filename>BGD001</filename><signedPdfPath>" +
                    (dir_.path() / "c.pdf").string() + "</signedPdfPath><sign>" + Value(1) +
                    "</sign></r>"));
  EXPECT_EQ(other.code, "804");
  EXPECT_FALSE(fs::exists(dir_.path() / "c.pdf"));
}

// A file that cannot be written is an unexpected error, answered with the
// system's reason; the old file stays.
TEST_F(SignRequestsTest, AWriteErrorIsAnsweredAsUnknownErrorWithTheReason) {
  Prepare({{"00000001", "发票"}});
  struct Case {
    const char* folder;  // exists, but takes no new file
    const char* reason;
  };
  // Both folders exist but take no new file, and each gives its own system reason in the message.
  const Case kCases[] = {
      {"/proc", "路径不存在"},
      {"/sys", "没有访问权限"},  // even for root
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = c.folder;
    Parsed single(Sign("<r><filename>BGD001</filename><signedPdfPath>" + folder +
                       "/s.pdf</signedPdfPath><sign>" + Value(0) + "</sign></r>"));
    // 800 "未知错误：" is followed by the reason and the full path of the file. The single form still
    // answers fileLength 0.
    EXPECT_EQ(single.code, "800");
    EXPECT_EQ(single.message,
              "未知错误：写入文件失败，" + std::string(c.reason) + "(" + folder + "/s.pdf)");
    EXPECT_EQ(single.RetData().ChildNodes("fileLength").Text(), XmlValue("0"));

    // The list form names the default file name it tried to write.
    Parsed list(Sign("<r><filename>BGD001</filename><signedPdfPath>" + folder +
                     "</signedPdfPath><filetypelist><t filetypecode=\"00000001\" "
                     "filetype=\"发票\" sign=\"" + Value(0) + "\"/></filetypelist></r>"));
    EXPECT_EQ(list.code, "800");
    EXPECT_EQ(list.message, "未知错误：写入文件失败，" + std::string(c.reason) + "(" + folder +
                                "/BGD001_发票.pdf)");
    EXPECT_TRUE(list.FileTypes().empty());
  }
}

// A null request reads as an empty text: it does not parse.
TEST_F(HostRequestsTest, NullRequestsAreAnsweredAsUnparsable) {
  // DoScan answers a null request in the single form, with both retdata elements.
  Parsed scan(requests_.DoScan(nullptr));
  EXPECT_EQ(scan.code, "888");
  EXPECT_EQ(scan.children, (std::vector<std::string>{"retcode", "retmessage", "retdata", "retdata"}));
  EXPECT_EQ(Parsed(requests_.QbDoScan(1, nullptr)).code, "888");
  Parsed sign(requests_.DoSign(nullptr));
  // The sign export answers 801 for unparsable text, and in the single form still carries
  // fileLength 0.
  EXPECT_EQ(sign.code, "801");
  EXPECT_EQ(sign.RetData().ChildNodes("fileLength").Text(), XmlValue("0"));
  EXPECT_TRUE(window_.calls.empty());
}

TEST(RequestForm, FileTypeListInAnyLetterCase) {
  // The list form is chosen when a direct child of the root is named filetypelist in any letter
  // case. A deeper one does not count, and text that does not parse, or a null pointer, gives
  // false.
  EXPECT_TRUE(RequestHasFileTypeList("<r><FileTypeList/></r>"));
  EXPECT_TRUE(RequestHasFileTypeList("<r><a/><filetypelist/></r>"));
  EXPECT_FALSE(RequestHasFileTypeList("<r><a><filetypelist/></a></r>"));
  EXPECT_FALSE(RequestHasFileTypeList("<r><filetypelist>"));
  EXPECT_FALSE(RequestHasFileTypeList(nullptr));
}

}  // namespace
}  // namespace pagrin::host
