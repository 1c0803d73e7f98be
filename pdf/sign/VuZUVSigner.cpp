// The signer: loading, the incremental signature update, one-step and
// two-step signing.
#include "VuZUVSigner.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cmath>
#include <mutex>

#include "AtomicFile.h"
#include "Errors.h"
#include "Hex.h"
#include "PdfDate.h"
#include "Rounding.h"
#include "VuZUVTypes.h"

namespace pagrin {

namespace {

// A loaded file whose signature fields cannot be read (UTF-8).
const char kMsgSignatureFieldsDamaged[] = "[文件结构错误]签名域格式错误";

std::mutex& DrawerMutex() {
  static std::mutex m;
  return m;
}
StampImageDrawer& Drawer() {
  static StampImageDrawer d;
  return d;
}

const char* const kProcSet[] = {"PDF", "Text", "ImageB", "ImageC", "ImageI"};

std::unique_ptr<TVuZUVArray> ProcSet() {
  auto a = std::make_unique<TVuZUVArray>();
  for (const char* n : kProcSet) a->AddNameItem(n);
  return a;
}

std::unique_ptr<TVuZUVArray> NumArray(std::initializer_list<double> values) {
  const std::vector<double> v(values);
  return TVuZUVArray::CreateNumArray(v);
}

std::unique_ptr<TVuZUVArray> FlateFilter() {
  auto a = std::make_unique<TVuZUVArray>();
  a->AddNameItem("FlateDecode");
  return a;
}

std::unique_ptr<TVuZUVDictionary> HelveticaFont() {
  auto f = std::make_unique<TVuZUVDictionary>();
  f->AddNameItem("Type", "Font");
  f->AddNameItem("Subtype", "Type1");
  f->AddNameItem("Name", "Helv");
  f->AddNameItem("BaseFont", "Helvetica");
  return f;
}

// A dictionary read from the document (a copy the caller owns); raises when the
// object is no dictionary.
std::unique_ptr<TVuZUVDictionary> ReadDictionary(TVuZUVDocument& doc, int32_t id,
                                                 const char* what) {
  TVuZUVObjectPtr obj;
  doc.GetObject(id, obj);
  if (dynamic_cast<TVuZUVDictionary*>(obj.get()) == nullptr) {
    throw EPdfInvalidValue(std::string(what) + " is not a dictionary");
  }
  return std::unique_ptr<TVuZUVDictionary>(static_cast<TVuZUVDictionary*>(obj.release()));
}

std::unique_ptr<TVuZUVArray> ReadArray(TVuZUVDocument& doc, int32_t id, const char* what) {
  TVuZUVObjectPtr obj;
  doc.GetObject(id, obj);
  if (dynamic_cast<TVuZUVArray*>(obj.get()) == nullptr) {
    throw EPdfInvalidValue(std::string(what) + " is not an array");
  }
  return std::unique_ptr<TVuZUVArray>(static_cast<TVuZUVArray*>(obj.release()));
}

// A form XObject stream with the given attribute keys followed by the filter;
// /Length is added when it is written.
std::unique_ptr<TVuZUVStream> FormStream(std::unique_ptr<TVuZUVDictionary> attrs,
                                         std::string_view content) {
  attrs->AddItem("Filter", FlateFilter());
  auto s = std::make_unique<TVuZUVStream>();
  s->ReplaceAttributes(std::move(attrs));
  s->Stream().Assign(content);
  s->SetStreamDecoded(true);
  return s;
}

std::vector<uint8_t> HexToBytes(std::string_view hex, bool ignoreOddDigit) {
  if (hex.size() % 2 != 0 && !ignoreOddDigit) throw EConvertError("odd number of hex digits");
  return HexPairsToBytes(hex);
}

// PKCS#1 v1.5 verification of an RSA signature of a SHA-1 digest.
bool VerifiesWithCertificate(std::span<const uint8_t> certDer, const TSHA1Digest& digest,
                             std::span<const uint8_t> value) {
  const unsigned char* p = certDer.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
  if (cert == nullptr) return false;
  bool ok = false;
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key != nullptr && EVP_PKEY_base_id(key) == EVP_PKEY_RSA) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (ctx != nullptr && EVP_PKEY_verify_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1()) == 1) {
      ok = EVP_PKEY_verify(ctx, value.data(), value.size(), digest.data(), digest.size()) == 1;
    }
    EVP_PKEY_CTX_free(ctx);
  }
  X509_free(cert);
  return ok;
}

}  // namespace

void SetStampImageDrawer(StampImageDrawer drawer) {
  std::lock_guard<std::mutex> lock(DrawerMutex());
  Drawer() = std::move(drawer);
}

TVuZUVSigner::TVuZUVSigner()
    : FOldPDF(std::make_unique<TVuZUVDocument>(true)),
      // The output is only written and saved, never rendered.
      FPDF(std::make_unique<TVuZUVDocument>(false)),
      FSignerCert(std::make_unique<TVuZUVSignerCert>()) {}

TVuZUVSigner::~TVuZUVSigner() = default;

int TVuZUVSigner::Fail(int code, std::string_view utf8Message) {
  FErrorMessage = StrToNative(utf8Message);
  return code;
}

// --- documents ---------------------------------------------------------------

bool TVuZUVSigner::LoadPDFFile(const std::filesystem::path& PDFFile) {
  FQPSignDateTime.clear();
  FQPPDFFileName.clear();
  FUpdatePrepared = false;
  if (!FOldPDF->LoadFromFile(PDFFile)) {
    FErrorMessage = FOldPDF->ErrorMessage();
    return false;
  }
  FPDFFileName = PDFFile;
  FFromFile = true;
  FCertStream.clear();
  return FindSignaturesAfterLoad();
}

bool TVuZUVSigner::LoadPDFStream(TMemoryStream& Src) {
  FQPSignDateTime.clear();
  FQPPDFFileName.clear();
  FUpdatePrepared = false;
  if (!FOldPDF->LoadFromStream(Src)) {
    FErrorMessage = FOldPDF->ErrorMessage();
    return false;
  }
  FPDFFileName.clear();
  FFromFile = false;
  FCertStream.clear();
  return FindSignaturesAfterLoad();
}

bool TVuZUVSigner::FindSignaturesAfterLoad() {
  if (!FindSigOnLoad) return true;
  // A later load appends to the list: callers load one PDF per signer.
  try {
    FSigList.FindSignatures(*FOldPDF);
    return true;
  } catch (const EToolkitError&) {
    FErrorMessage = StrToNative(kMsgSignatureFieldsDamaged);
    return false;
  }
}

bool TVuZUVSigner::DoVerify(int32_t SigIndex) {
  return FindSigOnLoad &&
         FSigList.DoVerify(*FOldPDF, SigIndex, SupportedSignatureFormat, FErrorMessage);
}

bool TVuZUVSigner::PrepareOutput() {
  FUpdatePrepared = false;
  if (FFromFile) return FPDF->LoadFromFile(FPDFFileName);
  return FPDF->LoadFromStream(FOldPDF->RawStream());
}

void TVuZUVSigner::SaveSignedPDFFile(const std::filesystem::path& SaveAsFileName) {
  WriteFileAtomic(SaveAsFileName, FPDF->RawStream().View());
}

void TVuZUVSigner::SaveSignedPDFStream(TMemoryStream& aStream) {
  FPDF->SaveToStream(aStream);
}

void TVuZUVSigner::SaveAs(const std::filesystem::path& SaveAsFileName) {
  if (!PrepareOutput()) throw EReadError("the PDF cannot be loaded again");
  FPDF->EnclosePDF();
  WriteFileAtomic(SaveAsFileName, FPDF->RawStream().View());
}

// --- stamp, owner, placement, time ---------------------------------------------

int TVuZUVSigner::PrepareStampImage() {
  if (FStampPrepared) return 1;
  if (FStamp.StampSource == 1) {
    StampImageDrawer drawer;
    {
      std::lock_guard<std::mutex> lock(DrawerMutex());
      drawer = Drawer();
    }
    if (!drawer) {
      FErrorMessage = StrToNative("no stamp drawer is installed");
      return 0;
    }
    std::string error;
    const int r = drawer(FStamp, error);
    if (r < 1) {
      FErrorMessage = StrToNative(error);
      return r;
    }
  }
  // A stamp without pixels cannot be placed (its width sets the stamp size).
  if (FStamp.StampImage.Width() <= 0 || FStamp.StampImage.Height() <= 0) {
    FErrorMessage = StrToNative("the stamp image is empty");
    return 0;
  }
  FStampPrepared = true;
  return 1;
}

void TVuZUVSigner::PrepareOwnerAndPlacement() {
  SigOwner = "DUDU_" + FSignerCert->CommonName();
  const NativeString mail = NativeTrim(FSignerCert->eMailAddress());
  if (!mail.empty()) SigOwner += "(" + FSignerCert->eMailAddress() + ")";
  if (FStamp.StampType == 3) {
    SigWidth = 85;
    const bool legacyOwnPdf =
        !FOldPDF->UnkownSource() && FOldPDF->DocumentProducer() != TVuZUVDocument::kProducer;
    if (legacyOwnPdf) SigWidth = FStamp.StampImage.Width();
    SigHeight = SigWidth;
    // Half the width, halves to even (85 gives 42); half of an int32 always fits.
    const int32_t half = RoundHalfEven<int32_t>(SigWidth / 2.0).value();
    SigX1 = GetPageWidth(PageNo) - half;
    SigY1 = GetPageHeight(PageNo) - half;
  } else {
    SigWidth = FStamp.StampImage.Width();
    SigHeight = SigWidth;
  }
}

std::string TVuZUVSigner::SignDateText() const {
  if (FQPSignDateTime.empty()) {
    return PdfDateFromTime(FClock ? FClock() : std::time(nullptr));
  }
  // The host's "yyyymmddhhnnss": a PDF date's fields without prefix and zone.
  const std::string& t = FQPSignDateTime;
  const std::optional<PdfDate> date = t.size() == 14 ? ParsePdfDate(t) : std::optional<PdfDate>();
  if (!date) throw EConvertError("'" + t + "' is not a valid date and time");
  return FormatPdfDate(date->local);
}

// --- the update ---------------------------------------------------------------

int TVuZUVSigner::WriteSignatureUpdate() {
  try {
    return AppendSignatureUpdate();
  } catch (const EToolkitError&) {
    return -1;
  }
}

int TVuZUVSigner::AppendSignatureUpdate() {
  if (PageNo < 1 || PageNo > FOldPDF->PageCount()) return -1;
  const std::string date = SignDateText();
  std::string sigName = SigOwner + "_" + date;
  if (!FStamp.SigType.empty()) sigName += "_[" + FStamp.SigTypeCode + "_" + FStamp.SigType + "]";

  if (!PrepareOutput()) return -1;
  TVuZUVDocument& out = *FPDF;
  const int32_t pageID = out.GetPageID(PageNo);
  if (pageID <= 0) return -1;

  const int32_t widgetID = out.GetNewObjectID();
  const int32_t sigID = out.GetNewObjectID();
  const int32_t frmID = out.GetNewObjectID();
  const int32_t nID = out.GetNewObjectID();

  auto catalog = ReadDictionary(out, out.RootID(), "the catalog");

  // Form dictionary: new, or the existing one merged.
  std::unique_ptr<TVuZUVDictionary> acroForm;
  int32_t acroID = 0;
  std::unique_ptr<TVuZUVArray> ownFields;  // Fields under its own number
  int32_t fieldsID = 0;
  std::unique_ptr<TVuZUVDictionary> ownDR;  // DR under its own number
  int32_t drID = 0;
  std::unique_ptr<TVuZUVDictionary> ownFont;  // the Helvetica font under its own number
  int32_t fontID = 0;
  std::unique_ptr<TVuZUVDictionary> ownXObject;  // DR's /XObject under its own number
  int32_t xobjectID = 0;
  int32_t dszID = 0;

  TVuZUVBaseObject* existing = catalog->ValueByName("AcroForm");
  if (existing == nullptr) {
    acroID = out.GetNewObjectID();
    fieldsID = out.GetNewObjectID();
    drID = out.GetNewObjectID();
    fontID = out.GetNewObjectID();
    dszID = out.GetNewObjectID();
    catalog->AddIndirectItem("AcroForm", acroID, 0);
    acroForm = std::make_unique<TVuZUVDictionary>();
    acroForm->AddNumberItem("SigFlags", 3);
    acroForm->AddStringItem("DA", "/Helv 0 Tf 0 g ");
    acroForm->AddIndirectItem("Fields", fieldsID, 0);
    acroForm->AddIndirectItem("DR", drID, 0);
    ownFields = std::make_unique<TVuZUVArray>();
    ownFields->AddIndirectItem(widgetID, 0);
    ownDR = std::make_unique<TVuZUVDictionary>();
    auto fonts = std::make_unique<TVuZUVDictionary>();
    fonts->AddIndirectItem("Helv", fontID, 0);
    ownDR->AddItem("Font", std::move(fonts));
    auto xobjects = std::make_unique<TVuZUVDictionary>();
    xobjects->AddIndirectItem("DSz", dszID, 0);
    ownDR->AddItem("XObject", std::move(xobjects));
    ownFont = HelveticaFont();
  } else {
    if (auto* ref = dynamic_cast<TVuZUVIndirectObject*>(existing)) {
      acroID = ref->ExtObjID();
      acroForm = ReadDictionary(out, acroID, "the form dictionary");
    } else if (auto* dict = dynamic_cast<TVuZUVDictionary*>(existing)) {
      TVuZUVObjectPtr copy = dict->Clone();
      acroForm.reset(static_cast<TVuZUVDictionary*>(copy.release()));
      acroID = out.GetNewObjectID();
      catalog->AddIndirectItem("AcroForm", acroID, 0);
    } else {
      throw EPdfInvalidValue("the form dictionary is neither a reference nor a dictionary");
    }
    // Fields.
    TVuZUVArray* fields = nullptr;
    if (auto* ref = acroForm->PdfIndirectByName("Fields")) {
      fieldsID = ref->ExtObjID();
      ownFields = ReadArray(out, fieldsID, "the form's /Fields");
      fields = ownFields.get();
    } else if (auto* arr = acroForm->PdfArrayByName("Fields")) {
      fields = arr;
    } else {
      acroForm->AddItem("Fields", std::make_unique<TVuZUVArray>());
      fields = acroForm->PdfArrayByName("Fields");
    }
    fields->AddIndirectItem(widgetID, 0);
    // DR.
    TVuZUVDictionary* dr = nullptr;
    if (auto* ref = acroForm->PdfIndirectByName("DR")) {
      drID = ref->ExtObjID();
      ownDR = ReadDictionary(out, drID, "the form's /DR");
      dr = ownDR.get();
    } else if (auto* d = acroForm->PdfDictionaryByName("DR")) {
      dr = d;
    } else {
      acroForm->AddItem("DR", std::make_unique<TVuZUVDictionary>());
      dr = acroForm->PdfDictionaryByName("DR");
    }
    // The blank layer: the existing /DSz, or a new one.
    TVuZUVDictionary* xobjects = nullptr;
    if (auto* ref = dr->PdfIndirectByName("XObject")) {
      xobjectID = ref->ExtObjID();
      ownXObject = ReadDictionary(out, xobjectID, "the form's /XObject");
      xobjects = ownXObject.get();
    } else if (auto* d = dr->PdfDictionaryByName("XObject")) {
      xobjects = d;
    }
    if (xobjects != nullptr && xobjects->PdfIndirectByName("DSz") != nullptr) {
      dszID = xobjects->PdfIndirectByName("DSz")->ExtObjID();
    } else {
      dszID = out.GetNewObjectID();
      if (xobjects == nullptr) {
        dr->AddItem("XObject", std::make_unique<TVuZUVDictionary>());
        xobjects = dr->PdfDictionaryByName("XObject");
      }
      xobjects->AddIndirectItem("DSz", dszID, 0);
    }
    // Fonts: Helvetica joins the existing resources.
    if (auto* ref = dr->PdfIndirectByName("Font")) {
      const int32_t f = ref->ExtObjID();
      auto fontObj = ReadDictionary(out, f, "the form's font");
      auto fonts = std::make_unique<TVuZUVDictionary>();
      fonts->AddItem("Helv", HelveticaFont());
      // A font without /Name keeps a key made from its number.
      const TVuZUVName* name = fontObj->PdfNameByName("Name");
      fonts->AddIndirectItem(name != nullptr ? name->Value() : "F" + std::to_string(f), f, 0);
      dr->AddItem("Font", std::move(fonts));
    } else if (auto* fonts = dr->PdfDictionaryByName("Font")) {
      fonts->AddItem("Helv", HelveticaFont());
    } else {
      auto newFonts = std::make_unique<TVuZUVDictionary>();
      newFonts->AddItem("Helv", HelveticaFont());
      dr->AddItem("Font", std::move(newFonts));
    }
  }

  // Page annotations.
  auto page = ReadDictionary(out, pageID, "the page");
  if (auto* ref = page->PdfIndirectByName("Annots")) {
    const int32_t annotsID = ref->ExtObjID();
    auto annots = ReadArray(out, annotsID, "the page's /Annots");
    annots->AddIndirectItem(widgetID, 0);
    out.AddObject(annotsID, 0, *annots);
  } else if (auto* arr = page->PdfArrayByName("Annots")) {
    arr->AddIndirectItem(widgetID, 0);
    out.AddObject(pageID, 0, *page);
  } else {
    const int32_t annotsID = out.GetNewObjectID();
    page->AddIndirectItem("Annots", annotsID, 0);
    out.AddObject(pageID, 0, *page);
    TVuZUVArray annots;
    annots.AddIndirectItem(widgetID, 0);
    out.AddObject(annotsID, 0, annots);
  }
  if (ownFont) out.AddObject(fontID, 0, *ownFont);

  // Seal image.
  const int32_t n2ID = out.GetNewObjectID();
  const int32_t imageID = out.GetNewObjectID();
  const int32_t smaskID = out.GetNewObjectID();
  const int32_t csID = out.GetNewObjectID();
  const int32_t paletteID = out.GetNewObjectID();
  TVuZUVMaskedImage seal;
  seal.PDFSMask()->SetObjectNumber(smaskID);
  seal.PDFColorSpace()->SetObjectNumber(csID);
  seal.PDFPalette()->SetObjectNumber(paletteID);
  seal.SetAlpha(128);
  seal.SetTransparentColor(0x00FFFFFF);
  seal.LoadFromBitmap(FStamp.StampImage);
  out.AddObject(imageID, 0, *seal.PDFImage());
  out.AddObject(smaskID, 0, *seal.PDFSMask());
  out.AddObject(csID, 0, *seal.PDFColorSpace());
  out.AddObject(paletteID, 0, *seal.PDFPalette());

  const double W = SigWidth;
  const double H = SigHeight;
  {  // N
    auto a = std::make_unique<TVuZUVDictionary>();
    a->AddItem("BBox", NumArray({0, 0, W, H}));
    auto res = std::make_unique<TVuZUVDictionary>();
    res->AddItem("ProcSet", ProcSet());
    auto xo = std::make_unique<TVuZUVDictionary>();
    xo->AddIndirectItem("FRM", frmID, 0);
    res->AddItem("XObject", std::move(xo));
    a->AddItem("Resources", std::move(res));
    a->AddNameItem("Type", "XObject");
    a->AddNameItem("Subtype", "Form");
    a->AddNumberItem("FormType", 1);
    a->AddItem("Matrix", NumArray({1, 0, 0, 1, 0, 0}));
    out.AddObject(nID, 0, *FormStream(std::move(a), "q 1 0 0 1 0 0 cm /FRM Do Q"));
  }
  {  // FRM
    auto a = std::make_unique<TVuZUVDictionary>();
    a->AddItem("BBox", NumArray({0, 0, W, H}));
    auto res = std::make_unique<TVuZUVDictionary>();
    res->AddItem("ProcSet", ProcSet());
    auto xo = std::make_unique<TVuZUVDictionary>();
    xo->AddIndirectItem("n0", dszID, 0);
    xo->AddIndirectItem("n2", n2ID, 0);
    res->AddItem("XObject", std::move(xo));
    a->AddItem("Resources", std::move(res));
    a->AddNameItem("Type", "XObject");
    a->AddNameItem("Subtype", "Form");
    a->AddNumberItem("FormType", 1);
    a->AddItem("Matrix", NumArray({1, 0, 0, 1, 0, 0}));
    out.AddObject(frmID, 0,
                  *FormStream(std::move(a), "q 1 0 0 1 0 0 cm /n2 Do Q q 1 0 0 1 0 0 cm /n0 Do Q"));
  }
  out.AddObject(acroID, 0, *acroForm);
  if (ownFields) out.AddObject(fieldsID, 0, *ownFields);
  if (ownDR) out.AddObject(drID, 0, *ownDR);
  if (ownXObject) out.AddObject(xobjectID, 0, *ownXObject);
  {  // blank layer
    auto a = std::make_unique<TVuZUVDictionary>();
    auto res = std::make_unique<TVuZUVDictionary>();
    res->AddItem("ProcSet", ProcSet());
    a->AddItem("Resources", std::move(res));
    a->AddNameItem("Type", "XObject");
    a->AddNameItem("Subtype", "Form");
    a->AddNumberItem("Formtype", 1);
    a->AddItem("BBox", NumArray({0, 0, 100, 100}));
    a->AddItem("Matrix", NumArray({1, 0, 0, 1, 0, 0}));
    out.AddObject(dszID, 0, *FormStream(std::move(a), "% DSBlank\n"));
  }
  {  // image layer n2
    auto a = std::make_unique<TVuZUVDictionary>();
    auto res = std::make_unique<TVuZUVDictionary>();
    auto xo = std::make_unique<TVuZUVDictionary>();
    xo->AddIndirectItem("Im0", imageID, 0);
    res->AddItem("XObject", std::move(xo));
    res->AddItem("ProcSet", ProcSet());
    a->AddItem("Resources", std::move(res));
    a->AddNameItem("Type", "XObject");
    a->AddNameItem("Subtype", "Form");
    a->AddNumberItem("Formtype", 1);
    a->AddItem("BBox", NumArray({0, 0, W, H}));
    a->AddItem("Matrix", NumArray({1, 0, 0, 1, 0, 0}));
    out.AddObject(n2ID, 0,
                  *FormStream(std::move(a), "q " + std::to_string(SigWidth) + " 0 0 " +
                                                std::to_string(SigHeight) + " 0 0 cm /Im0 Do Q"));
  }
  TVuZUVSigDict sig;
  sig.AddNameItem("SubFilter", "adbe.x509.rsa_sha1");
  sig.AddStringItem("Location", SigLocation);
  sig.AddNameItem("Filter", "Adobe.PPKLite");
  {
    TMemoryStream cert(
        std::string_view(reinterpret_cast<const char*>(FCertStream.data()), FCertStream.size()));
    sig.AddItem("Cert", std::make_unique<TVuZUVStreamString>(&cert));
  }
  sig.AddItem("Contents",
              std::make_unique<TVuZUVSigDictContents>(std::string(kContentsDigits, '0')));
  sig.AddStringItem("M", date);
  sig.AddStringItem("Name", sigName);
  sig.AddItem("ByteRange", std::make_unique<TVuZUVArray>());
  sig.AddStringItem("Reason", SigReason);
  sig.AddStringItem("ContactInfo", SigContactInfo);
  sig.AddNameItem("Type", "Sig");
  out.AddObject(sigID, 0, sig);

  {  // widget
    const TPdfIntRect mb = out.getPageMediaBox(PageNo);
    TVuZUVDictionary w;
    const double llx = mb.Left;
    const double ury = mb.Bottom;
    w.AddItem("Rect", NumArray({llx + SigX1 - SigWidth / 2.0, ury - (SigY1 + SigHeight / 2.0),
                                llx + SigX1 + SigWidth / 2.0, ury - (SigY1 - SigHeight / 2.0)}));
    w.AddNameItem("Subtype", "Widget");
    w.AddNumberItem("F", 196);
    w.AddStringItem("M", date);
    w.AddIndirectItem("P", pageID, 0);
    w.AddStringItem("T", sigName);
    w.AddIndirectItem("V", sigID, 0);
    w.AddStringItem("DA", "/Helv 0 Tf 0 g");
    w.AddNameItem("FT", "Sig");
    w.AddNameItem("Type", "Annot");
    w.AddItem("MK", std::make_unique<TVuZUVDictionary>());
    auto ap = std::make_unique<TVuZUVDictionary>();
    ap->AddIndirectItem("N", nID, 0);
    w.AddItem("AP", std::move(ap));
    out.AddObject(widgetID, 0, w);
  }
  out.AddObject(out.RootID(), 0, *catalog);

  const int64_t L = out.EnclosePDF();
  FBR2 = sig.ByteRange2();
  FBR3 = sig.ByteRange3();
  FBR4Pos = sig.ByteRange4Pos();
  FBR4 = L - FBR3;
  // The 36-byte field ends 36 bytes after "[": the patch must stay inside it.
  const std::string patch = std::to_string(FBR4) + " ]";
  const int64_t fieldEnd =
      FBR4Pos + 36 -
      static_cast<int64_t>(
          ("[0 " + std::to_string(FBR2) + " " + std::to_string(FBR3) + " ").size());
  if (FBR4 < 0 || FBR4Pos + static_cast<int64_t>(patch.size()) > fieldEnd) {
    throw EPdfInvalidOperation("the byte range does not fit its field");
  }
  out.RawUpdate(FBR4Pos, patch);
  return 0;
}

TSHA1Digest TVuZUVSigner::RangeDigest() const {
  const TMemoryStream& s = FPDF->RawStream();
  if (FBR2 <= 0 || FBR3 <= FBR2 || FBR3 + FBR4 != s.Size()) {
    throw EPdfInvalidOperation("no prepared signature update");
  }
  TSHA1Context sha;
  sha.Update(s.Bytes().subspan(0, static_cast<std::size_t>(FBR2)));
  sha.Update(s.Bytes().subspan(static_cast<std::size_t>(FBR3), static_cast<std::size_t>(FBR4)));
  return sha.Final();
}

bool TVuZUVSigner::EmbedSignature(std::span<const uint8_t> value) {
  if (value.empty() || value.size() > kMaxSignatureBytes) return false;
  TMemoryStream& s = FPDF->RawStream();
  if (FBR2 <= 0 || FBR3 - FBR2 != static_cast<int64_t>(kContentsDigits) + 2 ||
      FBR3 + FBR4 != s.Size() || s.Memory()[FBR2] != '<' || s.Memory()[FBR3 - 1] != '>') {
    return false;
  }
  if (!VerifiesWithCertificate(FCertStream, RangeDigest(), value)) return false;
  std::vector<uint8_t> der = {0x04, 0x81, static_cast<uint8_t>(value.size())};
  der.insert(der.end(), value.begin(), value.end());
  // /Contents is written in lower-case hexadecimal.
  FPDF->RawUpdate(FBR2, "<" + HexEncode(der, HexCase::kLower));
  return true;
}

// --- one step -------------------------------------------------------------------

int TVuZUVSigner::DoSign() {
  FCertStream.clear();
  if (FSignerCert->GetX509Cert(FCertStream) < 1) return Fail(-101, "读取用户CA证书失败!");
  if (PrepareStampImage() < 1) return Fail(-102, "读取电子印章图像失败!");
  PrepareOwnerAndPlacement();
  if (WriteSignatureUpdate() < 0) return Fail(-103, "对PDF文件执行处理失败!");
  // The certificate source hashes and signs the signed ranges.
  const TMemoryStream& s = FPDF->RawStream();
  std::vector<uint8_t> data;
  data.reserve(static_cast<std::size_t>(FBR2 + FBR4));
  data.insert(data.end(), s.Memory(), s.Memory() + FBR2);
  data.insert(data.end(), s.Memory() + FBR3, s.Memory() + FBR3 + FBR4);
  NativeString value;
  const int r = FSignerCert->SignData(data, value);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(value.data()),
                                       value.size());
  // Only a value that fits and verifies counts as a signature.
  if (r < 1 || !EmbedSignature(bytes)) return Fail(-104, "对PDF文件进行数字签名失败!");
  return 1;
}

// --- two steps ------------------------------------------------------------------

int TVuZUVSigner::DoSignByQPStep1(const NativeString& HexCertString,
                                  const NativeString& SignTimeString,
                                  const NativeString& QPFileName) {
  FUpdatePrepared = false;
  if (HexCertString.size() % 2 != 0) return Fail(-102, "证书数据不正确!");
  if (SignTimeString.size() != 14) return Fail(-103, "签名时间不正确!");
  FQPSignDateTime = SignTimeString;
  if (NativeTrim(QPFileName).empty()) return Fail(-104, "文件名未设置!");
  FQPPDFFileName = QPFileName;
  std::vector<uint8_t> der;
  try {
    der = HexToBytes(HexCertString, false);
  } catch (const EConvertError&) {
    return Fail(kStepInputUnreadable, "证书数据不正确!");
  }
  if (FSignerCert->LoadCertFromX509Stream(der) < 0) return Fail(-105, "加载X509证书失败!");
  FCertStream.clear();
  if (const int r = FSignerCert->GetX509Cert(FCertStream); r <= 0) {
    return Fail(r, "读取用户CA证书失败!");
  }
  if (const int r = PrepareStampImage(); r <= 0) return Fail(r, "读取电子印章图像失败!");
  PrepareOwnerAndPlacement();
  int written = -1;
  try {
    written = AppendSignatureUpdate();
  } catch (const EToolkitError&) {
    // The sign time is read first when the update is written.
    bool timeReadable = true;
    try {
      (void)SignDateText();
    } catch (const EConvertError&) {
      timeReadable = false;
    }
    return Fail(kStepInputUnreadable, timeReadable ? "对PDF文件执行处理失败!" : "签名时间不正确!");
  }
  if (written < 0) return Fail(-1, "对PDF文件执行处理失败!");
  const TSHA1Digest digest = RangeDigest();
  FQPUnsignedHash = SHA1Hex(digest);
  FUpdatePrepared = true;
  return 1;
}

int TVuZUVSigner::DoSignByQPStep2(const NativeString& HexSignedHashString,
                                  const NativeString& /*QPFileName*/) {
  if (!FUpdatePrepared) return Fail(-1, "没有待签名的文件!");
  std::vector<uint8_t> value;
  try {
    value = HexToBytes(HexSignedHashString, true);
  } catch (const EConvertError&) {
    return Fail(-2, "签名数据不正确!");
  }
  if (value.empty() || value.size() > kMaxSignatureBytes) return Fail(-2, "签名数据不正确!");
  if (!EmbedSignature(value)) return Fail(-3, "签名数据与证书不符!");
  return 1;
}

}  // namespace pagrin
